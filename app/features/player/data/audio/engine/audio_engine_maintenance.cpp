// Recovery, stop-and-release, admission, output route faults, dispose and
// qualification of the audio engine.
#include <string>
#include <utility>

#include "core/async/attempt.h"
#include "core/utils/errors.h"
#include "features/player/data/audio/engine/audio_engine.h"

namespace yosk::player {

async::Future<std::optional<PlaybackIncidentOutcome>> AudioEngine::recover(const EngineTrackFailure& failure) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  using Result = std::optional<PlaybackIncidentOutcome>;
  auto none = [] { return async::Future<Result>::value(Result{}); };
  // A failure is acted on only if it carries source evidence, that evidence has the same selection
  // epoch, and track and source generation match what is loaded now. A late failure from a source
  // already replaced therefore gets an empty result and disturbs nothing.
  if (disposed_ || !admissionOpen_ || !failure.sourceFailure) return none();
  const auto& sourceFailure = *failure.sourceFailure;
  if (sourceFailure.selectionEpoch != failure.selectionEpoch) return none();
  if (!currentLease_ || !currentTrack_ || failure.trackId != currentTrack_->id) return none();
  if (!currentLease_->binding() || currentLease_->binding()->sourceGeneration() != sourceFailure.sourceGeneration)
    return none();
  // Epoch 7, track "abc" and generation 3 give "7:abc:3". The entry stays after the recovery ends,
  // so a repeated report of the same failure receives the first outcome instead of a second
  // attempt.
  auto key = std::to_string(sourceFailure.selectionEpoch) + ":" + failure.trackId + ":" +
             std::to_string(sourceFailure.sourceGeneration);
  if (auto it = recoveries_.find(key); it != recoveries_.end()) return it->second;
  auto running = runRecovery(failure, sourceFailure, currentLease_);
  recoveries_.emplace(key, running);
  return running;
}

// Stops the decks, releases the failed source, reloads the track and plays it. Each await can let
// a user action in, so stillCurrent is asked again before each further step. Failures of these
// steps end up in the disposition, not as exceptions.
async::Future<std::optional<PlaybackIncidentOutcome>> AudioEngine::runRecovery(
    EngineTrackFailure failure, AudioSourceFailure sourceFailure, std::shared_ptr<PreparedSourceLease> failedLease) {
  auto self = shared_from_this();
  // The epoch is only read, not raised. If it was 5 and a pause, load or crossfade makes it 6,
  // this recovery is superseded.
  const auto epoch = actionEpoch_;
  const auto track = *currentTrack_;
  // Captures locals of this coroutine by reference, so it must not be handed to anything that
  // outlives it. The track is a copy because currentTrack_ can be replaced or reset during an
  // await.
  auto stillCurrent = [this, epoch, &track, &sourceFailure] {
    return !disposed_ && admissionOpen_ && actionEpoch_ == epoch && currentTrack_ && currentTrack_->id == track.id &&
           sourceFailure.selectionEpoch == selectionEpoch_;
  };
  const auto sourceType = failedLease->binding()->sourceType();
  std::shared_ptr<PreparedSourceLease> replacement;
  std::exception_ptr error;
  auto disposition = PlaybackIncidentDisposition::superseded;

  auto stopping = async::attempt(coordinator_->stop());
  auto stopped = co_await stopping;
  // A load may have installed another lease during the stop; that one must stay.
  if (currentLease_ == failedLease) currentLease_ = nullptr;
  disposeQuietly(failedLease);
  if (stopped.failed()) {
    error = stopped.error();
  } else if (!stillCurrent()) {
    disposition = PlaybackIncidentDisposition::superseded;
  } else if (sourceType == PlaybackSourceType::direct) {
    // A direct source is not reloaded. By now its deck has been stopped and its lease released.
    disposition = PlaybackIncidentDisposition::notEligible;
  } else {
    // A cache hit means the cached file is suspect, so it is removed and the reload also bypasses
    // the cache. If the removal fails, no reload is tried.
    if (sourceType == PlaybackSourceType::cacheHit && with_.removeCachedTrack) {
      auto removing = async::attempt([&] { return with_.removeCachedTrack(track.id); });
      auto removed = co_await removing;
      if (removed.failed()) error = removed.error();
    }
    if (!error && stillCurrent()) {
      auto reloading = async::attempt(trackedLoad([self, track, sourceFailure, epoch, sourceType] {
        // The 0 is replaced by loadSteps; the epoch is what makes the reload give way to a later
        // user action.
        return self->loadSteps(track, sourceFailure.selectionEpoch, LoadScope{0, epoch},
                               sourceType == PlaybackSourceType::cacheHit);
      }));
      auto reloaded = co_await reloading;
      // Remembers which lease the reload installed, so the error path can tell it from one that a
      // later load brings.
      if (currentLease_ && currentLease_ != failedLease) replacement = currentLease_;
      if (reloaded.failed()) error = reloaded.error();
    }
    // A stale reload returns without an error, so success alone does not prove the track is
    // installed.
    if (!error && stillCurrent()) {
      auto playing = async::attempt(coordinator_->play());
      auto played = co_await playing;
      if (played.failed()) error = played.error();
      else disposition = PlaybackIncidentDisposition::recovered;
    } else if (!error) {
      disposition = PlaybackIncidentDisposition::superseded;
    }
  }

  if (error) {
    // The reload worked but play failed. The new source is stopped and released only while it is
    // still the current one, which is checked again after the await.
    if (replacement && currentLease_ == replacement) {
      auto discarding = async::attempt(coordinator_->stop());
      auto discarded = co_await discarding;
      if (discarded.failed())
        with_.logger.warn(kLogTag, "replacement deck cleanup failed", logging::LoggedError(discarded.error()));
      if (currentLease_ == replacement) currentLease_ = nullptr;
      disposeQuietly(replacement);
    }
    // Exhausted means the attempt failed with nothing else having changed; if the user moved on
    // meanwhile, the failure no longer matters.
    disposition = stillCurrent() ? PlaybackIncidentDisposition::exhausted : PlaybackIncidentDisposition::superseded;
  }

  PlaybackIncidentOutcome outcome{sourceFailure, disposition, failure.deck};
  emitPlaybackIncident(with_.logger, outcome, incidents_);
  co_return outcome;
}

