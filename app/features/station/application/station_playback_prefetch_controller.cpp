/*
 * Runs prefetch passes over a station day and rate-limits top-ups of its chain, keeping both kinds
 * of work in lists until they finish. warm() records its day and block, then runWarm() resolves
 * the prefetcher and notes whether a retry is worthwhile; retryUnspentEpoch() repeats the recorded
 * pass at most once for each return of connectivity. Two counters expose stale work:
 * admissionEpoch_ moves on reset, close and reopen, warmGeneration_ on each admitted warm and on
 * forgetWarm(). closeAdmissionAndDrain() closes first, then waits for what is still running.
 */
#include "features/station/application/station_playback_prefetch_controller.h"

#include "core/async/attempt.h"
#include "core/logging/logging_providers.h"

namespace yosk::station {

StationPlaybackPrefetchController::StationPlaybackPrefetchController(PrefetcherSource prefetcher,
                                                                     logging::ScopedAppLogger logger)
    : prefetcherSource_(std::move(prefetcher)), logger_(std::move(logger)) {}

async::Future<void> StationPlaybackPrefetchController::warm(StationDay day, StationDayBlock block) {
  if (!admissionOpen_) return async::Future<void>::value();
  lastDay_ = day;
  lastBlock_ = block;
  const auto generation = ++warmGeneration_;
  retryWanted_ = false;
  auto work = runWarm(std::move(day), std::move(block), generation, admissionEpoch_);
  track(warmsInFlight_, work, true);
  return work;
}

// The entry removes itself before the retry is tried, because retryUnspentEpoch() refuses while a
// warm is listed. std::list keeps the captured iterator valid as other entries come and go. With
// the resume timer running, the retry is left to it.
void StationPlaybackPrefetchController::track(std::list<async::Future<void>>& set, async::Future<void> work,
                                              bool retryAfter) {
  auto it = set.insert(set.end(), work);
  std::weak_ptr<StationPlaybackPrefetchController> weak = weak_from_this();
  auto* setPtr = &set;
  work.then([weak, setPtr, it, retryAfter] {
    auto self = weak.lock();
    if (!self) return;
    setPtr->erase(it);
    if (retryAfter && !self->resumeTimer_.isActive()) self->retryUnspentEpoch();
  });
}

async::Future<std::shared_ptr<StationDayPrefetcher>> StationPlaybackPrefetchController::resolvePrefetcher() {
  if (prefetcher_) return async::Future<std::shared_ptr<StationDayPrefetcher>>::value(prefetcher_);
  std::weak_ptr<StationPlaybackPrefetchController> weak = weak_from_this();
  return prefetcherSource_().then([weak](const std::shared_ptr<StationDayPrefetcher>& prefetcher) {
    if (auto self = weak.lock(); self && !self->prefetcher_) self->prefetcher_ = prefetcher;
    return prefetcher;
  });
}

async::Future<void> StationPlaybackPrefetchController::runWarm(StationDay day, StationDayBlock block,
                                                              std::int64_t generation, std::int64_t epoch) {
  auto self = shared_from_this();
  auto work = async::attempt([&]() -> async::Future<void> {
    auto resolving = self->resolvePrefetcher();
    auto prefetcher = co_await resolving;
    // Closing could cancel only a prefetcher that was already stored, so one that resolves after
    // the close is canceled here.
    if (!self->admissionOpen_) {
      prefetcher->cancel();
      co_return;
    }
    if (self->admissionEpoch_ != epoch) co_return;
    auto warming = prefetcher->warmDay(day, block);
    const auto report = co_await warming;
    // Only the newest warm may decide on a retry; an older report arriving late would otherwise
    // overwrite its verdict. A canceled run asks for none, even with transport failures.
    if (self->admissionOpen_ && self->admissionEpoch_ == epoch && self->warmGeneration_ == generation) {
      self->retryWanted_ = !report.canceled && report.transportFailures >= 1;
    }
  });
  auto outcome = co_await work;
  if (outcome.failed()) self->logger_.warn(kLogTag, "day warm failed", outcome.error());
}

void StationPlaybackPrefetchController::onConnectivityRestored() {
  if (!admissionOpen_) return;
  ++connectivityEpoch_;
  std::weak_ptr<StationPlaybackPrefetchController> weak = weak_from_this();
  resumeTimer_ = async::Timer::oneShot(kResumeDelay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->resumeTimer_.cancel();
    self->retryUnspentEpoch();
  });
}

// Both epochs start at 0, so nothing is retried before the first return of connectivity. That
// moves connectivityEpoch_ to 1; the retry sets lastRetriedEpoch_ to 1, and if it fails as well, 1
// == 1 stops a further one until the network returns again.
void StationPlaybackPrefetchController::retryUnspentEpoch() {
  if (!admissionOpen_ || !lastDay_ || !lastBlock_ || !retryWanted_) return;
  if (lastRetriedEpoch_ == connectivityEpoch_ || !warmsInFlight_.empty()) return;
  lastRetriedEpoch_ = connectivityEpoch_;
  auto retrying = warm(*lastDay_, *lastBlock_);
}

