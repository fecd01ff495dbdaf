/*
 * Downloads the tracks of the schedule plan into the track cache, one at a time, and gives way to
 * playback and other demand. Syncs and releases run one after another on a serial chain and set
 * the plan and what the cache retains. A pass then works through the plan: an evaluation picks a
 * target, the download runs, and its end requests the next evaluation. Cache, transfers, slot and
 * host lane are shared with others, so their state is read afresh at each decision. Adapters and
 * providers at the end connect this to the player's cache and downloader.
 */
#include "features/schedule/application/schedule_audio_predownloader.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "core/async/attempt.h"
#include "core/logging/logging_providers.h"
#include "core/storage/storage_providers.h"
#include "features/player/data/cache/cache_reconciliation_readiness_provider.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/data/cache/track_downloader_provider.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/data/prefetch/prefetch_runway_policy.h"
#include "features/settings/application/stream_quality_controller.h"

namespace yosk::schedule {

using player::cache::EncryptedFetchCanceled;
using player::cache::EncryptedFetchCancellation;
using player::cache::TrackDownloadException;
using player::cache::TransferSupersededException;
using player::prefetch::PrefetchRunwayPolicy;

namespace {

async::WallTime wallNow() { return async::EventLoop::current().wallNow(); }

// A download error can wrap the real cause, so causes are followed down until one is superseded or
// none is left. The error must not be null, which is why the cause is tested before the recursion.
bool isSuperseded(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const TransferSupersededException&) {
    return true;
  } catch (const TrackDownloadException& e) {
    return e.cause() && isSuperseded(e.cause());
  } catch (...) {
    return false;
  }
}

// The unqualified class name of the error, for the back-off warning.
std::string errorTypeName(const std::exception_ptr& error) {
  std::string name = "unknown";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    name = status == 0 && demangled ? demangled : typeid(e).name();
    // The demangler allocates its result with malloc, so it is released with free, which also
    // accepts the null of a failed call.
    std::free(demangled);
  } catch (...) {
  }
  // Cuts after the last "::", so a::b::Error becomes Error. Anything not derived from
  // std::exception stays "unknown".
  if (auto cut = name.rfind("::"); cut != std::string::npos) name = name.substr(cut + 2);
  return name;
}

}  // namespace

// The listeners need a weak pointer to the finished object, which a constructor cannot supply, so
// they are registered here. Holding it weakly keeps the transfers and the slot from prolonging
// this object's life.
std::shared_ptr<ScheduleAudioPredownloader> ScheduleAudioPredownloader::create(Parts parts) {
  std::shared_ptr<ScheduleAudioPredownloader> self(new ScheduleAudioPredownloader(std::move(parts)));
  std::weak_ptr<ScheduleAudioPredownloader> weak = self;
  auto request = [weak] {
    if (auto s = weak.lock()) s->requestEvaluation();
  };
  self->unsubscribers_.push_back(self->parts_.transfers->addActivityListener(request));
  self->unsubscribers_.push_back(self->parts_.slot->addReleaseListener(request));
  self->unsubscribers_.push_back(self->parts_.slot->addDemandListener(request));
  return self;
}

// The participant is built from the ownerId in the member, since the parameter has been moved from
// by then.
ScheduleAudioPredownloader::ScheduleAudioPredownloader(Parts parts)
    : parts_(std::move(parts)), participant_(player::prefetch::PrefetchRunwaySlot::scheduleParticipant(parts_.ownerId)) {}

ScheduleAudioPredownloader::~ScheduleAudioPredownloader() {
  // After dispose() the list is empty, so no listener is removed twice.
  for (auto& remove : unsubscribers_) remove();
}

std::optional<std::string> ScheduleAudioPredownloader::runningTrack() const {
  if (!job_) return std::nullopt;
  return job_->trackId;
}

// A failing step is logged and goes no further: the returned future completes normally, and a
// caller cannot tell from it whether the update worked.
async::Future<void> ScheduleAudioPredownloader::queue(std::function<async::Future<void>()> step) {
  auto logger = parts_.logger;
  return chain_.run([step = std::move(step), logger]() -> async::Future<void> {
    auto running = async::attempt([&] { return step(); });
    auto ran = co_await running;
    if (ran.failed()) logger.warn(kLogTag, "schedule audio update failed", logging::LoggedError(ran.error()));
  });
}

