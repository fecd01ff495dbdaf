/*
 * Turns player requests into work on a crossfade coordinator and keeps the lease of the source now
 * playing. A load prepares a source, waits for its install turn, puts the source on the selected
 * deck and only then swaps currentLease_; a crossfade promotes the standby deck through the same
 * chain of turns. Steps that wait check the counters again afterwards, since a newer request can
 * run during any co_await. Replaced leases go through disposeQuietly, which counts their cleanup
 * so that a release can wait for it. Deck reports flow back through the coordinator's streams, and
 * publishTransport turns them into media session state.
 */
#include "features/player/data/audio/engine/audio_engine.h"

#include <algorithm>
#include <utility>

#include "core/async/attempt.h"
#include "core/utils/errors.h"
#include "features/player/data/audio/resolution/failure_explanation.h"

namespace yosk::player {

namespace {

// Rethrowing is how the type held by an exception_ptr is found. The pointer must not be null, so
// call this only with the error of a failed outcome.
bool isPreparationCancelled(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const PreparationCancelledException&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Ends an install turn however the step that took it ends.
struct TurnEnd {
  async::Promise<void> turn;
  ~TurnEnd() {
    // Runs on each way out of the coroutine: normal end, early co_return or exception. A turn that
    // stayed open would block each later install and any release that awaits installChain_.
    if (!turn.isCompleted()) turn.complete();
  }
};

MediaProcessingState mediaStateOf(DeckProcessingPhase phase) {
  switch (phase) {
    case DeckProcessingPhase::idle: return MediaProcessingState::idle;
    case DeckProcessingPhase::loading: return MediaProcessingState::loading;
    case DeckProcessingPhase::buffering: return MediaProcessingState::buffering;
    case DeckProcessingPhase::ready: return MediaProcessingState::ready;
    case DeckProcessingPhase::completed: return MediaProcessingState::completed;
  }
  // Reached only when the value matches no enumerator; it is reported as idle.
  return MediaProcessingState::idle;
}

EnginePlaybackSnapshot snapshotOf(const SelectedDeckReport& report) {
  EnginePlaybackSnapshot s;
  s.trackId = report.identity.id;
  s.selectionEpoch = report.identity.selectionEpoch;
  switch (report.state.phase) {
    case DeckProcessingPhase::loading: s.processingState = PlaybackProcessingState::loading; break;
    case DeckProcessingPhase::buffering: s.processingState = PlaybackProcessingState::buffering; break;
    case DeckProcessingPhase::ready: s.processingState = PlaybackProcessingState::ready; break;
    // A finished deck counts as idle here. The end of a track is told separately, by
    // completionStream.
    case DeckProcessingPhase::idle:
    case DeckProcessingPhase::completed: s.processingState = PlaybackProcessingState::idle; break;
  }
  // Playing needs both the deck's flag and the ready phase: a deck told to play that is still
  // buffering reports playing as false.
  s.playing = report.state.playing && report.state.phase == DeckProcessingPhase::ready;
  if (report.identity.binding) s.sourceGeneration = report.identity.binding->sourceGeneration();
  return s;
}

}  // namespace

// Going from 2 to 1 returns early; going from 1 to 0 wakes the waiters. The promise is moved out
// and reset before it completes, so a waiter that calls untilZero again from there gets a fresh
// promise, not the spent one.
void AudioEngine::TrackedCount::leave() {
  if (--count > 0) return;
  if (idle) {
    auto fired = std::move(*idle);
    idle.reset();
    fired.complete();
  }
}

// Waiters share one promise until the count next reaches zero. With a count of zero the future is
// already complete, so nobody waits for a leave() that will not come.
async::Future<void> AudioEngine::TrackedCount::untilZero() {
  if (count == 0) return async::Future<void>::value();
  if (!idle) idle.emplace();
  return idle->future();
}

// Creation takes two steps because init() needs weak_from_this(), which is still empty while the
// constructor runs.
std::shared_ptr<AudioEngine> AudioEngine::create(AudioEngineCollaborators with) {
  auto engine = std::shared_ptr<AudioEngine>(new AudioEngine(std::move(with)));
  engine->init();
  return engine;
}

AudioEngine::AudioEngine(AudioEngineCollaborators with) : with_(std::move(with)) {}

AudioEngine::~AudioEngine() = default;

void AudioEngine::init() {
  // The callbacks below hold the engine weakly. The engine owns the coordinator and the
  // subscriptions, so a strong pointer in them would form a cycle and keep it alive.
  std::weak_ptr<AudioEngine> weak = weak_from_this();
  coordinator_ = CrossfadePlaybackCoordinator::create(
      with_.selectedDeck, with_.standbyDeckFactory, with_.crossfadeEnabled, with_.route != nullptr, with_.gainLookup,
      [weak](const PlayerTrack& track, std::int64_t, std::shared_ptr<PreparationCancellation> token)
          -> async::Future<std::shared_ptr<PreparedSourceLease>> {
        auto self = weak.lock();
        if (!self) return async::Future<std::shared_ptr<PreparedSourceLease>>::error(StateError("engine gone"));
        // Standby tokens share one set with those of active loads, so cancelPreparations reaches
        // both. The token leaves the set when the preparation ends, whether it succeeded or
        // failed.
        self->activePreparations_.insert(token);
        auto preparing = async::futureOf([&] {
          return self->with_.prepareSource(track, token, PreparedSourcePurpose::standby, mediaItemOf(track), false);
        });
        preparing.onComplete([weak, token](const auto&) {
          if (auto engine = weak.lock()) engine->activePreparations_.erase(token);
        });
        return preparing;
      },
      with_.readiness, with_.queueProjections, with_.logger);
  completionSubscription_ = coordinator_->completionStream().listen([weak](const SelectedDeckIdentity& identity) {
    if (auto self = weak.lock()) self->onCompleted(identity);
  });
  reportSubscription_ = coordinator_->reportStream().listen([weak](const SelectedDeckReport& report) {
    if (auto self = weak.lock()) {
      // Store the report first: publishTransport reads the deck phase from lastReport_.
      self->lastReport_ = report;
      self->publishTransport();
    }
  });
  if (with_.route) {
    routeFaultSubscription_ = with_.route->faults().listen([weak](const playback_host::WindowsRouteFault&) {
      if (auto self = weak.lock()) self->onRouteFault();
    });
  }
}

MediaItem AudioEngine::mediaItemOf(const PlayerTrack& track) {
  MediaItem item;
  item.id = track.id;
  item.title = track.title;
  item.album = track.playlistName;
  item.artist = track.artist;
  return item;
}

// --- streams ---

async::Stream<Micros> AudioEngine::positionStream() { return coordinator_->positionStream(); }
async::Stream<std::optional<Micros>> AudioEngine::durationStream() { return coordinator_->durationStream(); }
async::Stream<EnginePlaybackSnapshot> AudioEngine::snapshotStream() {
  return coordinator_->reportStream().map([](const SelectedDeckReport& r) { return snapshotOf(r); });
}
async::Stream<EngineTrackCompletion> AudioEngine::completionStream() {
  return coordinator_->completionStream().map([](const SelectedDeckIdentity& identity) {
    return EngineTrackCompletion{identity.id, identity.selectionEpoch,
                                 identity.binding ? std::optional<std::int64_t>(identity.binding->sourceGeneration())
                                                  : std::nullopt};
  });
}
async::Stream<EngineTrackFailure> AudioEngine::failureStream() {
  return coordinator_->failureStream().map([](const SelectedDeckFailure& f) { return engineTrackFailureOf(f); });
}
async::Stream<PlayerMediaAction> AudioEngine::mediaActionStream() {
  return with_.mediaSession ? with_.mediaSession->actions() : noMediaActions_.stream();
}
async::Stream<CrossfadeTransitionDue> AudioEngine::transitionDueStream() { return coordinator_->transitionDueStream(); }
async::Stream<PlaybackIncidentOutcome> AudioEngine::incidentOutcomeStream() { return incidents_.stream(); }
async::Stream<playback_host::WindowsRouteFault> AudioEngine::outputRouteFaultStream() { return routeFaults_.stream(); }

// --- playing ---

bool AudioEngine::stale(const LoadScope& scope) const {
  // Example: load A takes generation 1 and load B generation 2, so A finds 2 != 1 when it resumes
  // and gives up. A recovery reload also compares actionEpoch_: started at epoch 5, it is stale
  // once a pause makes it 6. That same pause leaves an ordinary load valid.
  return !admissionOpen_ || loadGeneration_ != scope.generation ||
         (scope.recoveryEpoch && actionEpoch_ != *scope.recoveryEpoch);
}

void AudioEngine::cancelPreparations() {
  // The set is emptied before any token is cancelled, since a cancelled preparation may finish and
  // erase its token from activePreparations_ during the loop.
  auto tokens = std::move(activePreparations_);
  activePreparations_.clear();
  for (const auto& token : tokens) token->cancel();
}

// Counts the work as a load in flight from before it starts until it ends. The failure is caught
// first and raised last, so leave() runs on both outcomes; a missed leave() would show loading for
// good and stall every untilZero wait.
async::Future<void> AudioEngine::trackedLoad(std::function<async::Future<void>()> work) {
  auto self = shared_from_this();
  loadsInFlight_.enter();
  publishTransport();
  auto running = async::attempt(std::move(work));
  auto outcome = co_await running;
  loadsInFlight_.leave();
  publishTransport();
  outcome.rethrowIfFailed();
}

// Each caller gets the future of the turn before it and leaves its own at the end of the chain.
// Three calls in a row give: the first waits for the old chain, the second for the first, the
// third for the second. Nothing suspends between reading and replacing installChain_, so call
// order is turn order. The caller must complete the promise on every path.
std::pair<async::Future<void>, async::Promise<void>> AudioEngine::takeInstallTurn() {
  async::Promise<void> turn;
  auto previous = installChain_;
  installChain_ = turn.future();
  return {previous, turn};
}

async::Future<void> AudioEngine::load(const PlayerTrack& track, std::int64_t selectionEpoch) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (disposed_ || !admissionOpen_) return async::Future<void>::value();
  // Makes a recovery that is under way stale, so it cannot reload the earlier track over this one.
  ++actionEpoch_;
  currentTrackIsLive_ = track.live;
  // Track and epoch are set before the source is ready, while currentLease_ still belongs to the
  // previous track. The lease follows only when the install succeeds.
  currentTrack_ = track;
  selectionEpoch_ = selectionEpoch;
  auto self = shared_from_this();
  return trackedLoad(
      [self, track, selectionEpoch] { return self->loadSteps(track, selectionEpoch, LoadScope{}, false); });
}

async::Future<void> AudioEngine::loadSteps(PlayerTrack track, std::int64_t selectionEpoch, LoadScope scope,
                                           bool bypassCache) {
  auto self = shared_from_this();
  // The newest generation wins, so from here on each older load or transition is stale. The
  // generation passed in with the scope is just a placeholder.
  scope.generation = ++loadGeneration_;
  auto item = mediaItemOf(track);
  cancelPreparations();
  auto token = std::make_shared<PreparationCancellation>();
  activePreparations_.insert(token);

  auto preparing = async::attempt(
      [&] { return with_.prepareSource(track, token, PreparedSourcePurpose::active, item, bypassCache); });
  auto prepared = co_await preparing;
  activePreparations_.erase(token);
  if (prepared.failed()) {
    // A cancelled preparation was replaced or shut down on purpose, so the load ends without an
    // error.
    if (isPreparationCancelled(prepared.error())) co_return;
    if (!stale(scope)) {
      // The new track cannot play, so the previous one must not sound on under its name. The lease
      // is taken out of currentLease_ before the await so that no other step releases it too, and
      // it is disposed of only after the stop. A failed stop is logged, leaving the preparation
      // error as the one the caller sees.
      auto previous = std::exchange(currentLease_, nullptr);
      if (previous) {
        auto stopping = async::attempt(coordinator_->stop());
        auto stopped = co_await stopping;
        if (stopped.failed()) with_.logger.warn(kLogTag, "stopping the decks failed", logging::LoggedError(stopped.error()));
        disposeQuietly(previous);
      }
    }
    prepared.rethrowIfFailed();
  }
  auto lease = prepared.value();
  // The source arrived too late. No field holds this lease yet, so it has to be released here.
  if (stale(scope)) {
    disposeQuietly(lease);
    co_return;
  }

  auto [previousTurn, turn] = takeInstallTurn();
  TurnEnd turnEnd{turn};
  // The attempt absorbs a failure of the previous turn, which must not prevent this one. Staleness
  // is checked again after it, because the wait may be long.
  auto waiting = async::attempt(previousTurn);
  co_await waiting;
  if (stale(scope)) {
    disposeQuietly(lease);
    co_return;
  }

  // The identity goes in before the source, so the new source is not installed under the previous
  // track's id and epoch.
  coordinator_->adoptSelectedIdentity(track.id, selectionEpoch, lease->binding());
  if (with_.mediaSession) with_.mediaSession->setNowPlaying(item);
  auto old = currentLease_;

  auto installing = async::attempt(coordinator_->installSelected(lease->source()));
  auto installed = co_await installing;
  if (installed.failed()) {
    disposeQuietly(lease);
    // Read currentLease_ again instead of using old: a recovery may have taken that lease during
    // the install. After a failed install neither the new nor the previous source is kept.
    auto taken = std::exchange(currentLease_, nullptr);
    if (taken) disposeQuietly(taken);
    std::optional<AudioSourceFailure> evidence;
    // The source's own record of what went wrong is passed on with the deck's error, so
    // explainFailure can use both.
    if (lease->binding()) evidence = lease->binding()->snapshot(selectionEpoch);
    std::rethrow_exception(explainFailure(installed.error(), lease->source().get(), evidence));
  }
  // The deck now holds a source nobody wants, so it is stopped before the lease goes. This turn is
  // still open, so newer installs and promotions are waiting and the stop cannot hit their source.
  // currentLease_ stays as it is for the step that replaced this load.
  if (stale(scope)) {
    auto stopping = async::attempt(coordinator_->stop());
    auto stopped = co_await stopping;
    disposeQuietly(lease);
    stopped.rethrowIfFailed();
    co_return;
  }
  currentLease_ = lease;
  currentTrack_ = track;
  selectionEpoch_ = selectionEpoch;
  // Ties the lease to its load. onCompleted releases the lease only while this equals
  // loadGeneration_.
  leaseGeneration_ = scope.generation;
  if (old && old != lease) disposeQuietly(old);
}

async::Future<void> AudioEngine::play() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (disposed_ || !admissionOpen_) co_return;
  auto self = shared_from_this();
  // Lease and epoch are copied before the await, so the evidence describes the track that was
  // asked to play even if another replaces it meanwhile.
  auto lease = currentLease_;
  auto epoch = selectionEpoch_;
  auto starting = async::attempt(coordinator_->play());
  auto started = co_await starting;
  if (started.failed()) {
    std::optional<AudioSourceFailure> evidence;
    if (lease && lease->binding()) evidence = lease->binding()->snapshot(epoch);
    std::rethrow_exception(explainFailure(started.error(), lease ? lease->source().get() : nullptr, evidence));
  }
}