void StationPlaybackPrefetchController::maybeTopUp(const StationDay& day, StationInstant stationNow,
                                                   std::function<async::Future<void>()> topUp) {
  if (!admissionOpen_ || day.blocks.empty() || topUpRunning_) return;
  // With 12 h or more left nothing runs: at 08:00 a chain ending at 20:00 waits, at 08:01 it is
  // due.
  if (day.blocks.back().validUntil - stationNow >= kTopUpHorizon) return;
  const auto now = async::EventLoop::current().wallNow();
  if (lastTopUp_ && now - *lastTopUp_ < kTopUpInterval) return;
  // Stamped before the work starts, so a failed top-up also uses up its hour.
  lastTopUp_ = now;
  topUpRunning_ = true;
  auto work = runTopUp(std::move(topUp), day.stationId, admissionEpoch_);
  track(topUpsInFlight_, work, false);
}

async::Future<void> StationPlaybackPrefetchController::runTopUp(std::function<async::Future<void>()> topUp,
                                                               std::string stationId, std::int64_t epoch) {
  auto self = shared_from_this();
  if (self->admissionOpen_ && self->admissionEpoch_ == epoch) {
    auto running = async::attempt([&] { return topUp(); });
    auto outcome = co_await running;
    if (outcome.failed()) self->logger_.warn(kLogTag, "horizon top-up failed for " + stationId, outcome.error());
  }
  // After a reset, close or reopen the flag may belong to a newer top-up, which a late finisher
  // must not clear.
  if (self->admissionEpoch_ == epoch) self->topUpRunning_ = false;
}

async::Future<void> StationPlaybackPrefetchController::cancel() {
  auto self = shared_from_this();
  auto work = async::attempt([&]() -> async::Future<void> {
    auto resolving = self->resolvePrefetcher();
    auto prefetcher = co_await resolving;
    prefetcher->cancel();
  });
  auto outcome = co_await work;
  if (outcome.failed()) self->logger_.warn(kLogTag, "canceling the warm run failed", outcome.error());
}

// Cancels no warm in flight; raising the generation keeps a running one from setting retryWanted_
// again.
void StationPlaybackPrefetchController::forgetWarm() {
  resumeTimer_.cancel();
  lastDay_.reset();
  lastBlock_.reset();
  retryWanted_ = false;
  ++warmGeneration_;
}

void StationPlaybackPrefetchController::cancelResolved() {
  if (prefetcher_) prefetcher_->cancel();
}

void StationPlaybackPrefetchController::reset() {
  ++admissionEpoch_;
  topUpRunning_ = false;
  lastTopUp_.reset();
  forgetWarm();
  cancelResolved();
}

void StationPlaybackPrefetchController::closeAdmission() {
  if (!admissionOpen_) return;
  admissionOpen_ = false;
  ++admissionEpoch_;
  forgetWarm();
  topUpRunning_ = false;
  lastTopUp_.reset();
  cancelResolved();
}

async::Future<void> StationPlaybackPrefetchController::closeAdmissionAndDrain() {
  closeAdmission();
  return drain(shared_from_this());
}

async::Future<void> StationPlaybackPrefetchController::drain(std::shared_ptr<StationPlaybackPrefetchController> self) {
  // Warms go first because one still resolving may yet store prefetcher_, which the next step
  // tests. Entries erase themselves in track(), so the loop rereads the front instead of
  // iterating.
  while (!self->warmsInFlight_.empty()) {
    auto waiting = async::attempt(self->warmsInFlight_.front());
    co_await waiting;
  }
  if (self->prefetcher_) {
    auto draining = self->prefetcher_->cancelAndDrain();
    co_await draining;
  }
  while (!self->topUpsInFlight_.empty()) {
    auto waiting = async::attempt(self->topUpsInFlight_.front());
    co_await waiting;
  }
}

// The new epoch makes work from before the reopening stale, even when admission was open already.
void StationPlaybackPrefetchController::reopenAdmission() {
  ++admissionEpoch_;
  admissionOpen_ = true;
  topUpRunning_ = false;
  lastTopUp_.reset();
}

const di::Provider<std::shared_ptr<StationPlaybackPrefetchController>> stationPlaybackPrefetchControllerProvider(
    "stationPlaybackPrefetchControllerProvider", [](di::Ref ref) {
      auto controller = std::make_shared<StationPlaybackPrefetchController>(
          [ref] { return ref.read(stationDayPrefetcherProvider.future()); },
          ref.watch(logging::deviceRuntimeLoggerProvider));
      // Disposal stops the pending retry timer and drops the remembered pass; admission stays as
      // it was.
      ref.onDispose([controller] { controller->forgetWarm(); });
      return controller;
    });

}  // namespace yosk::station