// The step holds a strong reference, so the object lives until its turn in the chain has come. An
// empty demand is handled as a release, which also cancels a running download.
async::Future<void> ScheduleAudioPredownloader::sync(ScheduleAudioDemand demand) {
  auto self = shared_from_this();
  return queue([self, demand = std::move(demand)] { return demand.empty() ? self->releaseStep() : self->syncStep(demand); });
}

async::Future<void> ScheduleAudioPredownloader::release() {
  auto self = shared_from_this();
  return queue([self] { return self->releaseStep(); });
}

// False means the step must stop: either the cache could not be reconciled or this object was
// disposed during the wait.
async::Future<bool> ScheduleAudioPredownloader::awaitReadiness() {
  auto waiting = async::attempt(parts_.readiness);
  auto ready = co_await waiting;
  if (ready.failed()) {
    parts_.logger.warn(kLogTag, "schedule audio skipped: cache reconciliation unavailable",
                       logging::LoggedError(ready.error()));
    co_return false;
  }
  co_return !disposed_;
}

std::int64_t ScheduleAudioPredownloader::budget() const {
  auto owners = parts_.cache->retentionOwners();
  // Before its first retention this owner may not be listed, yet it needs a share. With one other
  // owner listed the budget is divided by two; the set keeps an owner already listed from counting
  // twice.
  owners.insert(parts_.ownerId);
  return ScheduleAudioPolicy::ownerBudgetBytes(parts_.cache->maxBytes(), static_cast<std::int64_t>(owners.size()),
                                               parts_.cache->pinnedBytes());
}

// Two limits apply. The owner's share must hold what it already retains plus the new bytes, and
// the whole cache must keep 5% free: with a maximum of 1000 bytes, the protected, committed,
// retained and new bytes may reach 950 together.
bool ScheduleAudioPredownloader::fits(std::int64_t bytes, std::int64_t maxBytes, std::int64_t protectedBytes) const {
  if (budget() < bytes + parts_.cache->retainedBytesOf(parts_.ownerId)) return false;
  const std::int64_t reserve = maxBytes * 5 / 100;
  return protectedBytes + parts_.slot->otherCommittedBytes(participant_) + parts_.cache->retainedBytes() + bytes <=
         maxBytes - reserve;
}

async::Future<void> ScheduleAudioPredownloader::syncStep(ScheduleAudioDemand demand) {
  auto self = shared_from_this();
  auto waiting = awaitReadiness();
  if (!co_await waiting) co_return;
  const auto quality = parts_.quality();
  const auto ownerBudget = budget();
  auto cache = parts_.cache;
  auto plan = ScheduleAudioPlanner::plan(
      ownerBudget,
      [self, cache](const std::string& id) -> std::optional<std::int64_t> {
        // The size of a cached entry comes first, then the size learnt from a refused download;
        // with neither, the planner estimates.
        if (auto bytes = cache->entryBytes(id)) return bytes;
        if (auto it = self->knownSizes_.find(id); it != self->knownSizes_.end()) return it->second;
        return std::nullopt;
      },
      demand, quality);
  // Retention is set before the pass starts, because nextTarget() passes over tracks this owner
  // does not retain.
  auto retaining = parts_.cache->setRetention(parts_.ownerId, plan.trackIds());
  co_await retaining;
  if (disposed_) co_return;
  // Compared before the new plan overwrites the old one.
  const bool same = plan.hasSameTargetsAs(plan_);
  plan_ = std::move(plan);
  // A download still in the new plan carries on; one that dropped out of it is cancelled, and its
  // end requests the next evaluation.
  if (job_ && !job_->cancellation->isCancellationRequested()) {
    const auto ids = plan_.trackIds();
    if (std::find(ids.begin(), ids.end(), job_->trackId) == ids.end()) job_->cancellation->cancel();
  }
  if (plan_.targets().empty()) {
    endPass("nothing fits the schedule audio budget");
    co_return;
  }
  // An unchanged plan keeps the running pass and its counters.
  if (!same || !passActive_) {
    // The same plan also starts again when its pass has ended, for instance after repeated
    // failures. The new pass forgets the failed tracks and so tries them once more.
    if (startPass(ownerBudget)) requestEvaluation();
  }
}