async::Future<void> AudioEngine::pause() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // Admission is not checked here, unlike in play and seek, so a pause still reaches the
  // coordinator while admission is closed.
  if (disposed_) return async::Future<void>::value();
  // Marks a running recovery as superseded, so it does not start the sound again after the user
  // paused.
  ++actionEpoch_;
  return coordinator_->pause();
}

async::Future<void> AudioEngine::seek(Micros position) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (disposed_ || !admissionOpen_) return async::Future<void>::value();
  return coordinator_->seek(position);
}

async::Future<void> AudioEngine::setVolume(double volume) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (disposed_ || !admissionOpen_) return async::Future<void>::value();
  // Out-of-range values are pulled to the nearest end: 1.3 becomes 1.0 and -0.2 becomes 0.0.
  return coordinator_->setMasterVolume(std::clamp(volume, 0.0, 1.0));
}

double AudioEngine::volume() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  return coordinator_->masterVolume();
}

async::Future<void> AudioEngine::applyCrossfadeEnabled(bool enabled) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (disposed_ || !admissionOpen_) return async::Future<void>::value();
  return coordinator_->applyCrossfadeEnabled(enabled);
}

void AudioEngine::applyIntent(PlaybackIntent intent) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (disposed_) return;
  // After an output fault a request to play is stored as paused. This comes before the comparison,
  // so repeated play requests then change nothing.
  if (outputFaulted_) intent = PlaybackIntent::paused;
  if (intent == intent_) return;
  intent_ = intent;
  coordinator_->applyIntent(intent);
  publishTransport();
}

