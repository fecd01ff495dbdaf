#pragma once
// Sends one queue: one flight at a time, all pending entries in one call of
// the send function, which answers the sequence number the service has
// acknowledged through. A queue that lost its file first sends an empty
// batch and renumbers its entries after the answer, so that no new entry
// reuses a number the service already holds for this player.
//
// No retry inside an attempt: a failed attempt leaves every entry queued and
// the next trigger tries again. Loop thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "features/reporting/data/log_queue.h"

namespace yosk::reporting {

class LogUploader : public std::enable_shared_from_this<LogUploader> {
 public:
  static constexpr const char* kLogTag = "reporting.uploader";
  using SendFunction = std::function<async::Future<std::int64_t>(std::vector<QueuedLog>)>;
  using Gate = std::function<bool()>;

  LogUploader(std::shared_ptr<LogQueue> queue, SendFunction send, Gate gate, logging::ScopedAppLogger logger);

  const std::shared_ptr<LogQueue>& queue() const { return queue_; }
  bool inFlight() const { return inFlight_; }

  // One attempt; its error reaches the caller.
  async::Future<void> flush();
  // Never fails: false after a failed attempt, which is logged as a warning.
  async::Future<bool> tryFlush();

 private:
  async::Future<void> run();

  std::shared_ptr<LogQueue> queue_;
  SendFunction send_;
  Gate gate_;
  logging::ScopedAppLogger logger_;
  bool inFlight_ = false;
};

}  // namespace yosk::reporting