// The job is held locally because run() clears job_ before the wait is over. The outcome is
// ignored; what matters is that the download has ended.
async::Future<void> ScheduleAudioPredownloader::cancelJobAndWait() {
  if (!job_) co_return;
  auto job = job_;
  job->cancellation->cancel();
  auto waiting = job->done;
  co_await async::attempt(waiting);
}

async::Future<void> ScheduleAudioPredownloader::releaseStep() {
  auto self = shared_from_this();
  const bool hadTargets = !plan_.targets().empty();
  // The plan is emptied and the pass ended before the download is cancelled, so the evaluation
  // requested at its end finds nothing to start.
  plan_ = ScheduleAudioPlan::empty();
  endPass(std::nullopt);
  auto cancelling = cancelJobAndWait();
  co_await cancelling;
  // The outcome of the reconciliation is not looked at: unlike a sync, a release drops the
  // retention even when it failed.
  auto waiting = async::attempt(parts_.readiness);
  co_await waiting;
  if (disposed_) co_return;
  auto retaining = parts_.cache->setRetention(parts_.ownerId, {});
  co_await retaining;
  if (hadTargets) parts_.logger.info(kLogTag, "released schedule audio for " + parts_.ownerId);
}

async::Future<void> ScheduleAudioPredownloader::dispose() {
  auto self = shared_from_this();
  if (disposed_) co_return;
  // Set before the first wait, so wake-ups, evaluations and queued steps that come in meanwhile
  // stop early. A second call returns at once and does not wait for the first.
  disposed_ = true;
  for (auto& remove : unsubscribers_) remove();
  unsubscribers_.clear();
  wake_.cancel();
  auto cancelling = cancelJobAndWait();
  co_await cancelling;
  // Withdrawn last, since the ending download still releases the slot under this participant.
  parts_.slot->withdraw(participant_);
}

bool ScheduleAudioPredownloader::startPass(std::int64_t ownerBudget) {
  std::size_t toFetch = 0;
  for (const auto& t : plan_.targets()) toFetch += parts_.cache->has(t.trackId) ? 0 : 1;
  // With the whole plan in the cache there is nothing to do, and a pass still active from an
  // earlier plan is ended too.
  if (toFetch == 0) {
    endPass(std::nullopt);
    return false;
  }
  passActive_ = true;
  failed_.clear();
  consecutiveFailures_ = 0;
  fetched_ = 0;
  // A random delay holds back the first start of the pass; waitBeforeStart() combines it with the
  // waits of the host lane.
  notBefore_ = wallNow() + PrefetchRunwayPolicy::startJitter(parts_.random);
  parts_.logger.info(kLogTag, "schedule audio pass: " + std::to_string(plan_.targets().size()) + " tracks (" +
                                  std::to_string(plan_.bytes()) + " B of " + std::to_string(ownerBudget) +
                                  " B budget), " + std::to_string(toFetch) + " to fetch");
  return true;
}

// The wake timer is cancelled even without an active pass. A second call logs nothing, and no
// reason means a silent end. A running download is left alone; cancelling it is up to the caller.
void ScheduleAudioPredownloader::endPass(const std::optional<std::string>& reason) {
  wake_.cancel();
  if (!passActive_) return;
  passActive_ = false;
  if (reason) {
    parts_.logger.info(kLogTag, "schedule audio pass ended (" + *reason + "): " + std::to_string(fetched_) +
                                    " fetched, " + std::to_string(failed_.size()) + " failed");
  }
}

// Many signals in one turn lead to a single evaluation. As a microtask it runs after the listener
// that asked for it has returned, not in the middle of a change to the transfers or the slot.
void ScheduleAudioPredownloader::requestEvaluation() {
  if (evaluationScheduled_ || disposed_) return;
  evaluationScheduled_ = true;
  std::weak_ptr<ScheduleAudioPredownloader> weak = weak_from_this();
  async::EventLoop::current().scheduleMicrotask([weak] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before evaluating, so a request made during the evaluation schedules another one and
    // is not lost.
    self->evaluationScheduled_ = false;
    if (self->disposed_) return;
    try {
      self->evaluate();
    } catch (...) {
      self->parts_.logger.warn(kLogTag, "evaluation failed", logging::LoggedError(std::current_exception()));
    }
  });
}