// --- transitions ---

async::Future<bool> AudioEngine::crossfadeToSelection(const PlayerTrack& track, std::int64_t queueGeneration,
                                                      std::int64_t selectionEpoch) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (disposed_ || !admissionOpen_) co_return false;
  auto self = shared_from_this();
  ++actionEpoch_;
  auto generation = ++loadGeneration_;
  // Must come before prepareSelection, or it would cancel the preparation this call is about to
  // start.
  cancelPreparations();
  currentTrackIsLive_ = track.live;
  // trackedLoad carries no value, so the work reports through this shared flag. It stays false on
  // each early exit.
  auto result = std::make_shared<bool>(false);
  auto running = trackedLoad([self, track, queueGeneration, selectionEpoch, generation, result]() -> async::Future<void> {
    // Preparation happens outside the install chain; the turn is taken only once the standby is
    // ready, so a slow source does not hold up other installs.
    auto preparing = self->coordinator_->prepareSelection(track, queueGeneration);
    auto request = co_await preparing;
    if (!request || !self->admissionOpen_ || self->loadGeneration_ != generation) co_return;
    auto promoting = self->promoteInTurn(
        track,
        [self, id = track.id, selectionEpoch, number = *request] {
          return self->coordinator_->promoteSelection(id, selectionEpoch, number);
        },
        generation);
    *result = co_await promoting;
  });
  co_await running;
  co_return *result;
}

