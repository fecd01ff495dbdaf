// Appends plays to a play queue until it is killed, acting as its own
// service now and then. Prints "recorded <id> <seq>" once a play is on disk
// and "acked <seq>" just before the queue is acknowledged through seq (the
// moment the service would have answered). Used by the crash test.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/async/manual_event_loop.h"
#include "features/reporting/data/log_queue.h"

using namespace yosk;

namespace {

bool say(const std::string& line) {
  const std::string text = line + "\n";
  return ::write(STDOUT_FILENO, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const std::string run = argv[2];
  async::ManualEventLoop loop(std::chrono::system_clock::now());
  auto queue = std::make_shared<reporting::LogQueue>(argv[1], "plays");
  queue->load();
  if (queue->needsReseed()) {
    auto seeding = queue->reseedFrom(0);
    loop.runUntilIdle();
    seeding.get();
  }
  for (int n = 1;; ++n) {
    const std::string id = run + "-" + std::to_string(n);
    reporting::LogPayload payload = reporting::LogPayload::object();
    payload["trackId"] = id;
    payload["pad"] = std::string(static_cast<std::size_t>(200 + n % 300), 'x');
    auto appending = queue->append(std::move(payload));
    loop.runUntilIdle();
    const auto entry = appending.get();
    if (!say("recorded " + id + " " + std::to_string(entry.seq))) return 3;
    if (n % 7 == 0) {
      const auto pending = queue->pending();
      const auto through = pending[pending.size() / 2].seq;
      if (!say("acked " + std::to_string(through))) return 3;
      auto acking = queue->ackThrough(through);
      loop.runUntilIdle();
      acking.get();
    }
  }
}