// The job's own transfer does not count as other activity, but playback waiting for that same
// track still makes the job yield.
bool ScheduleAudioPredownloader::mustYield(const std::string& trackId) const {
  return parts_.transfers->isBusyBesides(trackId) || parts_.transfers->isAwaitedByPlayback(trackId) ||
         parts_.slot->hasDemandFromOthers(participant_);
}

std::optional<async::Duration> ScheduleAudioPredownloader::waitBeforeStart(async::WallTime now) const {
  auto wait = parts_.lane->waitBeforeStart(now);
  if (notBefore_ && *notBefore_ > now) {
    const auto jitter = std::chrono::duration_cast<async::Duration>(*notBefore_ - now);
    // The longer wait wins: 15 s from the lane and 40 s of jitter give 40 s, not 55.
    if (!wait || jitter > *wait) wait = jitter;
  }
  return wait;
}

void ScheduleAudioPredownloader::scheduleWake(async::Duration wait) {
  if (disposed_) return;
  std::weak_ptr<ScheduleAudioPredownloader> weak = weak_from_this();
  // The timer only asks for an evaluation, which checks all conditions again, so a wake-up that
  // comes too early does no harm.
  wake_ = async::Timer::oneShot(wait, [weak] {
    if (auto self = weak.lock()) self->requestEvaluation();
  });
}

// Goes in plan order. A failed track is passed over for the rest of the pass, as is one that is
// cached by now, no longer retained or already being transferred.
std::optional<ScheduleAudioTarget> ScheduleAudioPredownloader::nextTarget() const {
  for (const auto& t : plan_.targets()) {
    if (failed_.count(t.trackId) || parts_.cache->has(t.trackId)) continue;
    if (!parts_.cache->isRetainedBy(parts_.ownerId, t.trackId) || parts_.transfers->isTransferActive(t.trackId)) continue;
    return t;
  }
  return std::nullopt;
}

void ScheduleAudioPredownloader::evaluate() {
  if (job_) {
    // Already cancelled: run() requests another evaluation once the download has really ended.
    if (job_->cancellation->isCancellationRequested()) return;
    if (mustYield(job_->trackId)) {
      job_->cancellation->cancel();
      parts_.logger.debug(kLogTag, "schedule audio yielded " + job_->trackId + " to higher-priority demand");
    }
    return;
  }
  if (!passActive_) return;
  if (parts_.downloadsOpen && !parts_.downloadsOpen()) {
    endPass("downloads are closed for maintenance");
    return;
  }
  const auto holder = parts_.slot->holder();
  // No timer is needed here, because the activity, release and demand listeners request an
  // evaluation when this changes.
  if (parts_.transfers->isBusyBesides(std::nullopt) || (holder && *holder != participant_) ||
      parts_.slot->hasDemandFromOthers(participant_)) {
    return;
  }
  // Time passing triggers no listener, so this wait needs a timer of its own.
  if (auto wait = waitBeforeStart(wallNow())) {
    scheduleWake(*wait);
    return;
  }
  auto target = nextTarget();
  if (!target) {
    endPass("complete");
    return;
  }
  // A first check with the estimated size, before anything is downloaded. admitPromotion() repeats
  // it with the actual size.
  if (!fits(target->bytes, parts_.cache->maxBytes(), parts_.cache->protectedBytes())) {
    endPass("no room for " + target->trackId + " (" + std::to_string(target->bytes) + " B estimated)");
    return;
  }
  if (!parts_.slot->tryAcquire(participant_)) return;
  // Recorded after the slot is won, so a lost attempt does not push back the next start on the
  // host.
  parts_.lane->recordStart(wallNow());
  auto job = std::make_shared<Job>();
  job->trackId = target->trackId;
  job->quality = parts_.quality();
  job->cancellation = std::make_shared<EncryptedFetchCancellation>();
  // Set before run() so that run() can find and clear it. The local pointer keeps the job alive
  // for the assignment to done.
  job_ = job;
  job->done = run(job);
}