async::Future<bool> AudioEngine::commitCrossfadeTransition(const CrossfadeTransitionDue& announcement,
                                                           std::int64_t selectionEpoch, const PlayerTrack& successor) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // The successor must be the track that was announced; any other gets false and the decks stay
  // untouched.
  if (disposed_ || !admissionOpen_ || successor.id != announcement.successorId) return async::Future<bool>::value(false);
  ++actionEpoch_;
  auto generation = ++loadGeneration_;
  auto self = shared_from_this();
  return promoteInTurn(
      successor, [self, announcement, selectionEpoch] { return self->coordinator_->promote(announcement, selectionEpoch); },
      generation);
}

async::Future<bool> AudioEngine::promoteInTurn(
    const PlayerTrack& track, std::function<async::Future<std::optional<PromotedStandby>>()> promote,
    std::int64_t generation) {
  auto self = shared_from_this();
  // The coroutine outlives the call at its first suspension, when the caller's reference may be
  // gone, so it works on a copy.
  auto trackCopy = track;
  auto [previousTurn, turn] = takeInstallTurn();
  TurnEnd turnEnd{turn};
  auto waiting = async::attempt(previousTurn);
  co_await waiting;
  // Example: this promotion holds generation 4, and a load raises it to 5 while it waits. It
  // returns false before promote() touches a deck.
  if (!admissionOpen_ || loadGeneration_ != generation) co_return false;
  auto promoting = promote();
  auto promoted = co_await promoting;
  if (!promoted || !admissionOpen_ || loadGeneration_ != generation) co_return false;
  adoptPromotion(trackCopy, std::move(*promoted), generation);
  co_return true;
}

