/*
 * Turns change notices into batches, each of which writes a fresh snapshot of the values.
 * schedule() queues a promise and sets timers; timerStep() starts a batch, or asks for another one
 * while inFlight_ is set; runBatch() answers the promises and picks what comes next. flush()
 * drives the same steps without waiting for the timers.
 */
#include "core/storage/coalescing_preferences_writer.h"

#include <algorithm>

namespace yosk::storage {

CoalescingPreferencesWriter::CoalescingPreferencesWriter(SnapshotOperation snapshot,
                                                         PersistOperation persist,
                                                         ErrorReportOperation reportError)
    : snapshot_(std::move(snapshot)),
      persist_(std::move(persist)),
      reportError_(std::move(reportError)) {}

// runBatch() and flush() hold a copy of this flag, so after a wait they can tell that the members
// are gone.
CoalescingPreferencesWriter::~CoalescingPreferencesWriter() { *alive_ = false; }

std::chrono::milliseconds CoalescingPreferencesWriter::retryDelay(int consecutiveFailures) {
  // The clamp bounds the shift: 40 failures give n = 16, cut to 60 s below, and 0 failures wait 1
  // s like the first.
  const int n = std::clamp(consecutiveFailures - 1, 0, 16);
  const std::chrono::milliseconds delay = std::chrono::milliseconds(kRetryBase) * (1L << n);
  return delay < kRetryMax ? delay : std::chrono::milliseconds(kRetryMax);
}

async::Future<bool> CoalescingPreferencesWriter::schedule() {
  async::Promise<bool> completer;
  waiting_.push_back(completer);
  debounce_ = async::Timer::oneShot(kDebounce, [this] { timerStep(); });
  if (!latency_.isActive()) latency_ = async::Timer::oneShot(kMaxLatency, [this] { timerStep(); });
  return completer.future();
}

void CoalescingPreferencesWriter::timerStep() {
  debounce_.cancel();
  latency_.cancel();
  if (!inFlight_) {
    startBatch();
  } else {
    rerunRequested_ = true;
  }
}

void CoalescingPreferencesWriter::startBatch() {
  debounce_.cancel();
  latency_.cancel();
  rerunRequested_ = false;
  retry_.cancel();
  std::vector<async::Promise<bool>> batch = std::move(waiting_);
  waiting_.clear();
  async::Promise<void> done;
  // Marked in flight before the batch starts: its persist may finish at once.
  inFlight_ = done.future();
  async::detach(runBatch(std::move(batch), done));
}

async::Future<void> CoalescingPreferencesWriter::runBatch(std::vector<async::Promise<bool>> batch,
                                                          async::Promise<void> done) {
  const auto alive = alive_;
  bool ok = true;
  try {
    const auto persisted = persist_(snapshot_());
    co_await persisted;
  } catch (...) {
    ok = false;
    if (*alive) reportError_(std::current_exception());
  }
  for (auto& completer : batch) completer.complete(ok);
  if (!*alive) {
    done.complete();
    co_return;
  }
  inFlight_.reset();
  consecutiveFailures_ = ok ? 0 : consecutiveFailures_ + 1;
  lastBatchSucceeded_ = ok;
  done.complete();
  // timerStep() has cancelled the timers of these waiting changes, so their batch must start here.
  // Changes that wait without a rerun request still have live timers, and their batch stands in
  // for the retry.
  if (rerunRequested_ && !waiting_.empty()) {
    startBatch();
  } else if (!ok && waiting_.empty()) {
    retry_ = async::Timer::oneShot(retryDelay(consecutiveFailures_), [this] { timerStep(); });
  }
}

async::Future<bool> CoalescingPreferencesWriter::flush() {
  const auto alive = alive_;
  bool forcedRetry = false;
  for (;;) {
    if (!*alive) co_return false;
    if (!inFlight_ && waiting_.empty() && (!retry_.isActive() || forcedRetry)) {
      co_return lastBatchSucceeded_;
    }
    if (!inFlight_) {
      // True only for a batch without new changes, a pure retry: if that fails too, the loop ends
      // instead of retrying on and on.
      forcedRetry = waiting_.empty();
      startBatch();
      continue;
    }
    const async::Future<void> current = *inFlight_;
    co_await current;
  }
}

}  // namespace yosk::storage