// Runs when the downloader knows the actual size and is about to install the track; an exception
// refuses the installation. The view carries the cache's totals for that moment.
async::Future<void> ScheduleAudioPredownloader::admitPromotion(std::shared_ptr<Job> job, std::int64_t bytes,
                                                               player::cache::CacheInstallationView view) {
  auto self = shared_from_this();
  // The plan may have changed during the download, so a track that is no longer retained is turned
  // away here.
  if (disposed_ || job->cancellation->isCancellationRequested() ||
      !parts_.cache->isRetainedBy(parts_.ownerId, job->trackId)) {
    job->cancellation->cancel();
    throw EncryptedFetchCanceled(job->trackId);
  }
  // True when the cache has to evict: with a maximum of 1000 and 900 in use, a track of 150 bytes
  // does not fit without it.
  if (view.maxBytes < bytes + view.totalBytes) {
    // The others refresh what they keep, so eviction takes theirs last.
    auto refreshing = parts_.slot->refreshRecencyOfOthers(participant_, view);
    co_await refreshing;
  }
  if (!fits(bytes, view.maxBytes, view.protectedBytes)) {
    // Marks a refusal for run(). The job is cancelled as well, so without this mark the refusal
    // would look like an ordinary cancellation.
    job->refusedBytes = bytes;
    job->cancellation->cancel();
    throw ScheduleAudioPromotionRefused(job->trackId, bytes);
  }
}

async::Future<void> ScheduleAudioPredownloader::run(std::shared_ptr<Job> job) {
  auto self = shared_from_this();
  std::weak_ptr<ScheduleAudioPredownloader> weak = self;
  player::cache::BeforePromotion before = [weak, job](std::int64_t bytes,
                                                      const player::cache::CacheInstallationView& view) {
    auto s = weak.lock();
    // The object is gone, so the promotion is refused through a failed future and not by a throw
    // out of the callback.
    if (!s) return async::Future<void>::error(EncryptedFetchCanceled(job->trackId));
    return async::futureOf([&] { return s->admitPromotion(job, bytes, view); });
  };
  auto downloader = parts_.downloader;
  auto fetching = async::attempt([&] { return downloader->fetch(job->trackId, before, job->cancellation, job->quality); });
  auto fetched = co_await fetching;
  if (!fetched.failed()) {
    parts_.lane->recordSuccess();
    consecutiveFailures_ = 0;
    ++fetched_;
    // The cache now reports the real size, so the learnt one is no longer needed.
    knownSizes_.erase(job->trackId);
  } else if (job->refusedBytes) {
    knownSizes_[job->trackId] = *job->refusedBytes;
    endPass("cache full at " + std::to_string(*job->refusedBytes) + " B for " + job->trackId);
  } else if (!disposed_ && !job->cancellation->isCancellationRequested() && !isSuperseded(fetched.error())) {
    recordFailure(*job, fetched.error());
  }
  // Cleared before the next evaluation is requested, because evaluate() starts nothing while a job
  // is set.
  if (job_ == job) job_.reset();
  parts_.slot->release(participant_);
  requestEvaluation();
}

void ScheduleAudioPredownloader::recordFailure(const Job& job, const std::exception_ptr& error) {
  // While downloads are closed a failure says nothing about the track or the host, so it ends the
  // pass without being counted.
  if (parts_.downloadsOpen && !parts_.downloadsOpen()) {
    endPass("downloads are closed for maintenance");
    return;
  }
  const bool rateLimited = PrefetchRunwayPolicy::isRateLimited(error);
  // A rate limit concerns the host and not the track, so the track stays eligible and is tried
  // again after the backoff. Both kinds count towards the pause.
  if (!rateLimited) failed_.insert(job.trackId);
  ++consecutiveFailures_;
  const auto backoff = parts_.lane->recordFailure(wallNow(), rateLimited);
  parts_.logger.warn(kLogTag, "schedule audio backoff " +
                                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(backoff).count()) +
                                  "s after failure on " + job.trackId + " (" + errorTypeName(error) + ")");
  // A paused pass does not resume by itself; a later sync starts a new one.
  if (consecutiveFailures_ >= kPauseAfterFailures) {
    endPass("paused after " + std::to_string(consecutiveFailures_) + " consecutive failures");
  }
}

