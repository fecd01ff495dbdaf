/*
 * Sends the pending entries of a log queue and drops those the service acknowledges. tryFlush()
 * wraps flush(), which checks the gate and the in-flight flag before run() does the work; errors
 * climb back the same way until tryFlush() turns them into false. Each coroutine holds a
 * shared_ptr to the uploader, so it must be owned by one.
 */
#include "features/reporting/application/log_uploader.h"

#include "core/async/attempt.h"

namespace yosk::reporting {

LogUploader::LogUploader(std::shared_ptr<LogQueue> queue, SendFunction send, Gate gate,
                         logging::ScopedAppLogger logger)
    : queue_(std::move(queue)), send_(std::move(send)), gate_(std::move(gate)), logger_(std::move(logger)) {}

async::Future<void> LogUploader::run() {
  auto self = shared_from_this();
  if (queue_->needsReseed()) {
    auto seeding = send_({});
    const std::int64_t base = co_await seeding;
    auto reseeding = queue_->reseedFrom(base);
    co_await reseeding;
  }
  // Read after the reseed, so entries appended during it go out under their new numbers.
  auto batch = queue_->pending();
  if (batch.empty()) co_return;
  auto sending = send_(std::move(batch));
  const std::int64_t acked = co_await sending;
  auto acking = queue_->ackThrough(acked);
  co_await acking;
}

async::Future<void> LogUploader::flush() {
  auto self = shared_from_this();
  if (!gate_() || inFlight_) co_return;
  inFlight_ = true;
  auto running = async::futureOf([this] { return run(); });
  auto attempting = async::attempt(running);
  auto outcome = co_await attempting;
  // Cleared before the rethrow: left set, it would turn every later flush() into a no-op.
  inFlight_ = false;
  outcome.rethrowIfFailed();
}

async::Future<bool> LogUploader::tryFlush() {
  auto self = shared_from_this();
  auto flushing = async::futureOf([this] { return flush(); });
  auto attempting = async::attempt(flushing);
  auto outcome = co_await attempting;
  if (outcome.failed()) {
    logger_.warn(kLogTag, "log upload failed; will retry", logging::LoggedError(outcome.error()));
    co_return false;
  }
  co_return true;
}

}  // namespace yosk::reporting