// Has no suspension point, so lease, track, epoch and generation change together and no other step
// on the loop sees a mix.
void AudioEngine::adoptPromotion(const PlayerTrack& track, PromotedStandby promoted, std::int64_t generation) {
  if (with_.mediaSession) with_.mediaSession->setNowPlaying(mediaItemOf(track));
  auto old = std::exchange(currentLease_, promoted.lease);
  currentTrack_ = track;
  // The coordinator's identity, not the last report: that can still be the outgoing deck's.
  if (const auto& identity = coordinator_->selectedIdentity(); identity && !identity->id.empty()) {
    selectionEpoch_ = identity->selectionEpoch;
  }
  leaseGeneration_ = generation;
  publishTransport();
  if (old && old != promoted.lease) {
    auto self = shared_from_this();
    // The outgoing deck still reads the old source during the fade, so its lease is released only
    // after fadeDone, even if the fade failed. The lambda takes parameters, not captures, because
    // parameters live in the coroutine frame while captures would go with the temporary lambda.
    // disposeQuietly adds its own count before this cleanup ends, so the total does not touch zero
    // in between.
    trackCleanup([](std::shared_ptr<AudioEngine> self, async::Future<void> fadeDone,
                    std::shared_ptr<PreparedSourceLease> old) -> async::Future<void> {
      auto fading = async::attempt(fadeDone);
      co_await fading;
      self->disposeQuietly(old);
    }(self, promoted.fadeDone, old));
  }
}