async::Future<ScheduleAudioDemand> resolveScheduleAudioDemand(DeviceSchedule schedule,
                                                              std::shared_ptr<ScheduledChannelsPrefetcher> prefetcher,
                                                              ScheduleNowIn nowIn) {
  if (!schedule.enabled) co_return ScheduleAudioDemand::none();
  std::map<std::string, player::PlaybackContext> contexts;
  for (const auto& e : schedule.allEntries()) {
    // A channel used by several entries is read once when its context has been found. One without
    // a cached context or without tracks is left out, and the builder gets none for it.
    if (e.channelId.empty() || contexts.count(e.channelId)) continue;
    auto reading = prefetcher->cachedContext(e.channelId);
    auto context = co_await reading;
    if (context && !context->tracks.empty()) contexts.emplace(e.channelId, std::move(*context));
  }
  // Taken after the cache reads, so the demand is built for the time at which they are done.
  const auto now = nowIn(schedule.timezone);
  co_return ScheduleAudioDemandBuilder::build(
      [&](const std::string& id) -> std::optional<player::PlaybackContext> {
        auto it = contexts.find(id);
        if (it == contexts.end()) return std::nullopt;
        return it->second;
      },
      now, schedule);
}

namespace {

// Forwards to the shared cache and keeps no figures of its own, so each question gets the cache's
// present state.
class CachePort final : public TrackCacheScheduleAudioPort {
 public:
  explicit CachePort(std::shared_ptr<player::cache::TrackCacheManager> cache) : cache_(std::move(cache)) {}
  bool has(const std::string& id) const override { return cache_->has(id); }
  std::optional<std::int64_t> entryBytes(const std::string& id) const override { return cache_->entryBytes(id); }
  std::int64_t maxBytes() const override { return cache_->maxBytes(); }
  std::int64_t protectedBytes() const override { return cache_->protectedBytes(); }
  std::int64_t pinnedBytes() const override { return cache_->pinnedBytes(); }
  std::int64_t retainedBytes() const override { return cache_->retainedBytes(); }
  std::int64_t retainedBytesOf(const std::string& owner) const override { return cache_->retainedBytesOf(owner); }
  std::set<std::string> retentionOwners() const override { return cache_->retentionOwners(); }
  bool isRetainedBy(const std::string& owner, const std::string& id) const override {
    return cache_->isRetainedBy(owner, id);
  }
  async::Future<void> setRetention(const std::string& owner, const std::vector<std::string>& ids) override {
    return cache_->setRetention(owner, ids);
  }

 private:
  std::shared_ptr<player::cache::TrackCacheManager> cache_;
};

class TransfersPort final : public TrackTransfersScheduleAudioPort {
 public:
  explicit TransfersPort(std::shared_ptr<player::cache::TrackTransferCoordinator> transfers)
      : transfers_(std::move(transfers)) {}
  bool isBusyBesides(const std::optional<std::string>& id) const override {
    const auto snapshot = transfers_->snapshot();
    // A queued claim already counts as busy, although nothing is being transferred for it yet.
    if (snapshot.queuedClaims > 0) return true;
    // The given track is subtracted only while it is really active. One active transfer that is
    // its own is not busy, two are; without an id a single one is enough.
    const std::size_t own = id && transfers_->isTransferActive(*id) ? 1 : 0;
    return snapshot.activeTransfers > own;
  }
  bool isAwaitedByPlayback(const std::string& id) const override {
    const auto purpose = transfers_->effectivePurposeOf(id);
    // A track without a purpose is not awaited by anyone.
    return purpose && player::cache::isPlaybackPurpose(*purpose);
  }
  bool isTransferActive(const std::string& id) const override { return transfers_->isTransferActive(id); }
  std::function<void()> addActivityListener(std::function<void()> listener) override {
    return transfers_->addActivityListener(std::move(listener));
  }

 private:
  std::shared_ptr<player::cache::TrackTransferCoordinator> transfers_;
};

// Asks the pre-downloader provider on first use, so that a player whose
// schedule never loads never builds it.
class PredownloadingScheduleAudio final : public ScheduleAudioSyncPort {
 public:
  explicit PredownloadingScheduleAudio(di::Ref ref) : ref_(std::move(ref)) {}

