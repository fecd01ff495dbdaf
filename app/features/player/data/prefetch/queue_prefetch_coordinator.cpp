/*
 * Two streams feed one decision: queue projections name the selected track and what follows it,
 * engine snapshots tell whether that track can be heard. Both handlers end in update(), which
 * starts or cancels the delay timer only when audibility flips. When the timer fires, due_ is set
 * for the rest of the selection; from then on a new successor, a resume or a restored connection
 * after a failure goes straight to fetchSuccessor(). fetch_ holds the cancellation of the current
 * fetch and also serves as its identity.
 */
#include "features/player/data/prefetch/queue_prefetch_coordinator.h"

#include <utility>

#include "core/async/attempt.h"

namespace yosk::player::prefetch {

std::shared_ptr<QueuePrefetchCoordinator> QueuePrefetchCoordinator::start(Parts parts) {
  // follow() needs weak_from_this(), which is empty until a shared_ptr owns the object, so it
  // cannot run in the constructor.
  std::shared_ptr<QueuePrefetchCoordinator> coordinator(new QueuePrefetchCoordinator(std::move(parts)));
  coordinator->follow();
  return coordinator;
}

QueuePrefetchCoordinator::~QueuePrefetchCoordinator() {
  if (!disposed_) dispose();
}

void QueuePrefetchCoordinator::follow() {
  // The object owns both subscriptions, so a strong pointer in their callbacks could keep it alive
  // through itself.
  std::weak_ptr<QueuePrefetchCoordinator> weak = weak_from_this();
  projectionSubscription_ = parts_.projections->subscribe([weak](const EffectiveQueueProjection& projection) {
    if (auto self = weak.lock(); self && !self->disposed_) self->onProjection(projection);
  });
  snapshots_ = parts_.engine->snapshotStream().listen(
      [weak](const EnginePlaybackSnapshot& snapshot) {
        if (auto self = weak.lock(); self && !self->disposed_) self->onSnapshot(snapshot);
      },
      [](std::exception_ptr) {});
}

void QueuePrefetchCoordinator::onProjection(const EffectiveQueueProjection& projection) {
  if (projection.currentTrackId != current_) {
    current_ = projection.currentTrackId;
    // A new selection waits for its own 5 audible seconds.
    due_ = false;
    audible_ = false;
    delay_.cancel();
  }
  std::optional<PlayerTrack> successor;
  if (!projection.successors.empty()) successor = projection.successors.front();
  const auto idOf = [](const std::optional<PlayerTrack>& track) {
    return track ? std::optional<std::string>(track->id) : std::nullopt;
  };
  // Only ids are compared: the same successor with other details replaces successor_ but leaves a
  // running fetch alone.
  const bool changed = idOf(successor) != idOf(successor_);
  successor_ = std::move(successor);
  if (changed) {
    cancelFetch();
    failed_ = false;
    if (due_) fetchSuccessor();
  }
  // The engine may already have reported the new track, so the stored snapshot is judged again
  // here instead of at the next one.
  update();
}

void QueuePrefetchCoordinator::onSnapshot(const EnginePlaybackSnapshot& snapshot) {
  snapshot_ = snapshot;
  update();
}

void QueuePrefetchCoordinator::update() {
  const bool audible = current_ && snapshot_ && snapshot_->trackId == *current_ &&
                       snapshot_->processingState == PlaybackProcessingState::ready && snapshot_->playing;
  if (audible == audible_) return;
  audible_ = audible;
  if (due_) return;
  if (!audible) {
    delay_.cancel();
    return;
  }
  std::weak_ptr<QueuePrefetchCoordinator> weak = weak_from_this();
  delay_ = async::Timer::oneShot(kAudibleDelay, [weak] {
    auto self = weak.lock();
    if (!self || self->disposed_) return;
    self->due_ = true;
    self->fetchSuccessor();
  });
}

void QueuePrefetchCoordinator::cancelFetch() {
  if (fetch_) fetch_->cancel();
  fetch_.reset();
}

void QueuePrefetchCoordinator::fetchSuccessor() {
  if (disposed_ || paused_ || fetch_ || !successor_) return;
  const PlayerTrack& track = *successor_;
  if (track.live || track.id.empty() || !cache::TrackCacheManager::canCache(track.id)) return;
  if (parts_.cache->has(track.id) || parts_.transfers->isTransferActive(track.id)) return;
  auto cancellation = std::make_shared<cache::EncryptedFetchCancellation>();
  fetch_ = cancellation;
  fetchEnded_ = async::Promise<void>();
  // Track and quality are handed over by value: successor_ may be replaced while the fetch runs,
  // and setStreamQuality() reaches only later fetches.
  auto running = runFetch(track, cancellation, parts_.quality, fetchEnded_);
  const auto logger = parts_.logger;
  running.onComplete([logger](const async::Future<void>& done) {
    if (done.hasError()) logger.warn(kLogTag, "queue prefetch failed", done.errorPtr());
  });
}

async::Future<void> QueuePrefetchCoordinator::runFetch(PlayerTrack track,
                                                       std::shared_ptr<cache::EncryptedFetchCancellation> cancellation,
                                                       AudioQuality quality, async::Promise<void> ended) {
  std::weak_ptr<QueuePrefetchCoordinator> weak = weak_from_this();
  auto downloader = parts_.downloader;
  auto fetching = async::attempt([&] { return downloader->fetch(track.id, {}, cancellation, quality); });
  auto fetched = co_await fetching;
  auto self = weak.lock();
  // A cancelled fetch of b can end after the fetch of c has begun. Comparing the cancellation
  // keeps the late end of b from clearing c's fetch_ or setting failed_.
  if (self && !self->disposed_ && self->fetch_ == cancellation) {
    self->fetch_.reset();
    if (fetched.failed() && !cancellation->isCancellationRequested()) {
      self->failed_ = true;
      self->parts_.logger.warn(kLogTag, "queue prefetch of " + track.id + " failed", fetched.error());
    }
  }
  // Completed even when the coordinator is gone or has moved on, since a caller of pause() may be
  // waiting for it.
  ended.complete();
}

void QueuePrefetchCoordinator::notifyConnectivityRestored() {
  if (disposed_ || !due_ || !failed_) return;
  // While paused, the call below starts nothing, but due_ stays set and resume() fetches instead.
  failed_ = false;
  fetchSuccessor();
}

async::Future<void> QueuePrefetchCoordinator::pause() {
  paused_ = true;
  if (!fetch_) return async::Future<void>::value();
  auto ending = fetchEnded_.future();
  cancelFetch();
  return ending;
}

void QueuePrefetchCoordinator::resume() {
  if (!paused_) return;
  paused_ = false;
  if (due_ && !disposed_) fetchSuccessor();
}

void QueuePrefetchCoordinator::dispose() {
  if (disposed_) return;
  disposed_ = true;
  delay_.cancel();
  projectionSubscription_.cancel();
  snapshots_.cancel();
  cancelFetch();
}

}  // namespace yosk::player::prefetch