// --- leases ---

void AudioEngine::disposeQuietly(const std::shared_ptr<PreparedSourceLease>& lease) {
  if (!lease) return;
  // Logger and track id are copied because the callback may run after the engine is gone.
  auto logger = with_.logger;
  auto trackId = lease->trackId();
  auto disposing = async::futureOf([&] { return lease->dispose(); });
  trackCleanup(disposing);
  disposing.onComplete([logger, trackId](const async::Future<void>& done) {
    if (done.hasError())
      logger.warn(kLogTag, "prepared lease cleanup failed for " + trackId, logging::LoggedError(done.errorPtr()));
  });
}

void AudioEngine::trackCleanup(async::Future<void> cleanup) {
  // Count first: a cleanup that is already complete may call back at once, and leave() must not
  // run before its enter().
  pendingCleanups_.enter();
  auto weak = weak_from_this();
  cleanup.onComplete([weak](const async::Future<void>&) {
    if (auto self = weak.lock()) self->pendingCleanups_.leave();
  });
}

void AudioEngine::onCompleted(const SelectedDeckIdentity&) {
  // Ignored while a newer load or transition is under way, for example loadGeneration_ 3 against
  // leaseGeneration_ 2: that step deals with the old lease itself. Otherwise the track has played
  // out and its source can go.
  if (loadGeneration_ != leaseGeneration_) return;
  auto taken = std::exchange(currentLease_, nullptr);
  disposeQuietly(taken);
}

void AudioEngine::publishTransport() {
  if (!with_.mediaSession) return;
  auto phase = lastReport_ ? lastReport_->state.phase : DeckProcessingPhase::idle;
  // A load in flight outranks the deck phase, which may still be the previous track's ready.
  // Before the first report the phase counts as idle.
  auto state = loadsInFlight_.count >= 1 ? MediaProcessingState::loading : mediaStateOf(phase);
  with_.mediaSession->publishTransport(coordinator_->bufferedPosition(), intent_ == PlaybackIntent::playing,
                                       coordinator_->position(), state, !currentTrackIsLive_);
}

}  // namespace yosk::player