  async::Future<void> sync(const DeviceSchedule& schedule) override {
    // A copy held by the coroutine, so the lookups after the first wait do not go through this
    // object.
    auto ref = ref_;
    auto opening = ref.read(scheduleAudioPredownloaderProvider.future());
    auto downloader = co_await opening;
    auto prefetcherLoading = ref.read(scheduledChannelsPrefetcherProvider.future());
    auto prefetcher = co_await prefetcherLoading;
    auto resolving = resolveScheduleAudioDemand(schedule, prefetcher, ref.read(scheduleNowInTimezoneProvider));
    auto demand = co_await resolving;
    auto syncing = downloader->sync(demand);
    co_await syncing;
  }
  async::Future<void> release() override {
    auto ref = ref_;
    auto opening = ref.read(scheduleAudioPredownloaderProvider.future());
    auto downloader = co_await opening;
    auto releasing = downloader->release();
    co_await releasing;
  }

 private:
  di::Ref ref_;
};

}  // namespace

std::shared_ptr<TrackCacheScheduleAudioPort> trackCacheScheduleAudioPort(
    std::shared_ptr<player::cache::TrackCacheManager> cache) {
  return std::make_shared<CachePort>(std::move(cache));
}

std::shared_ptr<TrackTransfersScheduleAudioPort> trackTransfersScheduleAudioPort(
    std::shared_ptr<player::cache::TrackTransferCoordinator> transfers) {
  return std::make_shared<TransfersPort>(std::move(transfers));
}

const di::FutureProvider<std::shared_ptr<ScheduleAudioPredownloader>> scheduleAudioPredownloaderProvider(
    "scheduleAudioPredownloaderProvider", [](di::Ref ref) -> async::Future<std::shared_ptr<ScheduleAudioPredownloader>> {
      // Dependencies are watched before the first wait, and both futures are requested there too,
      // so neither load waits for the other to finish.
      auto transfers = ref.watch(player::cache::trackTransferCoordinatorProvider);
      auto slot = ref.watch(player::prefetch::prefetchRunwaySlotProvider);
      auto lane = ref.watch(scheduleAudioHostLaneProvider);
      auto readiness = ref.watch(player::cache::cacheReconciliationReadinessProvider);
      const std::optional<std::string> storageNamespace = ref.watch(storage::deviceRuntimeStorageNamespaceProvider);
      auto logger = ref.watch(logging::deviceRuntimeLoggerProvider);
      auto cacheLoading = ref.watch(player::cache::trackCacheManagerProvider.future());
      auto downloaderLoading = ref.watch(player::cache::trackDownloaderProvider.future());
      // Registered before the first await: one finished after the disposal is disposed at once.
      struct Built {
        std::shared_ptr<ScheduleAudioPredownloader> predownloader;
        bool gone = false;
      };
      // Shared between the builder and the dispose callback, as either may come first: the
      // callback disposes what exists, or leaves the flag for the builder to find.
      auto built = std::make_shared<Built>();
      ref.onDispose([built] {
        built->gone = true;
        if (built->predownloader) built->predownloader->dispose().ignore();
      });
      auto cache = co_await cacheLoading;
      auto downloader = co_await downloaderLoading;
      // Without a storage namespace the single-player owner is used. The quality is read anew at
      // each call, so a changed setting reaches the next sync or download without rebuilding the
      // pre-downloader.
      built->predownloader = ScheduleAudioPredownloader::create({
          .ownerId = storageNamespace.value_or(player::cache::kSinglePlayerOwner),
          .cache = trackCacheScheduleAudioPort(std::move(cache)),
          .downloader = downloader,
          .downloadsOpen = [downloader] { return downloader->admissionOpen(); },
          .transfers = trackTransfersScheduleAudioPort(std::move(transfers)),
          .slot = std::move(slot),
          .lane = std::move(lane),
          .readiness = readiness->future(),
          .quality = [ref] { return ref.read(settings::streamQualityControllerProvider); },
          .logger = logger,
          .random = player::systemRandomIndex(),
      });
      if (built->gone) built->predownloader->dispose().ignore();
      co_return built->predownloader;
    });

std::shared_ptr<ScheduleAudioSyncPort> predownloadingScheduleAudio(di::Ref ref) {
  return std::make_shared<PredownloadingScheduleAudio>(std::move(ref));
}

}  // namespace yosk::schedule