AudioEngineReleaseSnapshot AudioEngine::releaseSnapshot() const {
  // The first flag says no load is in flight. The second needs both no pending cleanup and no
  // lease still held.
  return AudioEngineReleaseSnapshot{loadsInFlight_.count == 0, pendingCleanups_.count == 0 && !currentLease_};
}

async::Future<AudioEngineReleaseSnapshot> AudioEngine::stopAndReleaseAudio() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // Callers that arrive during a release share its result.
  if (releaseInFlight_) return *releaseInFlight_;
  // After a fault the release belongs to releaseAfterOutputFault. Wait for it and take the
  // snapshot afterwards, so it shows what is left.
  if (outputFaulted_) {
    auto self = shared_from_this();
    return [](std::shared_ptr<AudioEngine> self) -> async::Future<AudioEngineReleaseSnapshot> {
      auto releasing = self->releaseAfterOutputFault();
      co_await releasing;
      co_return self->releaseSnapshot();
    }(self);
  }
  if (disposed_) return async::Future<AudioEngineReleaseSnapshot>::value(releaseSnapshot());
  // These steps come before the first await, so loads already running find themselves stale and
  // release their own leases. Admission stays closed until reopenAudioAdmission.
  admissionOpen_ = false;
  ++loadGeneration_;
  ++actionEpoch_;
  intent_ = PlaybackIntent::paused;
  coordinator_->applyIntent(PlaybackIntent::paused);
  cancelPreparations();
  auto running = releaseAll();
  releaseInFlight_ = running;
  running.onComplete([weak = weak_from_this(), running](const async::Future<AudioEngineReleaseSnapshot>&) {
    auto self = weak.lock();
    // Only the release that is still stored may clear the field; the comparison keeps an older
    // callback from erasing a newer one.
    if (self && self->releaseInFlight_ && self->releaseInFlight_->isSameAs(running)) self->releaseInFlight_.reset();
  });
  return running;
}

// Stops the decks twice. An install that was already under way can still put a source on a deck
// after the first stop, so the second comes once loads and turns have ended.
async::Future<AudioEngineReleaseSnapshot> AudioEngine::releaseAll() {
  auto self = shared_from_this();
  auto first = coordinator_->stopAndReleaseForReuse();
  co_await first;
  auto loads = loadsInFlight_.untilZero();
  co_await loads;
  // Promotions from commitCrossfadeTransition are not counted as loads, so the install chain has
  // to be awaited as well.
  auto chain = async::attempt(installChain_);
  co_await chain;
  auto second = coordinator_->stopAndReleaseForReuse();
  co_await second;
  auto taken = std::exchange(currentLease_, nullptr);
  currentTrack_.reset();
  currentTrackIsLive_ = false;
  intent_ = PlaybackIntent::paused;
  // Forgets finished recoveries, so their stored outcomes do not answer failures that come after
  // admission reopens.
  recoveries_.clear();
  disposeQuietly(taken);
  // Wait after disposeQuietly, which adds the last lease to the count. Waiting earlier would miss
  // it.
  auto cleanups = pendingCleanups_.untilZero();
  co_await cleanups;
  publishTransport();
  co_return releaseSnapshot();
}

