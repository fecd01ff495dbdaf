#pragma once
// The log on disk: "app.log" and four rotated files ("app.1.log" newest to
// "app.4.log" oldest) in the "logs" folder, one JSON object per line. Records
// are buffered and written in batches: after 1 second, at once for an error
// or at 100 pending records. Failures to open, write or rotate drop the batch
// and never reach the logger. Loop thread only; file work runs one operation
// at a time in call order.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "core/logging/app_logger.h"

namespace yosk::logging {

using LogChunk = std::vector<std::uint8_t>;

class LogFileSink : public LogSink {
 public:
  static constexpr std::size_t kMaxLiveFileBytes = 1'048'576;
  static constexpr int kMaxFiles = 5;
  static constexpr std::size_t kFlushAtPending = 100;
  static constexpr std::chrono::seconds kFlushInterval{1};

  explicit LogFileSink(std::filesystem::path folder);
  ~LogFileSink() override;
  LogFileSink(const LogFileSink&) = delete;
  LogFileSink& operator=(const LogFileSink&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  // Creates the folder (and parents) and opens the live file; fails only when
  // the folder cannot be made.
  async::Future<void> open();
  void add(const LogRecord& record) override;
  // Completes when everything added so far is written (or dropped). Never fails.
  async::Future<void> flush();

  // The existing log files, oldest first, after a flush.
  async::Future<std::vector<std::filesystem::path>> bundleFiles();
  // One player's lines, a chunk per file that has any, oldest file first.
  // ArgumentError for a host provenance.
  async::Future<std::vector<LogChunk>> bundleChunks(
      const LogProvenance& provenance, const std::optional<OwnedHostBinding>& binding = std::nullopt);
  // Host lines, and with a device id also that player's lines.
  async::Future<std::vector<LogChunk>> startupReportChunks(
      const std::optional<std::string>& deviceId = std::nullopt);

 private:
  std::filesystem::path liveFile() const;
  std::filesystem::path rotatedFile(int n) const;
  // By folder: readers finish after their flush, when the sink may be gone.
  static std::vector<std::filesystem::path> existingFiles(const std::filesystem::path& folder);
  void writePending();
  void openLive();
  void closeLive();
  void rotate();
  async::Future<std::vector<LogChunk>> chunks(std::function<bool(const LogProvenance&)> selects);

  std::filesystem::path folder_;
  std::vector<LogRecord> pending_;
  async::SerialQueue chain_;
  int liveFd_ = -1;
  std::size_t liveSize_ = 0;
  async::Timer flushTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace yosk::logging
