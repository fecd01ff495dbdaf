/*
 * Fetches the coming tracks of a queue into the cache one at a time, sharing a slot with other
 * participants. Once cache reconciliation is done, becomeReady subscribes to the slot, the
 * transfers, the cache and the projections, and changes there lead to evaluate, which runs step. A
 * step announces bytes and demand, picks the first wanted target, acquires the slot and starts a
 * job. When the fetch ends, finishJob sets the backoff if needed, gives up the slot and evaluates
 * again. Callbacks hold weak references and check disposed_, so a late one does nothing.
 */
#include "features/player/data/prefetch/prefetch_runway.h"

#include <algorithm>
#include <utility>

#include "core/async/attempt.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/prefetch/prefetch_runway_policy.h"

namespace yosk::player::prefetch {
namespace {

// A fetch that ended because we cancelled it or refused its installation:
// no failure of the network.
bool isCancellation(const std::exception_ptr& error) {
  // Each round unwraps one TrackDownloadException: a cancellation wrapped twice is found in the
  // third round, at depth 2. A null cause, or sixteen wrappers and more, counts as no
  // cancellation.
  std::exception_ptr current = error;
  for (int depth = 0; current && depth < 16; ++depth) {
    try {
      std::rethrow_exception(current);
    } catch (const cache::EncryptedFetchCanceled&) {
      return true;
    } catch (const cache::TrackDownloadException& failure) {
      current = failure.cause();
    } catch (...) {
      return false;
    }
  }
  return false;
}

}  // namespace

PrefetchRunway::PrefetchRunway(Parts parts)
    : parts_(std::move(parts)), participant_(PrefetchRunwaySlot::runwayParticipant(parts_.owner)) {}

PrefetchRunway::~PrefetchRunway() {
  if (!disposed_) dispose();
}

std::shared_ptr<PrefetchRunway> PrefetchRunway::start(Parts parts) {
  // The shared_ptr must exist before awaitReadiness runs, which calls weak_from_this.
  std::shared_ptr<PrefetchRunway> runway(new PrefetchRunway(std::move(parts)));
  auto waiting = runway->awaitReadiness();
  const auto logger = runway->parts_.logger;
  waiting.onComplete([logger](const async::Future<void>& done) {
    if (done.hasError()) logger.warn(kLogTag, "prefetch runway start failed", done.errorPtr());
  });
  return runway;
}

async::Future<void> PrefetchRunway::awaitReadiness() {
  // While suspended, the coroutine holds just a weak reference, so waiting for reconciliation does
  // not keep a dropped runway alive.
  std::weak_ptr<PrefetchRunway> weak = weak_from_this();
  auto waiting = async::attempt(parts_.readiness);
  auto settled = co_await waiting;
  auto self = weak.lock();
  if (!self || self->disposed_) co_return;
  if (settled.failed()) {
    self->parts_.logger.warn(kLogTag, "prefetch runway off: cache reconciliation unavailable", settled.error());
    // ready_ stays false, so evaluate does nothing from here on and no track is fetched.
    co_return;
  }
  self->becomeReady();
}

void PrefetchRunway::becomeReady() {
  ready_ = true;
  std::weak_ptr<PrefetchRunway> weak = weak_from_this();
  auto later = [weak] {
    if (auto self = weak.lock(); self && !self->disposed_) self->evaluate();
  };
  parts_.slot->setRecencyCallback(participant_, [weak](const cache::CacheInstallationView&) {
    auto self = weak.lock();
    if (!self || self->disposed_) return async::Future<void>::value();
    return self->touchCachedTargets();
  });
  // Our own release is skipped through releasing_; it would otherwise clear the yielding_ that
  // finishJob has just set, and we would take the slot back ahead of those waiting.
  removeReleaseListener_ = parts_.slot->addReleaseListener([weak] {
    auto self = weak.lock();
    if (!self || self->disposed_ || self->releasing_) return;
    // Someone else let go: our turn has come.
    self->yielding_ = false;
    self->evaluate();
  });
  removeDemandListener_ = parts_.slot->addDemandListener(later);
  removeActivityListener_ = parts_.transfers->addActivityListener(later);
  cacheChanges_ = parts_.cache->changes().listen([later](const std::int64_t&) { later(); }, [](std::exception_ptr) {});
  projectionSubscription_ = parts_.projections->subscribe([weak](const EffectiveQueueProjection& projection) {
    if (auto self = weak.lock(); self && !self->disposed_) self->onProjection(projection);
  });
  evaluate();
}

std::vector<PlayerTrack> PrefetchRunway::targetsOf(const EffectiveQueueProjection& projection) {
  std::vector<PlayerTrack> targets;
  std::set<std::string> taken;
  std::chrono::microseconds total{0};
  for (const auto& track : projection.successors) {
    // Checked before a track is added, so the one that crosses the horizon is still taken whole:
    // with 1 second left, a track of 240 seconds is included and the next is not.
    if (targets.size() >= kMaxTargets || total >= kHorizon) break;
    if (track.live || track.id.empty() || taken.contains(track.id)) continue;
    taken.insert(track.id);
    targets.push_back(track);
    total += PrefetchRunwayPolicy::effectiveDuration(track);
  }
  return targets;
}

// A running job whose track has left the queue is not cancelled here; beforePromotion refuses its
// installation later.
void PrefetchRunway::onProjection(const EffectiveQueueProjection& projection) {
  auto next = targetsOf(projection);
  const auto idsOf = [](const std::vector<PlayerTrack>& tracks) {
    std::vector<std::string> ids;
    for (const auto& t : tracks) ids.push_back(t.id);
    return ids;
  };
  // Must come before targets_ is replaced. Order counts: going from a, b to b, a also gives failed
  // tracks another chance, while the same list leaves them barred.
  if (idsOf(next) != idsOf(targets_)) failed_.clear();
  targets_ = std::move(next);
  evaluate();
}

bool PrefetchRunway::isTarget(const std::string& trackId) const {
  return std::any_of(targets_.begin(), targets_.end(), [&](const PlayerTrack& t) { return t.id == trackId; });
}

bool PrefetchRunway::admissionOpen() const {
  // The runway port alone says nothing of admission; the player's downloader does.
  if (const auto* downloader = dynamic_cast<const cache::TrackDownloader*>(parts_.downloader.get())) {
    if (!downloader->admissionOpen()) return false;
  }
  return parts_.transfers->snapshot().admissionOpen;
}

// An active backoff blocks all targets, also those that have not failed.
bool PrefetchRunway::canStartJob() const {
  return ready_ && !disposed_ && !paused_ && !job_ && !backoff_.isActive() && admissionOpen();
}

std::int64_t PrefetchRunway::bytesOf(const PlayerTrack& track) const {
  if (const auto bytes = parts_.cache->entryBytes(track.id)) return *bytes;
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(PrefetchRunwayPolicy::effectiveDuration(track)).count();
  // An estimate for tracks that are not cached. The duration is cut to whole seconds, so 200.9
  // seconds at 40,000 bytes a second count as 8,000,000.
  return seconds * audioQualityByteRate(parts_.quality);
}

std::optional<std::string> PrefetchRunway::firstWanted() const {
  // Targets past what the cache can hold beside pinned and retained entries
  // would evict the earlier ones, which would then be fetched again, forever.
  const std::int64_t room = parts_.cache->maxBytes() - parts_.cache->pinnedBytes() - parts_.cache->retainedBytes();
  std::int64_t needed = 0;
  for (const auto& track : targets_) {
    // Cached and failed targets take up room too, hence the sum before the checks. With room for
    // 100 and sizes 40, 50 and 30 the sums are 40, 90 and 120, so the third is out of reach even
    // when the first two are cached.
    needed += bytesOf(track);
    if (needed > room) break;
    if (failed_.contains(track.id) || (job_ && job_->trackId == track.id)) continue;
    if (!cache::TrackCacheManager::canCache(track.id)) continue;
    if (parts_.cache->has(track.id) || parts_.transfers->isTransferActive(track.id)) continue;
    return track.id;
  }
  return std::nullopt;
}

// Demand does not end while a job runs: firstWanted then looks past the job's track to the next
// one. That is why canStartJob is not used here.
void PrefetchRunway::announce() {
  std::int64_t committed = 0;
  for (const auto& track : targets_) committed += bytesOf(track);
  parts_.slot->setCommittedBytes(participant_, committed);
  // Backing off or closed, we could not use the slot: asking for it would
  // only hold back the others, who yield to demand.
  const bool couldRun = ready_ && !disposed_ && !paused_ && !backoff_.isActive() && admissionOpen();
  parts_.slot->setDemand(participant_, couldRun && firstWanted().has_value());
}

void PrefetchRunway::evaluate() {
  // Slot listeners call back while we announce or release: run again instead
  // of nesting.
  if (evaluating_) {
    evaluateAgain_ = true;
    return;
  }
  evaluating_ = true;
  do {
    // Cleared before the step, so that a call arriving during it is kept. Several such calls make
    // one more round.
    evaluateAgain_ = false;
    step();
  } while (evaluateAgain_);
  evaluating_ = false;
}

void PrefetchRunway::step() {
  if (!ready_ || disposed_) return;
  announce();
  if (!canStartJob()) return;
  const auto wanted = firstWanted();
  if (!wanted) return;
  // After a finished job the others go first, until one of them releases the slot or their demand
  // is gone.
  if (yielding_ && parts_.slot->hasDemandFromOthers(participant_)) return;
  // Taken by someone else: its release listener brings us back.
  if (!parts_.slot->tryAcquire(participant_)) return;
  yielding_ = false;
  startJob(*wanted);
  announce();
}

void PrefetchRunway::startJob(const std::string& trackId) {
  auto cancellation = std::make_shared<cache::EncryptedFetchCancellation>();
  // Set before runJob begins, because finishJob resets it. runJob gets its own copy of the
  // promise, which it completes after job_ is gone.
  job_ = Job{trackId, cancellation, {}};
  auto running = runJob(trackId, cancellation, parts_.quality, job_->ended);
  const auto logger = parts_.logger;
  running.onComplete([logger](const async::Future<void>& done) {
    if (done.hasError()) logger.warn(kLogTag, "prefetch runway job failed", done.errorPtr());
  });
}

async::Future<void> PrefetchRunway::runJob(std::string trackId,
                                           std::shared_ptr<cache::EncryptedFetchCancellation> cancellation,
                                           AudioQuality quality, async::Promise<void> ended) {
  std::weak_ptr<PrefetchRunway> weak = weak_from_this();
  // The queue may have moved on during the download, so the track is checked again before it is
  // installed. isCancellation knows this error, so a refusal brings no backoff and does not bar
  // the track.
  cache::BeforePromotion beforePromotion = [weak, trackId](std::int64_t,
                                                           const cache::CacheInstallationView&) -> async::Future<void> {
    auto self = weak.lock();
    if (!self || self->disposed_ || !self->isTarget(trackId)) {
      return async::Future<void>::error(cache::EncryptedFetchCanceled(trackId));
    }
    return async::Future<void>::value();
  };
  auto downloader = parts_.downloader;
  auto fetching = async::attempt([&] { return downloader->fetch(trackId, beforePromotion, cancellation, quality); });
  auto fetched = co_await fetching;
  auto self = weak.lock();
  if (self && !self->disposed_) {
    const bool canceled =
        fetched.failed() && (cancellation->isCancellationRequested() || isCancellation(fetched.error()));
    self->finishJob(trackId, fetched.failed() ? fetched.error() : nullptr, canceled);
  }
  // Reached also when the runway was disposed meanwhile, so that a caller waiting on pause is let
  // go.
  ended.complete();
}

void PrefetchRunway::finishJob(const std::string& trackId, const std::exception_ptr& error, bool canceled) {
  job_.reset();
  if (!error) {
    failures_ = 0;
  } else if (!canceled) {
    const bool rateLimited = PrefetchRunwayPolicy::isRateLimited(error);
    // A rate limit says nothing against the track. If t1 is rate limited it stays eligible after
    // the wait; if it fails otherwise, it is barred and t2 can come next.
    if (!rateLimited) failed_.insert(trackId);
    ++failures_;
    const auto wait = PrefetchRunwayPolicy::backoff(failures_, rateLimited);
    std::weak_ptr<PrefetchRunway> weak = weak_from_this();
    // Has to be running before releaseSlot, whose announce withdraws our demand because of it.
    backoff_ = async::Timer::oneShot(wait, [weak] {
      if (auto self = weak.lock(); self && !self->disposed_) self->evaluate();
    });
    parts_.logger.warn(kLogTag,
                       "prefetch runway backoff " + std::to_string(wait.count()) + "s after failure on " + trackId,
                       error);
  }
  // Read before the release, while the demand of those waiting for the slot still stands.
  yielding_ = parts_.slot->hasDemandFromOthers(participant_);
  releaseSlot();
  evaluate();
}

void PrefetchRunway::releaseSlot() {
  releasing_ = true;
  // Our own announcement first: a listener that runs inside release sees
  // that we want nothing while we back off.
  announce();
  parts_.slot->release(participant_);
  releasing_ = false;
}

async::Future<void> PrefetchRunway::touchCachedTargets() {
  // Under the cache's lock: only the part of touch that answers at once; its
  // completion (the lock's) is left to run on its own.
  for (const auto& track : targets_) {
    if (!parts_.cache->has(track.id)) continue;
    auto touched = parts_.cache->touch(track.id);
    const auto logger = parts_.logger;
    touched.onComplete([logger](const async::Future<void>& done) {
      if (done.hasError()) logger.warn(kLogTag, "recency write failed", done.errorPtr());
    });
  }
  // Already complete, since waiting for the touches would hold up the very lock they need.
  return async::Future<void>::value();
}

void PrefetchRunway::notifyConnectivityRestored() {
  if (!ready_ || disposed_) return;
  // failures_ is kept: after two failures in a row, a third one still waits as long as backoff
  // gives for 3.
  backoff_.cancel();
  failed_.clear();
  evaluate();
}

// The future completes when the cancelled fetch has ended and, unless the runway was disposed, the
// slot has been released. paused_ is set first so that finishJob's evaluate starts nothing new.
async::Future<void> PrefetchRunway::pause() {
  paused_ = true;
  // No more demand: the others need not yield to us.
  if (ready_ && !disposed_) announce();
  if (!job_) return async::Future<void>::value();
  job_->cancellation->cancel();
  return job_->ended.future();
}

void PrefetchRunway::resume() {
  if (!paused_) return;
  paused_ = false;
  if (ready_ && !disposed_) evaluate();
}

// A running job keeps the quality it was started with; the new one counts for size estimates and
// later fetches.
void PrefetchRunway::setStreamQuality(AudioQuality quality) {
  if (parts_.quality == quality) return;
  parts_.quality = quality;
  if (ready_ && !disposed_) announce();
}

void PrefetchRunway::dispose() {
  if (disposed_) return;
  // Set first, so that callbacks during the teardown return at once and finishJob is not called
  // for the cancelled job.
  disposed_ = true;
  backoff_.cancel();
  projectionSubscription_.cancel();
  cacheChanges_.cancel();
  // The remove functions are empty if the runway is disposed before it became ready.
  if (removeActivityListener_) removeActivityListener_();
  if (removeReleaseListener_) removeReleaseListener_();
  if (removeDemandListener_) removeDemandListener_();
  if (job_) job_->cancellation->cancel();
  job_.reset();
  // Stands in for releaseSlot, and comes after our own listeners are gone.
  parts_.slot->withdraw(participant_);
}

}  // namespace yosk::player::prefetch
