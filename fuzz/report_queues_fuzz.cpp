// The durable report queues as read from disk at start-up: a log queue's file
// (loaded from a real file, as the queue does) and the health diagnostic
// queue's file. A file that loads writes back to one that loads the same; a
// damaged one is set aside, never an error; the health queue refuses every
// malformed file with its corruption error alone.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/async/manual_event_loop.h"
#include "features/reporting/data/log_queue.h"
#include "features/reporting/health/domain/health_diagnostic_queue_entry.h"

namespace fs = std::filesystem;

namespace {

const fs::path& folder() {
  static const fs::path path = fs::temp_directory_path() / ("report-queues-fuzz-" + std::to_string(::getpid()));
  return path;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ignored;
    fs::remove_all(folder(), ignored);
  }
};

std::shared_ptr<yosk::reporting::LogQueue> loadLogQueue(const std::string& text) {
  fs::remove_all(folder());
  fs::create_directories(folder());
  std::ofstream(folder() / "logs.json", std::ios::binary) << text;
  auto queue = std::make_shared<yosk::reporting::LogQueue>(folder() / "logs.json", "logs");
  queue->load();
  return queue;
}

void logQueue(const std::string& text) {
  const auto queue = loadLogQueue(text);
  if (queue->needsReseed()) return;
  const std::string written = yosk::reporting::LogQueue::encode("logs", queue->lastSeq(), queue->pending());
  const auto again = loadLogQueue(written);
  if (again->needsReseed() || again->lastSeq() != queue->lastSeq()) std::abort();
  if (yosk::reporting::LogQueue::encode("logs", again->lastSeq(), again->pending()) != written) std::abort();
}

void healthQueue(const std::string& text) {
  using yosk::health::HealthDiagnosticQueueCodec;
  std::vector<yosk::health::HealthDiagnosticQueueEntry> entries;
  try {
    entries = HealthDiagnosticQueueCodec::decode(text);
  } catch (const yosk::health::HealthDiagnosticQueueCorruption&) {
    return;
  }
  if (HealthDiagnosticQueueCodec::decode(HealthDiagnosticQueueCodec::encode(entries)) != entries) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Cleanup cleanup;
  // The queue's futures complete on a loop; nothing here waits on them.
  static yosk::async::ManualEventLoop loop;
  const std::string text(reinterpret_cast<const char*>(data), size);
  logQueue(text);
  healthQueue(text);
  loop.runUntilIdle();
  return 0;
}