void AudioEngine::reopenAudioAdmission() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // A fault or dispose is final for this engine: reopening then does nothing.
  if (!disposed_ && !outputFaulted_) admissionOpen_ = true;
}

void AudioEngine::onRouteFault() {
  if (disposed_ || outputFaulted_) return;
  // Set first, so a second fault returns early and a late play intent becomes paused.
  outputFaulted_ = true;
  admissionOpen_ = false;
  ++loadGeneration_;
  ++actionEpoch_;
  intent_ = PlaybackIntent::paused;
  currentTrackIsLive_ = false;
  cancelPreparations();
  if (!routeFaults_.isClosed()) routeFaults_.add(playback_host::WindowsRouteFault{});
  publishTransport();
  // Not awaited, because listeners have been told already; the release logs its own failure.
  releaseAfterOutputFault().ignore();
}

// The stored future is never reset, so the fault handler and any stopAndReleaseAudio calls share
// one release. A failure is logged, not raised. If the stop itself fails, a held lease stays in
// currentLease_ and the snapshot's second flag is false.
async::Future<void> AudioEngine::releaseAfterOutputFault() {
  if (outputFaultRelease_) return *outputFaultRelease_;
  auto release = [](std::shared_ptr<AudioEngine> self) -> async::Future<void> {
    auto releasing = async::attempt([self]() -> async::Future<void> {
      auto stopping = self->coordinator_->stopForOutputLoss();
      co_await stopping;
      auto loads = self->loadsInFlight_.untilZero();
      co_await loads;
      auto chain = async::attempt(self->installChain_);
      co_await chain;
      auto taken = std::exchange(self->currentLease_, nullptr);
      self->currentTrack_.reset();
      self->recoveries_.clear();
      self->disposeQuietly(taken);
      auto cleanups = self->pendingCleanups_.untilZero();
      co_await cleanups;
    });
    auto released = co_await releasing;
    if (released.failed())
      self->with_.logger.warn(kRouteLogTag, "releasing output-lost Device decks failed",
                              logging::LoggedError(released.error()));
  }(shared_from_this());
  outputFaultRelease_ = release;
  return release;
}

async::Future<void> AudioEngine::dispose() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (!disposed_) {
    // Set at once, so new requests are refused while the teardown is still waiting. Repeated calls
    // share one run through disposeResult_.
    disposed_ = true;
    ++actionEpoch_;
  }
  auto self = shared_from_this();
  return disposeResult_.run([self] { return self->disposeOnce(); });
}

async::Future<void> AudioEngine::disposeOnce() {
  auto self = shared_from_this();
  // Cancelled first, so a route fault during the teardown does not start a second release beside
  // this one.
  routeFaultSubscription_.cancel();
  ++loadGeneration_;
  cancelPreparations();
  auto teardown = coordinator_->beginTeardown();
  co_await teardown;
  completionSubscription_.cancel();
  reportSubscription_.cancel();
  if (with_.closeAudioClient) {
    auto closing = async::attempt([&] { return with_.closeAudioClient(); });
    auto closed = co_await closing;
    if (closed.failed()) with_.logger.warn(kLogTag, "closing the audio client failed", logging::LoggedError(closed.error()));
  }
  auto loads = loadsInFlight_.untilZero();
  co_await loads;
  auto chain = async::attempt(installChain_);
  co_await chain;
  // The outcome is kept and raised at the very end, so a deck that fails to dispose does not stop
  // the lease, the streams and the route from being released.
  auto disposing = async::attempt(coordinator_->dispose());
  auto disposedDecks = co_await disposing;
  incidents_.close();
  // The lease goes after the decks, which may read from its source until they are disposed of.
  auto taken = std::exchange(currentLease_, nullptr);
  disposeQuietly(taken);
  auto cleanups = pendingCleanups_.untilZero();
  co_await cleanups;
  routeFaults_.close();
  // The route comes last because the decks play on it.
  if (with_.route) {
    auto routeGone = with_.route->dispose();
    co_await routeGone;
  }
  disposedDecks.rethrowIfFailed();
}

async::Future<void> AudioEngine::qualifyRoutedOutput() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (!with_.route) throw StateError("a routed output qualification requires a route adapter");
  // Needs an engine with nothing loaded and a paused intent, since the test asset is put on both
  // decks.
  if (disposed_ || currentLease_ || intent_ != PlaybackIntent::paused)
    throw StateError("only a newly paused audio engine can be qualified");
  auto self = shared_from_this();
  auto qualifying = coordinator_->qualifyRoutedDecks(quenza::AudioSource::asset(kSmokeAsset));
  co_await qualifying;
  // A run without an error is not enough; the route itself must confirm both decks.
  if (!with_.route->crossfadeQualified())
    throw StateError("selected and standby routes were not independently acknowledged");
}

}  // namespace yosk::player
