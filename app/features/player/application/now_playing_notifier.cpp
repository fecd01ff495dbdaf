/*
 * Turns commands and engine events into one published NowPlaying state and into calls on the
 * playback engine. A command changes the intent or the selection first, publishes, and then starts
 * the engine through startSelected or a crossfade; the engine answers through the streams bound in
 * bindEngine, whose handlers move the state on. Selections and reloads draw a growing epoch, and
 * asynchronous work carries the epoch it began under, so an answer to an earlier load is dropped.
 * The engine may arrive before or after the first selection. Load failures end in a timed retry, a
 * cached track or a skip.
 */
#include "features/player/application/now_playing_notifier.h"

#include <algorithm>
#include <utility>

#include "core/async/attempt.h"
#include "core/logging/logging_providers.h"
#include "core/network/http/transport_failure.h"
#include "core/network/rpc/connectivity_restored_epoch.h"
#include "core/storage/file_system_error.h"
#include "features/player/application/audio_output_monitor.h"
#include "features/player/application/output_route_recovery.h"
#include "features/player/application/playback_impairment.h"
#include "features/player/application/playback_options_controller.h"
#include "features/player/application/playback_session_controller.h"
#include "features/player/application/playback_source_attribution.h"
#include "features/player/application/volume_controller.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/data/loudness/queue_projection_registry_provider.h"
#include "features/player/data/prefetch/prefetch_providers.h"
#include "features/player/data/queue/queue_providers.h"
#include "features/player/data/repository/player_repository.h"
#include "features/player/domain/player_errors.h"
#include "features/reporting/domain/play_reporter.h"

namespace yosk::player {
namespace {

// The guard error is recognised by this text inside what(), not by a type. It has to match the
// text the engine throws: a guard error that isn't recognised goes on through onLoadFailure as an
// ordinary failure and can cost the track its turn.
constexpr const char* kOutputGuardText = "the Device output requires recovery before playback";

bool isOutputGuardError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const PlaybackSourceFailure& failure) {
    // The guard error may be wrapped several times, so the search follows the inner errors down.
    // The comparison with the error itself ends the recursion for a failure that wraps itself.
    return failure.error() && failure.error() != error && isOutputGuardError(failure.error());
  } catch (const std::exception& e) {
    return std::string(e.what()).find(kOutputGuardText) != std::string::npos;
  } catch (...) {
    return false;
  }
}

// The error a load failure is about: a PlaybackSourceFailure is unwrapped.
std::exception_ptr causeOf(const std::exception_ptr& error, std::optional<AudioSourceFailure>* sourceFailure) {
  try {
    std::rethrow_exception(error);
  } catch (const PlaybackSourceFailure& failure) {
    if (sourceFailure) *sourceFailure = failure.sourceFailure();
    // The cause is preferred and the error is the fallback. Only one layer is taken off, unlike in
    // isOutputGuardError, and the result is null if the failure carries neither.
    return failure.cause() ? failure.cause() : failure.error();
  } catch (...) {
    return error;
  }
}

bool isStall(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const PlaybackStalled&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Full cache storage and file system errors say nothing about the track itself, so onLoadFailure
// stays on the track and tries it again instead of skipping it.
bool isStorageFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const cache::CacheStorageExhaustedException&) {
    return true;
  } catch (const storage::FileSystemError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The prefetchers retry on their own, without being awaited; one whose
// binding has not been built (or could not be) has nothing to retry.
template <class Binding>
void notifyConnectivityRestored(const di::Ref& ref, const di::FutureProvider<std::shared_ptr<Binding>>& provider,
                                const std::optional<logging::ScopedAppLogger>& logger) {
  const auto state = ref.read(provider);
  const auto* binding = state.value();
  if (!binding || !*binding) return;
  // An error of one prefetcher must not keep the other from being told, nor stop
  // onConnectivityRestored before it retries the current track.
  try {
    (*binding)->notifyConnectivityRestored();
  } catch (...) {
    if (logger) logger->warn(prefetch::PrefetchRunway::kLogTag, "prefetch retry failed", std::current_exception());
  }
}

// Builds a prefetcher of the player. A player that cannot have one (no device
// runtime, no cache) plays on without it, with a warning.
template <class Binding>
void startPrefetcher(const di::Ref& ref, const di::FutureProvider<std::shared_ptr<Binding>>& provider,
                     const char* what, const std::optional<logging::ScopedAppLogger>& logger) {
  // Playback doesn't wait for this future; the handler below is the one place where a failed build
  // shows.
  auto building = ref.read(provider.future());
  building.onComplete([what, logger](const async::Future<std::shared_ptr<Binding>>& built) {
    if (built.hasError() && logger) logger->warn(prefetch::PrefetchRunway::kLogTag, std::string(what) + " off", built.errorPtr());
  });
}

}  // namespace

// Attempts 0 to 3 wait 2, 4, 8 and 16 s, and from attempt 4 on the wait stays at 30 s. A negative
// attempt counts as 0, which keeps the array index in range.
std::chrono::seconds NowPlayingNotifier::loadRetryDelay(int attempt) {
  static constexpr std::chrono::seconds kSteps[] = {std::chrono::seconds(2), std::chrono::seconds(4),
                                                    std::chrono::seconds(8), std::chrono::seconds(16)};
  if (attempt < 0) attempt = 0;
  return attempt < 4 ? kSteps[attempt] : std::chrono::seconds(30);
}

NowPlayingNotifier::NowPlayingNotifier(RandomIndex random) : random_(std::move(random)) {}

NowPlayingNotifier::~NowPlayingNotifier() = default;

// --- Build -------------------------------------------------------------------

async::Future<NowPlaying> NowPlayingNotifier::build() {
  logger_ = ref().read(logging::deviceRuntimeLoggerProvider);
  // The promise behind pendingRestore is made before the first wait, so a caller that asks during
  // the first build finds it. Once a build has run to its end, a rebuild makes no new one.
  if (!built_ && !restore_) restore_.emplace();
  ref().onDispose([this] {
    cancelTimers();
    engineSubscriptions_.clear();
  });
  ref().listen(volumeControllerProvider, [this](const std::optional<PlayerVolume>&, const PlayerVolume&) {
    applyEngineVolume();
  });
  // startSelected sets waitingForOutput_ when it finds no output. The flag is cleared before the
  // start, so one return of the output leads to one start. A status of unknown is enough to try;
  // only unavailable keeps the player waiting.
  ref().listen(audioOutputMonitorProvider,
               [this](const std::optional<platform::AudioOutputStatus>&, const platform::AudioOutputStatus& status) {
                 if (waitingForOutput_ && status != platform::AudioOutputStatus::unavailable &&
                     intent_ == PlaybackIntent::playing) {
                   waitingForOutput_ = false;
                   startDetached("start after the output came back");
                 }
               });
  // An engine that is already there is bound at once, before a track is selected; bindEngine
  // therefore has to cope with an empty queue.
  ref().listen(
      audioEngineProvider,
      [this](const std::optional<di::AsyncValue<std::shared_ptr<PlaybackEngine>>>&,
             const di::AsyncValue<std::shared_ptr<PlaybackEngine>>& next) {
        if (const auto* engine = next.value(); engine && *engine) bindEngine(*engine);
      },
      {.fireImmediately = true});
  // Built now, the prefetchers follow this player's projections from the first.
  startPrefetcher(ref(), prefetch::prefetchRunwayBindingProvider, "prefetch runway", logger_);
  startPrefetcher(ref(), prefetch::queuePrefetchBindingProvider, "queue prefetch", logger_);

  // attempt turns an error into a value, so built_ and firstBuild_ are set after a failed
  // selection too. Without that, startWhenEngineReady would wait on firstBuild_ for ever instead
  // of finding no track and returning false.
  auto selecting = async::attempt(buildFirstSelection());
  auto selected = co_await selecting;
  built_ = true;
  if (!firstBuild_.isCompleted()) firstBuild_.complete();
  if (selected.failed()) {
    if (restore_) {
      restore_->future().ignore();
      restore_.reset();
    }
    std::rethrow_exception(selected.error());
  }
  if (restore_) {
    restore_->complete();
    restore_.reset();
  }
  if (keptIntent_ == PlaybackIntent::playing) playOnAfterRestart();
  co_return selected.value();
}

// Tries three sources in turn: the saved queue if it has tracks, else the channel of the resume
// point, else the default context. Only the saved queue brings a position and arms the playhead; a
// resume point names just a channel and a track. With tracks a, b, c and a saved track b, start
// becomes 1; a saved track that is no longer in the list leaves it at 0.
async::Future<NowPlaying> NowPlayingNotifier::buildFirstSelection() {
  auto self = shared_from_this();
  auto intentReading = ref().read(playbackResumeStoreProvider)->readIntent();
  keptIntent_ = co_await intentReading;
  auto snapshots = ref().read(playbackQueueSnapshotStoreProvider);
  auto reading = snapshots->read();
  auto snapshot = co_await reading;
  std::optional<PlaybackContext> context;
  std::size_t start = 0;
  if (snapshot && !snapshot->tracks.empty()) {
    context = snapshot->toContext();
    for (std::size_t i = 0; i < snapshot->tracks.size(); ++i) {
      if (snapshot->tracks[i].id == snapshot->startTrackId) start = i;
    }
    pendingPlayhead_.arm(snapshot->startTrackId, snapshot->startPosition);
  } else {
    auto resumeStore = ref().read(playbackResumeStoreProvider);
    auto resuming = resumeStore->read();
    auto point = co_await resuming;
    auto repository = ref().read(playerRepositoryProvider);
    if (point) {
      auto loading = network::refetchAfterReconnectIfFailed(ref(), repository->loadContext(point->channelId));
      context = co_await loading;
      for (std::size_t i = 0; i < context->tracks.size(); ++i) {
        if (context->tracks[i].id == point->trackId) start = i;
      }
    } else {
      auto loading = network::refetchAfterReconnectIfFailed(ref(), repository->loadDefaultContext());
      context = co_await loading;
    }
    // Thrown before applyContext, so an empty channel fails the build without having replaced the
    // queue or the recorded selection.
    if (context->tracks.empty()) throw ChannelHasNoTracks(context->channelId);
  }
  // The selection comes back paused even if the player was playing when it stopped. build looks at
  // keptIntent_ afterwards and leaves the start to playOnAfterRestart, which waits for the engine
  // and for the published state.
  intent_ = PlaybackIntent::paused;
  processing_ = PlaybackProcessingState::idle;
  applyContext(std::move(*context), start);
  co_return snapshotState();
}

// --- Engine binding -------------------------------------------------------------

AudioEngineMaintenancePort* NowPlayingNotifier::port() const {
  // The maintenance calls are an optional interface of the engine. The result is null without an
  // engine or with one that lacks the interface, so callers have to check it; the pointer doesn't
  // own the engine.
  return dynamic_cast<AudioEngineMaintenancePort*>(engine_.get());
}

// Moves the player onto an engine. The old snapshot must go with the old subscriptions: if it were
// kept, startSelected could take the selection as still held and merely call play on an engine
// that has loaded nothing.
void NowPlayingNotifier::bindEngine(std::shared_ptr<PlaybackEngine> engine) {
  const bool replaced = engine_ && engine_ != engine;
  engineSubscriptions_.clear();
  engine_ = std::move(engine);
  engineSnapshot_.reset();
  std::weak_ptr<NowPlayingNotifier> weak = weak_from_this();
  // Makes a stream listener of a member function. It holds the notifier weakly, so a stream
  // doesn't keep the player alive and an event that comes after its end is dropped.
  auto on = [weak](auto method) {
    return [weak, method](const auto& value) {
      if (auto self = weak.lock(); self && self->mounted()) ((*self).*method)(value);
    };
  };
  // Errors of the streams themselves are dropped; a failing track is reported as an event on the
  // failure stream and handled in onFailure.
  auto ignore = [](std::exception_ptr) {};
  engineSubscriptions_.push_back(engine_->positionStream().listen(on(&NowPlayingNotifier::onPosition), ignore));
  engineSubscriptions_.push_back(engine_->durationStream().listen(on(&NowPlayingNotifier::onDuration), ignore));
  engineSubscriptions_.push_back(engine_->snapshotStream().listen(on(&NowPlayingNotifier::onSnapshot), ignore));
  engineSubscriptions_.push_back(engine_->completionStream().listen(on(&NowPlayingNotifier::onCompletion), ignore));
  engineSubscriptions_.push_back(engine_->failureStream().listen(on(&NowPlayingNotifier::onFailure), ignore));
  engineSubscriptions_.push_back(engine_->mediaActionStream().listen(on(&NowPlayingNotifier::onMediaAction), ignore));
  engineSubscriptions_.push_back(engine_->transitionDueStream().listen(on(&NowPlayingNotifier::onTransitionDue), ignore));
  engineSubscriptions_.push_back(engine_->incidentOutcomeStream().listen([](const PlaybackIncidentOutcome&) {}, ignore));
  engineSubscriptions_.push_back(engine_->outputRouteFaultStream().listen(
      [weak](const playback_host::WindowsRouteFault&) {
        if (auto self = weak.lock(); self && self->mounted()) self->onOutputLost();
      },
      ignore));
  applyEngineVolume();
  // engineReady_ is completed by the first engine only; a replacement must not complete it a
  // second time.
  if (!engineSeen_) {
    engineSeen_ = true;
    engineReady_.complete();
  }
  // A replacement has to be given the current track again. The reload draws a new epoch, which
  // also makes a start that is still waiting on the old engine drop out. After the first engine,
  // the start is left to whoever asked for one.
  if (replaced && intent_ == PlaybackIntent::playing && currentTrack()) reloadAtLastPosition();
}

void NowPlayingNotifier::applyEngineVolume() {
  if (!engine_ || !mounted()) return;
  const double volume = ref().read(volumeControllerProvider).engineVolume();
  // The call holds the engine it was made for, so replacing engine_ meanwhile doesn't pull the
  // object away from under it.
  auto engine = engine_;
  detachLogged(async::futureOf([engine, volume] { return engine->setVolume(volume); }), "setting the volume");
}

void NowPlayingNotifier::applyEngineIntent(PlaybackIntent intent) {
  auto* maintenance = port();
  if (!maintenance) return;
  // An engine that throws here must not cut short the caller, which still has its state to
  // publish; the notifier's own intent stands.
  try {
    maintenance->applyIntent(intent);
  } catch (...) {
    logger_->warn(kLogTag, "applying the intent failed", std::current_exception());
  }
}

void NowPlayingNotifier::pauseEngine(const std::string& what) {
  if (!engine_) return;
  auto engine = engine_;
  detachLogged(async::futureOf([engine] { return engine->pause(); }), what);
}

// --- Selection and publication ---------------------------------------------------

PlayerPlaybackOptions NowPlayingNotifier::options() const { return ref().read(playerPlaybackOptionsProvider); }

// built_ is also set after a failed first build, so a ready notifier may have no track. Operations
// that need one check for it themselves.
bool NowPlayingNotifier::ready() const { return built_ && mounted(); }

bool NowPlayingNotifier::outputLost() const {
  return mounted() && ref().read(outputRouteRecoveryProvider).lost;
}

// Returns true when the caller has to give up its command. The refused command isn't lost
// entirely: it asks the recovery to run, so pressing play on a lost output pushes the recovery on.
bool NowPlayingNotifier::refusedForOutput(const std::string& operation) {
  if (!outputLost()) return false;
  logger_->warn(kLogTag, operation + " deferred: the Device output route is being recovered");
  ref().read(outputRouteRecoveryProvider.notifier())->requestRecovery();
  return true;
}

// Replaces the whole queue and selects a track in it. The tracks are copied before the context is
// moved, since context_ and order_ each keep a list of their own. The source attribution is reset
// here, so a caller marks the new source after this call, as playContext does; marked before, it
// would be wiped.
void NowPlayingNotifier::applyContext(PlaybackContext context, std::size_t startIndex) {
  ++contextSerial_;
  hasContext_ = true;
  auto tracks = context.tracks;
  context_ = std::move(context);
  order_ = queueOrderOf(std::move(tracks), startIndex, options().shuffleEnabled, random_);
  ref().read(playbackSourceAttributionProvider.notifier())->reset();
  select(order_.currentIndex.value_or(0), std::nullopt);
}

// Makes a track current and puts what is kept per selection back to its start. The engine isn't
// told: the caller starts it if the player means to play. The old id is copied first, because
// currentTrack points to the new track once order_ has changed.
void NowPlayingNotifier::select(std::size_t index, std::optional<PlayerTransitionCause> cause) {
  const std::string from = currentTrack() ? currentTrack()->id : "";
  order_ = withCurrentIndex(order_, index);
  // The epoch also moves on a reload of the same track, while selectionSerial_ moves only here.
  // That difference lets the watchdog count stalls across the reloads of one selection.
  epoch_ = ++epochCounter_;
  ++selectionSerial_;
  cancelTimers();
  retryAttempt_ = 0;
  retryWaitsForConnectivity_ = false;
  playReported_ = false;
  playStartedAt_.reset();
  position_ = Micros{0};
  duration_.reset();
  loadPending_ = false;
  processing_ = PlaybackProcessingState::idle;
  if (const auto* track = currentTrack()) {
    if (track->hasKnownDuration()) duration_ = track->duration;
    ref().read(playbackQueueRecorderProvider)
        ->recordSelection(context_.channelId, context_.isStationContext, track->id, order_.effective);
    // A station context or one without a channel id leaves the stored resume point as it was, so a
    // restart without a saved queue goes back to the last ordinary channel.
    if (!context_.channelId.empty() && !context_.isStationContext) {
      detachLogged(ref().read(playbackResumeStoreProvider)->save({context_.channelId, track->id}), "saving the resume point");
    }
  }
  publish();
  publishProjection();
  const std::string to = currentTrack() ? currentTrack()->id : "";
  // A transition is recorded only if a cause was given and the track id changed: a track that
  // follows itself, or a context being applied, records none. It comes after publishProjection so
  // that it carries the generation of the new projection.
  if (cause && to != from) transitions_.add({*cause, projectionGeneration_, from, to});
  updateWatchdog();
}

NowPlaying NowPlayingNotifier::snapshotState() const {
  NowPlaying out;
  if (const auto* track = currentTrack()) out.track = *track;
  out.position = position_;
  out.duration = duration_;
  out.intent = intent_;
  out.processing = processing_;
  out.isAudible = audible();
  out.queue = {order_.effective, order_.currentIndex};
  out.channelId = hasContext_ ? context_.channelId : "";
  out.channelName = hasContext_ ? context_.channelName : "";
  out.isStationContext = hasContext_ && context_.isStationContext;
  out.error = error_;
  return out;
}

// The intent isn't enough to be audible: the engine's last snapshot must be of this track and this
// epoch, ready and playing, with the output present. A snapshot from before a reload of the same
// track doesn't count, as its epoch is older.
bool NowPlayingNotifier::audible() const {
  const auto* track = currentTrack();
  return track && engineSnapshot_ && engineSnapshot_->trackId == track->id &&
         engineSnapshot_->selectionEpoch == epoch_ &&
         engineSnapshot_->processingState == PlaybackProcessingState::ready && engineSnapshot_->playing &&
         !outputLost();
}

void NowPlayingNotifier::publish() {
  if (!mounted()) return;
  setState(NowPlayingAsyncValue::data(snapshotState()));
}

// Tells the registry's consumers the queue and what comes next. Each call raises the generation,
// against which onTransitionDue checks an announced crossfade: one announced under generation 7 is
// dropped once 8 is published, since its successor may no longer be the right one.
void NowPlayingNotifier::publishProjection() {
  if (!mounted()) return;
  EffectiveQueueProjection projection;
  projection.generation = ++projectionGeneration_;
  projection.queue = order_.effective;
  if (const auto* track = currentTrack()) {
    projection.currentTrackId = track->id;
    for (auto i : successorIndices(*order_.currentIndex, order_.effective.size(), options().loopMode)) {
      projection.successors.push_back(order_.effective[i]);
    }
  }
  ref().read(queueProjectionConsumerRegistryProvider)->publish(std::move(projection));
}

// --- Getters ----------------------------------------------------------------------

std::optional<async::Future<void>> NowPlayingNotifier::pendingRestore() const {
  if (!restore_) return std::nullopt;
  return restore_->future();
}

std::string NowPlayingNotifier::currentChannelId() const { return hasContext_ ? context_.channelId : ""; }

bool NowPlayingNotifier::isPlaying() const {
  if (!mounted()) return false;
  const auto* settled = state().settled();
  return settled && settled->intent == PlaybackIntent::playing;
}

// --- The play protocol -------------------------------------------------------------

async::Future<NowPlayingNotifier::StartResult> NowPlayingNotifier::startSelected(
    std::optional<PlaybackSlotAdmission> admission) {
  // Runs a start in three stages: the output check, the playback slot, then the load or resume on
  // the engine. The shared pointer keeps the notifier alive over the waits. After a wait the epoch
  // is compared again, because a newer selection makes its own start; this one then ends with an
  // empty result and leaves the state to the other.
  auto self = shared_from_this();
  if (!mounted() || !admissionOpen_ || !engine_ || !currentTrack()) co_return StartResult{};
  if (refusedForOutput("start")) co_return StartResult{};
  const auto epoch = epoch_;
  // A copy, since the queue can be replaced during the waits below and a pointer into it would
  // dangle.
  const auto track = *currentTrack();
  const auto channelId = context_.channelId;
  // Set before the first wait, so ensurePlaying and startWhenEngineReady see a start under way and
  // don't make a second one.
  loadPending_ = true;
  processing_ = PlaybackProcessingState::loading;
  publish();

  auto monitor = ref().read(audioOutputMonitorProvider.notifier());
  auto checking = monitor->check();
  const auto status = co_await checking;
  if (!mounted() || epoch != epoch_) co_return StartResult{};
  if (status == platform::AudioOutputStatus::unavailable) {
    // With no output neither a slot is asked for nor a track loaded. The intent stays as it is,
    // and the listener made in build starts again when the monitor reports another status.
    waitingForOutput_ = true;
    loadPending_ = false;
    processing_ = PlaybackProcessingState::idle;
    ref().read(playbackImpairmentProvider.notifier())->record(AudioOutputImpairment{});
    publish();
    co_return StartResult{};
  }
  waitingForOutput_ = false;

  if (!admission) {
    if (!channelId.empty() && slotUnreachableFor_ == channelId) {
      // The service was out of reach at the last start of this channel: play
      // at once, and ask for the slot beside it.
      if (!slotAskedAside_) askForSlotAside(channelId);
      admission = PlaybackSlotTransientFailure{};
    } else {
      auto session = ref().read(playbackSessionControllerProvider);
      auto ensuring = session->ensureSlot(channelId);
      admission = co_await ensuring;
      if (!mounted()) co_return StartResult{};
      // The answer concerns the channel, not the track, so it is noted before the epoch is
      // compared: it holds even if the selection has moved on.
      noteSlotAnswer(channelId, *admission);
      if (epoch != epoch_) co_return StartResult{};
    }
  }
  // Only an authoritative denial stops the start. A transient failure passes through here and the
  // track plays without a slot.
  if (const auto* denied = std::get_if<PlaybackSlotAuthoritativeDenied>(&*admission)) {
    onSlotDenied(channelId, denied->error);
    co_return StartResult{false, std::make_exception_ptr(PlaybackSlotDeniedException(channelId))};
  }

  auto engine = engine_;
  applyEngineIntent(PlaybackIntent::playing);
  // The engine still holds this selection (a pause): play on from where it is.
  const bool held = engineSnapshot_ && engineSnapshot_->trackId == track.id && engineSnapshot_->selectionEpoch == epoch &&
                    (engineSnapshot_->processingState == PlaybackProcessingState::ready ||
                     engineSnapshot_->processingState == PlaybackProcessingState::buffering);
  // The restored position is taken only for a real load; a held selection goes on from where the
  // engine stands.
  const auto restoreAt = held ? std::nullopt : pendingPlayhead_.take(track.id);
  // attempt brings an error of any step back as a value, to be judged after the epoch check. An
  // error of a load that a newer selection has overtaken is thereby never counted against the new
  // track.
  auto loading = async::attempt([&]() -> async::Future<void> {
    if (held) {
      auto resuming = engine->play();
      co_await resuming;
      co_return;
    }
    auto pausing = engine->pause();
    co_await pausing;
    auto rewinding = engine->seek(Micros{0});
    co_await rewinding;
    auto installing = engine->load(track, epoch);
    co_await installing;
    // The seek has to follow the load, as it applies to the track just installed, and precede
    // play, or the start of the track would be heard first. With a playhead armed at 95 s the
    // engine gets pause, seek to 0, load, seek to 95 s, play.
    if (restoreAt) {
      auto seeking = engine->seek(*restoreAt);
      co_await seeking;
    }
    auto playing = engine->play();
    co_await playing;
  });
  auto loaded = co_await loading;
  if (!mounted() || epoch != epoch_) co_return StartResult{};
  loadPending_ = false;
  if (loaded.failed()) {
    onLoadFailure(epoch, loaded.error());
    co_return StartResult{};
  }
  updateWatchdog();
  co_return StartResult{true, nullptr};
}

// Remembers one channel whose slot service couldn't be reached. After a transient failure for a
// channel, its next start doesn't wait for the slot; a definite answer for the same channel ends
// that, while one for another channel changes nothing.
void NowPlayingNotifier::noteSlotAnswer(const std::string& channelId, const PlaybackSlotAdmission& admission) {
  if (std::holds_alternative<PlaybackSlotTransientFailure>(admission)) {
    slotUnreachableFor_ = channelId;
  } else if (slotUnreachableFor_ == channelId) {
    slotUnreachableFor_.clear();
  }
}

void NowPlayingNotifier::onSlotDenied(const std::string& channelId, std::exception_ptr error) {
  // Paused without being kept: the denial isn't the user's wish, so the stored intent isn't
  // overwritten. The engine isn't touched here, since in startSelected nothing of this start has
  // been loaded yet.
  setIntent(PlaybackIntent::paused, false);
  loadPending_ = false;
  processing_ = PlaybackProcessingState::idle;
  error_ = error ? error : std::make_exception_ptr(PlaybackSlotDeniedException(channelId));
  logger_->warn(kLogTag, "playback slot denied for " + channelId, error);
  publish();
  updateWatchdog();
}

void NowPlayingNotifier::askForSlotAside(const std::string& channelId) {
  // Stops further starts of the channel from sending a request of their own while this one is
  // under way.
  slotAskedAside_ = true;
  std::weak_ptr<NowPlayingNotifier> weak = weak_from_this();
  auto ensuring = ref().read(playbackSessionControllerProvider)->ensureSlot(channelId);
  detachLogged(ensuring.then([weak, channelId](const PlaybackSlotAdmission& admission) {
    auto self = weak.lock();
    if (!self || !self->mounted()) return;
    self->slotAskedAside_ = false;
    self->noteSlotAnswer(channelId, admission);
    const auto* denied = std::get_if<PlaybackSlotAuthoritativeDenied>(&admission);
    // A denial stops what plays without the slot, as it would have stopped its start.
    if (!denied || self->currentChannelId() != channelId || self->intent_ != PlaybackIntent::playing) return;
    // Here the track was started ahead of the answer, so besides the state the engine has to be
    // told and paused as well.
    self->onSlotDenied(channelId, denied->error);
    self->applyEngineIntent(PlaybackIntent::paused);
    self->pauseEngine("pausing after the slot was denied");
  }),
               "asking for the playback slot");
}

void NowPlayingNotifier::startDetached(const std::string& what) {
  auto starting = startSelected(std::nullopt);
  // The result can be dropped, since a denial or a failed load has already been put into the state
  // by then.
  detachLogged(starting.then([](const StartResult&) {}), what);
}

// Changes the track on request. While paused only the selection moves and the load waits for a
// resume. While playing, the engine is first asked to crossfade; an error and an answer of false
// both fall back to startSelected. A crossfade that succeeds bypasses startSelected, and with it
// the output check and the slot request.
void NowPlayingNotifier::userSelect(std::size_t index, PlayerTransitionCause cause) {
  const bool playing = intent_ == PlaybackIntent::playing;
  select(index, cause);
  if (!playing || !engine_) return;
  auto* maintenance = port();
  if (!maintenance || !admissionOpen_) {
    startDetached("loading the selection");
    return;
  }
  const auto epoch = epoch_;
  const auto track = *currentTrack();
  loadPending_ = true;
  processing_ = PlaybackProcessingState::loading;
  publish();
  std::weak_ptr<NowPlayingNotifier> weak = weak_from_this();
  const auto generation = projectionGeneration_;
  auto crossfading =
      async::futureOf([maintenance, track, generation, epoch] { return maintenance->crossfadeToSelection(track, generation, epoch); });
  crossfading.onComplete([weak, epoch](const async::Future<bool>& done) {
    auto self = weak.lock();
    // A newer selection or reload has taken over and makes its own start; falling back here would
    // start it a second time.
    if (!self || !self->mounted() || self->epoch_ != epoch) return;
    if (done.hasError()) {
      // A failed crossfade is an ordinary load, whose failure is handled as such (an output guard, a dead track).
      self->logger_->warn(kLogTag, "crossfading to the selection failed", done.errorPtr());
    } else if (done.get()) {
      self->loadPending_ = false;
      self->updateWatchdog();
      return;
    }
    self->startDetached("loading the selection");
  });
}

void NowPlayingNotifier::reloadAtLastPosition() {
  // Loads the current track anew and returns to position_. The new epoch makes the events of the
  // load before it stale and keeps startSelected from taking the selection as held. Unlike select,
  // this leaves playReported_ and the stall count alone, so a reload neither reports the play
  // twice nor forgets earlier stalls.
  if (!currentTrack()) return;
  // A reload continues the same play.
  epoch_ = ++epochCounter_;
  if (position_ > Micros{0}) pendingPlayhead_.arm(currentTrack()->id, position_);
  startDetached("reloading the selection");
}

// Sorts a failed load, and the order matters: a lost output is no fault of the track, a network
// failure passes with time, a storage failure is tried again, and only what remains counts as a
// dead track.
void NowPlayingNotifier::onLoadFailure(std::int64_t epoch, std::exception_ptr error) {
  if (epoch != epoch_ || !currentTrack()) return;
  if (isOutputGuardError(error)) {
    onOutputLost();
    return;
  }
  std::optional<AudioSourceFailure> sourceFailure;
  const auto cause = causeOf(error, &sourceFailure);
  const bool retryable = network::isRetryableTransportError(cause);
  ref().read(playbackImpairmentProvider.notifier())
      ->record(SourceLoadImpairment{currentTrack()->id, network::classifyTransportFailure(cause), sourceFailure,
                                    retryable, cause});
  if (retryable) {
    // The network is away: rather than wait on a track it alone can give,
    // play the next one the cache holds.
    if (const auto cached = nextCachedIndex()) {
      logger_->info(kLogTag, "offline: " + currentTrack()->id + " is not cached, playing " +
                                 order_.effective[*cached].id + " from the cache");
      userSelect(*cached, PlayerTransitionCause::deadTrackRecovery);
      return;
    }
    processing_ = PlaybackProcessingState::idle;
    publish();
    // The count is raised by each failed load in a row and survives the reloads between them. It
    // goes back to 0 when another track is selected or the current one is heard.
    scheduleRetry(loadRetryDelay(retryAttempt_++), true);
    return;
  }
  if (isStorageFailure(cause)) {
    // The failure is shown while the intent remains playing, so the timer's retry still goes
    // ahead. The false below means that a restored connection doesn't shorten this wait.
    error_ = cause;
    processing_ = PlaybackProcessingState::failed;
    publish();
    scheduleRetry(kStorageRetryDelay, false);
    return;
  }
  deadTrack(cause);
}

bool NowPlayingNotifier::cached(const std::string& trackId) const {
  // Never built here: a player without a cache has nothing cached.
  if (!mounted() || !ref().exists(cache::trackCacheManagerProvider)) return false;
  const auto state = ref().read(cache::trackCacheManagerProvider);
  const auto* manager = state.value();
  return manager && *manager && (*manager)->has(trackId);
}

// Searches the queue from the track after the current one round to the one before it, whatever the
// loop mode: with 4 tracks and index 2 it looks at 3, 0 and 1. There is no result if the current
// track is cached itself, since then the cache has nothing better to offer, and other entries with
// the same id are passed over.
std::optional<std::size_t> NowPlayingNotifier::nextCachedIndex() const {
  const auto* track = currentTrack();
  if (!track || cached(track->id)) return std::nullopt;
  const auto n = order_.effective.size();
  const auto k = order_.currentIndex.value_or(0);
  for (std::size_t step = 1; step < n; ++step) {
    const auto i = (k + step) % n;
    if (order_.effective[i].id != track->id && cached(order_.effective[i].id)) return i;
  }
  return std::nullopt;
}

void NowPlayingNotifier::scheduleRetry(std::chrono::seconds delay, bool retryable) {
  // Notes whether the wait is for the network; onConnectivityRestored cuts short only such a wait.
  retryWaitsForConnectivity_ = retryable;
  std::weak_ptr<NowPlayingNotifier> weak = weak_from_this();
  retryTimer_ = async::Timer::oneShot(delay, [weak] {
    auto self = weak.lock();
    if (!self || !self->mounted()) return;
    self->retryWaitsForConnectivity_ = false;
    if (self->intent_ != PlaybackIntent::playing) return;
    self->reloadAtLastPosition();
  });
  // Called once the timer is set: an active retry timer disarms the watchdog, so the silence of
  // the wait isn't taken for a stall.
  updateWatchdog();
}

void NowPlayingNotifier::onConnectivityRestored() {
  if (mounted()) {
    notifyConnectivityRestored(ref(), prefetch::prefetchRunwayBindingProvider, logger_);
    notifyConnectivityRestored(ref(), prefetch::queuePrefetchBindingProvider, logger_);
  }
  // The prefetchers are told in any case, the current track only if it is waiting for the network.
  // The timer is cancelled before the reload, or it would load the track again when it fires.
  if (!retryTimer_.isActive() || !retryWaitsForConnectivity_) return;
  retryTimer_.cancel();
  retryWaitsForConnectivity_ = false;
  if (intent_ == PlaybackIntent::playing) reloadAtLastPosition();
}

// Goes on to the next track, but gives up after as many dead tracks in a row as the lesser of
// kDeadTrackLimit and the queue's length, so a queue of nothing but dead tracks doesn't go round
// for ever. With one track in the queue the first failure already stops playback. onSnapshot
// resets the count as soon as something is heard.
void NowPlayingNotifier::deadTrack(std::exception_ptr error) {
  ++consecutiveDeadTracks_;
  const int limit = std::min<int>(kDeadTrackLimit, static_cast<int>(order_.effective.size()));
  if (consecutiveDeadTracks_ >= limit) {
    consecutiveDeadTracks_ = 0;
    setIntent(PlaybackIntent::paused, false);
    processing_ = PlaybackProcessingState::failed;
    error_ = error;
    applyEngineIntent(PlaybackIntent::paused);
    publish();
    updateWatchdog();
    return;
  }
  const auto n = order_.effective.size();
  const auto k = order_.currentIndex.value_or(0);
  // The mode is fixed to all instead of the player's own option, so leaving a dead track doesn't
  // depend on the loop setting.
  userSelect(nextIndex(k, n, VenueLoopMode::all).value_or(0), PlayerTransitionCause::deadTrackRecovery);
}

void NowPlayingNotifier::cancelTimers() {
  retryTimer_.cancel();
  retryWaitsForConnectivity_ = false;
  stallTimer_.cancel();
  stallReloadTimer_.cancel();
}

// --- Engine events -----------------------------------------------------------------------

void NowPlayingNotifier::onSnapshot(const EnginePlaybackSnapshot& snapshot) {
  // Selection epochs only grow. A snapshot of an earlier selection that
  // arrives late (the last event of a deck going away, on a slow loop) is not
  // the engine's state: kept, it would hide every position of the current
  // track until the next snapshot, and its play would never be counted.
  if (engineSnapshot_ && snapshot.selectionEpoch < engineSnapshot_->selectionEpoch) return;
  engineSnapshot_ = snapshot;
  const auto* track = currentTrack();
  // The snapshot is stored even when it isn't of the current selection, since audible and
  // startSelected compare track and epoch themselves; the rest of this method is for the current
  // selection only.
  if (!track || snapshot.trackId != track->id || snapshot.selectionEpoch != epoch_) return;
  // Starting a track the engine passes through idle, and reports ready a
  // moment before it plays: while the player means to play, both are still
  // the load, so what watches the state does not see the music stop between
  // two tracks.
  const bool stillLoading = processing_ == PlaybackProcessingState::loading && intent_ == PlaybackIntent::playing &&
                            (snapshot.processingState == PlaybackProcessingState::idle ||
                             (snapshot.processingState == PlaybackProcessingState::ready && !snapshot.playing));
  // A failed state gives way only to ready. An idle or loading report that follows the failure
  // would otherwise hide it from whoever watches the state.
  if (!stillLoading &&
      (processing_ != PlaybackProcessingState::failed || snapshot.processingState == PlaybackProcessingState::ready)) {
    processing_ = snapshot.processingState;
  }
  if (audible()) {
    // Set once per selection, when the track is first heard, and used as the time of the play in
    // the report. Pauses and reloads don't move it, as only select clears it.
    if (!playStartedAt_) playStartedAt_ = async::EventLoop::current().wallNow();
    consecutiveDeadTracks_ = 0;
    retryAttempt_ = 0;
    ref().read(playbackImpairmentProvider.notifier())->clear();
    // Heard again: a load's error is over. A stall's error waits for the position to move.
    if (error_ && !isStall(error_)) error_ = nullptr;
  }
  publish();
  updateWatchdog();
}

void NowPlayingNotifier::onPosition(Micros position) {
  // A position carries neither track nor epoch, so the last snapshot has to vouch for it. Without
  // this check, the last ticks of the old track would be taken for the position of the new one.
  if (!currentTrack() || !engineSnapshot_ || engineSnapshot_->selectionEpoch != epoch_) return;
  // During a commit the engine may already give positions of the incoming track, which would be
  // booked on the outgoing one and spoil its played time.
  if (committingTransition_) return;
  // Positions are published by the whole second: a step from 12.4 to 12.9 s changes only
  // position_, one from 12.9 to 13.1 s is published.
  const bool secondChanged =
      std::chrono::duration_cast<std::chrono::seconds>(position) != std::chrono::duration_cast<std::chrono::seconds>(position_);
  const bool progressed = position != position_;
  position_ = position;
  if (intent_ == PlaybackIntent::playing) ref().read(playbackQueueRecorderProvider)->recordPosition(position);
  reportPlayIfDue(false);
  if (progressed && audible()) {
    if (error_ && isStall(error_)) {
      // Audio resumed: a stall's error clears.
      error_ = nullptr;
      publish();
    }
    updateWatchdog(true);
  }
  if (secondChanged) publish();
}

void NowPlayingNotifier::onDuration(std::optional<Micros> duration) {
  const auto* track = currentTrack();
  if (!track || !duration || !engineSnapshot_ || engineSnapshot_->selectionEpoch != epoch_) return;
  // The recorder is told only about a track that came without a duration of its own; the duration
  // shown follows the engine in either case.
  if (!track->hasKnownDuration()) ref().read(playbackQueueRecorderProvider)->recordDuration(track->id, *duration);
  if (duration_ != duration) {
    duration_ = duration;
    publish();
  }
}

void NowPlayingNotifier::onCompletion(const EngineTrackCompletion& completion) {
  const auto* track = currentTrack();
  if (!track || completion.trackId != track->id || completion.selectionEpoch != epoch_) return;
  // Must come before select, which resets the position, the start time and the mark that the play
  // was reported.
  reportPlayIfDue(true);
  const auto n = order_.effective.size();
  const auto k = order_.currentIndex.value_or(0);
  const auto following = completionIndex(k, n, options().loopMode);
  if (!following) {
    // The end of the queue is kept as a real pause, so a restart doesn't begin to play by itself.
    setIntent(PlaybackIntent::paused, true);
    processing_ = PlaybackProcessingState::idle;
    applyEngineIntent(PlaybackIntent::paused);
    publish();
    updateWatchdog();
    return;
  }
  // The track has already ended, so there is nothing left to fade from: the next one is loaded
  // directly instead of through userSelect.
  select(*following, PlayerTransitionCause::naturalCompletion);
  if (intent_ == PlaybackIntent::playing) startDetached("loading the next track");
}

void NowPlayingNotifier::onFailure(const EngineTrackFailure& failure) {
  const auto* track = currentTrack();
  if (!track || failure.trackId != track->id || failure.selectionEpoch != epoch_) return;
  // A track that fails while playing is first handed to the engine's own recovery. A recovered one
  // only clears the impairment, a superseded one is left alone, and any other outcome, or none,
  // makes it a dead track. An engine without the maintenance interface can't recover, so the track
  // is dead at once.
  auto* maintenance = port();
  if (!maintenance) {
    deadTrack(failure.failure);
    return;
  }
  const auto epoch = epoch_;
  std::weak_ptr<NowPlayingNotifier> weak = weak_from_this();
  auto error = failure.failure;
  auto recovering = async::futureOf([maintenance, failure] { return maintenance->recover(failure); });
  detachLogged(recovering.then([weak, epoch, error](const std::optional<PlaybackIncidentOutcome>& outcome) {
    auto self = weak.lock();
    if (!self || !self->mounted() || self->epoch_ != epoch) return;
    if (outcome && outcome->disposition == PlaybackIncidentDisposition::recovered) {
      self->ref().read(playbackImpairmentProvider.notifier())->clear();
      return;
    }
    if (outcome && outcome->disposition == PlaybackIncidentDisposition::superseded) return;
    self->deadTrack(error);
  }),
               "recovering the source");
}

// Answers the engine's announcement of a crossfade. It is committed only if it still fits the
// current track and epoch, the newest projection and its first successor; an announcement made
// before the queue or the loop mode changed is ignored, and the change stands.
void NowPlayingNotifier::onTransitionDue(const CrossfadeTransitionDue& due) {
  const auto* track = currentTrack();
  auto* maintenance = port();
  const auto& newest = ref().read(queueProjectionConsumerRegistryProvider)->newest();
  if (!track || !maintenance || !newest || newest->successors.empty()) return;
  if (due.selectedId != track->id || due.selectionEpoch != epoch_ || due.queueGeneration != newest->generation ||
      due.successorId != newest->successors.front().id) {
    return;
  }
  const auto successor = newest->successors.front();
  const auto outgoingEpoch = epoch_;
  // The successor's epoch is drawn ahead, because the engine needs it for the commit, while epoch_
  // stays with the outgoing track until the commit is confirmed.
  const auto committedEpoch = ++epochCounter_;
  std::weak_ptr<NowPlayingNotifier> weak = weak_from_this();
  committingTransition_ = true;
  auto committing = async::futureOf(
      [maintenance, due, committedEpoch, successor] { return maintenance->commitCrossfadeTransition(due, committedEpoch, successor); });
  // The continuation below doesn't run after an error, so the flag is lowered here as well. If it
  // stayed up, onPosition would ignore every later position.
  committing.onComplete([weak](const async::Future<bool>& done) {
    if (!done.hasError()) return;
    if (auto self = weak.lock()) self->committingTransition_ = false;
  });
  detachLogged(committing.then([weak, outgoingEpoch, committedEpoch, successor](bool committed) {
    auto self = weak.lock();
    if (!self) return;
    self->committingTransition_ = false;
    if (!committed || !self->mounted() || self->epoch_ != outgoingEpoch) return;
    // Counted as completed although the track ended in the fade. position_ is still the outgoing
    // track's, as onPosition held back during the commit, and select hasn't reset it yet.
    self->reportPlayIfDue(true);
    const auto n = self->order_.effective.size();
    const auto k = self->order_.currentIndex.value_or(0);
    // The queue may have changed while the commit ran, so the successor is looked up again in the
    // present order, and the selection moves only if it is still the same track.
    const auto following = successorIndices(k, n, self->options().loopMode);
    if (following.empty() || self->order_.effective[following.front()].id != successor.id) return;
    // select draws an epoch of its own, which is then replaced. If the outgoing track has 5 and
    // the commit was given 6, select takes 7 and epoch_ goes back to 6; the next draw gives 8, so
    // no number is used twice.
    self->select(following.front(), PlayerTransitionCause::naturalCompletion);
    // The engine already plays the successor under this epoch.
    self->epoch_ = committedEpoch;
    // select published under the epoch it drew, which no engine snapshot can match, so the track
    // wasn't audible in that state. This corrects it.
    self->publish();
  }),
               "committing the transition");
}

void NowPlayingNotifier::onMediaAction(PlayerMediaAction action) {
  switch (action) {
    case PlayerMediaAction::next: next(); break;
    case PlayerMediaAction::previous: previous(); break;
    case PlayerMediaAction::resume: resume(); break;
    case PlayerMediaAction::pause: pause(); break;
  }
}

void NowPlayingNotifier::onOutputLost() {
  auto recovery = ref().read(outputRouteRecoveryProvider.notifier());
  // One loss can be reported twice, by the route fault stream and by a guard error from a load.
  // The second report would find the intent already paused and record that nothing was playing,
  // and playback wouldn't resume after the recovery.
  if (recovery->current().lost) return;
  const bool wasPlaying = intent_ == PlaybackIntent::playing;
  recovery->markLost(wasPlaying);
  // The engine's decks are gone with the output: a later start loads anew.
  engineSnapshot_.reset();
  // Not kept, since the user didn't ask for this pause; a restart still finds the intent stored
  // before the loss.
  setIntent(PlaybackIntent::paused, false);
  loadPending_ = false;
  cancelTimers();
  applyEngineIntent(PlaybackIntent::paused);
  ref().read(playbackImpairmentProvider.notifier())->record(AudioOutputImpairment{});
  publish();
}

// --- Plays and the stall watchdog -----------------------------------------------------------

void NowPlayingNotifier::reportPlayIfDue(bool completed) {
  const auto* track = currentTrack();
  if (!track || playReported_) return;
  if (!completed && position_ < kPlayReportThreshold) return;
  // Set before the report is on its way, so the next position tick doesn't send it again. It holds
  // for the whole selection, whether the threshold or the completion came first.
  playReported_ = true;
  reporting::PlayReport play;
  // A track that names its own channel is counted for that channel, not for the one of the
  // context.
  play.channelId = track->channelId.empty() ? context_.channelId : track->channelId;
  play.playedAt = playStartedAt_.value_or(async::EventLoop::current().wallNow());
  play.playedMs = std::chrono::duration_cast<std::chrono::milliseconds>(position_).count();
  play.sessionId = ref().read(playbackSessionControllerProvider)->currentSessionId().value_or("");
  play.trackId = track->id;
  play.wasOffline = false;
  auto reporter = ref().read(reporting::playReporterProvider.future());
  // A copy, as the report may fail after the notifier is gone.
  auto logger = *logger_;
  const auto trackId = track->id;
  auto appending = reporter.then([play](const std::shared_ptr<reporting::PlayReporter>& sink) {
    return sink->enqueuePlay(play);
  });
  async::detach(appending.catchError([logger, trackId](std::exception_ptr error) {
    logger.warn(kLogTag, "play of " + trackId + " was not reported", error);
  }));
}

void NowPlayingNotifier::updateWatchdog(bool progressed) {
  // Silence is a stall only while sound is expected. In each other case the timer is cancelled,
  // and a later call with the conditions met starts a full timeout again.
  const bool armed = mounted() && intent_ == PlaybackIntent::playing && currentTrack() && !outputLost() &&
                     admissionOpen_ && !retryTimer_.isActive();
  if (!armed) {
    stallTimer_.cancel();
    return;
  }
  if (stallSelection_ != selectionSerial_) {
    stallSelection_ = selectionSerial_;
    stallsOfSelection_ = 0;
  }
  // Restarted by audible progress only; fires after 25 s without it. The
  // progress of every position tick only moves the due time on.
  if (stallTimer_.isActive() && !progressed) return;
  // Progress moves only the due time, not the timer. Armed at 0 s, the timer runs to 25 s;
  // progress at 10 s sets the due time to 35 s, so at 25 s armStallTimer finds 10 s left and arms
  // itself for those. This avoids a new timer for every position tick.
  stallDue_ = async::EventLoop::current().now() + kStallTimeout;
  if (!stallTimer_.isActive()) armStallTimer(kStallTimeout);
}

void NowPlayingNotifier::armStallTimer(async::Duration delay) {
  std::weak_ptr<NowPlayingNotifier> weak = weak_from_this();
  stallTimer_ = async::Timer::oneShot(delay, [weak] {
    auto self = weak.lock();
    if (!self || !self->mounted()) return;
    const auto now = async::EventLoop::current().now();
    if (now < self->stallDue_) {
      self->armStallTimer(std::chrono::duration_cast<async::Duration>(self->stallDue_ - now));
      return;
    }
    self->onStall();
  });
}

void NowPlayingNotifier::onStall() {
  const auto* track = currentTrack();
  if (!track) return;
  error_ = std::make_exception_ptr(PlaybackStalled(track->id));
  logger_->warn(kLogTag, "playback stalled on " + track->id);
  publish();
  // The first stall of a selection is reloaded at once, each further one only after
  // kRepeatedStallDelay, so a source that keeps stalling isn't loaded in a tight loop.
  // updateWatchdog resets the count when the selection changes.
  const bool repeated = stallsOfSelection_++ > 0;
  if (!repeated) {
    reloadAtLastPosition();
    // The reload is watched in turn: if it brings no sound within the timeout, the next stall is
    // raised.
    updateWatchdog();
    return;
  }
  std::weak_ptr<NowPlayingNotifier> weak = weak_from_this();
  stallReloadTimer_ = async::Timer::oneShot(kRepeatedStallDelay, [weak] {
    auto self = weak.lock();
    if (!self || !self->mounted() || self->intent_ != PlaybackIntent::playing) return;
    self->reloadAtLastPosition();
    self->updateWatchdog();
  });
}

// --- Operations ----------------------------------------------------------------------------

void NowPlayingNotifier::pause() {
  if (!ready()) return;
  // The loss has already paused the engine. What is left of a pause is to keep the recovery from
  // resuming and to store the wish for a restart.
  if (outputLost()) {
    ref().read(outputRouteRecoveryProvider.notifier())->setResume(false);
    keepIntent(PlaybackIntent::paused);
    return;
  }
  if (!admissionOpen_) return;
  const auto* settled = state().settled();
  if (!settled || settled->intent == PlaybackIntent::paused) return;
  setIntent(PlaybackIntent::paused, true);
  loadPending_ = false;
  cancelTimers();
  applyEngineIntent(PlaybackIntent::paused);
  pauseEngine("pausing");
  publish();
}

void NowPlayingNotifier::resume() {
  if (!ready()) return;
  const auto* settled = state().settled();
  if (!settled || settled->intent == PlaybackIntent::playing) return;
  if (refusedForOutput("resume")) return;
  setIntent(PlaybackIntent::playing, true);
  error_ = nullptr;
  // Published before the start, so the changed intent shows at once and not only after the waits
  // for output and slot.
  publish();
  startDetached("resuming");
}

void NowPlayingNotifier::togglePlay() {
  if (!ready()) return;
  const auto* settled = state().settled();
  if (!settled) return;
  if (settled->intent == PlaybackIntent::playing) {
    pause();
    return;
  }
  resume();
}

void NowPlayingNotifier::ensurePlaying() {
  if (!ready() || !engine_ || !state().settled()) return;
  if (refusedForOutput("ensurePlaying")) return;
  // Unlike resume, this also acts when the intent is already playing but nothing is heard or being
  // loaded, so it can set a silent player going again.
  if (intent_ == PlaybackIntent::playing && (audible() || loadPending_)) return;
  setIntent(PlaybackIntent::playing, true);
  error_ = nullptr;
  publish();
  startDetached("ensuring playback");
}

void NowPlayingNotifier::next() {
  if (!ready() || !currentTrack()) return;
  if (refusedForOutput("next")) return;
  const auto following =
      nextIndex(*order_.currentIndex, order_.effective.size(), options().loopMode);
  if (!following) return;
  userSelect(*following, PlayerTransitionCause::explicitSkip);
}

void NowPlayingNotifier::previous() {
  if (!ready() || !currentTrack()) return;
  if (refusedForOutput("previous")) return;
  const auto k = *order_.currentIndex;
  const auto back = previousIndex(k, order_.effective.size(), options().loopMode);
  if (back == k) {
    // The first track with loop off: start it again.
    if (intent_ == PlaybackIntent::playing && engine_) {
      position_ = Micros{0};
      auto engine = engine_;
      detachLogged(async::futureOf([engine] { return engine->seek(Micros{0}); }), "restarting the track");
      publish();
    }
    return;
  }
  userSelect(back, PlayerTransitionCause::explicitSkip);
}

void NowPlayingNotifier::seek(Micros position) {
  const auto* track = currentTrack();
  if (!ready() || !track || track->live || !engine_) return;
  // Set without waiting for the engine: the position shown jumps at once, and a reload before the
  // next position event returns to the place sought.
  position_ = position;
  auto engine = engine_;
  detachLogged(async::futureOf([engine, position] { return engine->seek(position); }), "seeking");
  publish();
}

void NowPlayingNotifier::selectQueueIndex(std::size_t index) {
  if (!ready() || index >= order_.effective.size()) return;
  if (refusedForOutput("selectQueueIndex")) return;
  userSelect(index, PlayerTransitionCause::queueSelection);
}

void NowPlayingNotifier::cycleLoopMode() {
  if (!ready()) return;
  const auto mode = options().loopMode;
  const auto nextMode = mode == VenueLoopMode::off ? VenueLoopMode::all
                        : mode == VenueLoopMode::all ? VenueLoopMode::one
                                                     : VenueLoopMode::off;
  detachLogged(setLoopMode(nextMode), "changing the loop mode");
}

void NowPlayingNotifier::toggleShuffle() {
  if (!ready()) return;
  detachLogged(setShuffle(!options().shuffleEnabled), "changing shuffle");
}

async::Future<bool> NowPlayingNotifier::startWhenEngineReady() {
  auto self = shared_from_this();
  // The build and the engine may come in either order, so both are awaited. A failed build ends
  // the first wait too, and the check for a current track then gives false.
  auto building = firstBuild_.future();
  co_await building;
  auto waiting = engineReady_.future();
  co_await waiting;
  if (!mounted() || !engine_ || !currentTrack()) co_return false;
  if (refusedForOutput("startWhenEngineReady")) co_return false;
  // Already playing on by itself after the restart: not loaded twice.
  if (intent_ == PlaybackIntent::playing && (audible() || loadPending_)) co_return true;
  setIntent(PlaybackIntent::playing, true);
  error_ = nullptr;
  publish();
  auto starting = startSelected(std::nullopt);
  auto started = co_await starting;
  co_return started.started;
}

void NowPlayingNotifier::setVolume(int percent) {
  if (!mounted()) return;
  detachLogged(ref().read(volumeControllerProvider.notifier())->setLevel(percent), "setting the volume");
}

async::Future<void> NowPlayingNotifier::setLoopMode(VenueLoopMode mode) {
  auto self = shared_from_this();
  if (!mounted() || options().loopMode == mode) co_return;
  // The options change at once; their write to disk is awaited after the republication.
  auto storing = ref().read(playerPlaybackOptionsProvider.notifier())->setLoopMode(mode);
  // The loop mode decides what comes next, so a new projection goes out. Its new generation also
  // makes an announced crossfade to the former successor void.
  publishProjection();
  co_await storing;
}

async::Future<void> NowPlayingNotifier::setShuffle(bool enabled) {
  auto self = shared_from_this();
  if (!mounted() || options().shuffleEnabled == enabled) co_return;
  auto storing = ref().read(playerPlaybackOptionsProvider.notifier())->setShuffleEnabled(enabled);
  // No new epoch is drawn, so the engine plays on undisturbed; only what follows the current track
  // is told anew.
  order_ = withShuffle(order_, enabled, random_);
  publish();
  publishProjection();
  co_await storing;
}

void NowPlayingNotifier::playContext(PlaybackContext context, std::size_t startIndex) {
  if (!ready() || context.tracks.empty() || outputLost()) return;
  setIntent(PlaybackIntent::playing, true);
  error_ = nullptr;
  applyContext(std::move(context), startIndex);
  markManualChannelSource();
  processing_ = PlaybackProcessingState::loading;
  publish();
  startDetached("playing the context");
}

async::Future<void> NowPlayingNotifier::applyResolvedChannel(PlaybackContext context, ApplyOptions options) {
  auto self = shared_from_this();
  if (!ready() || context.channelId.empty()) co_return;
  // A channel that is already current is left playing; only reseat starts it over from its first
  // track.
  if (!options.reseat && hasContext_ && context_.channelId == context.channelId) co_return;
  if (context.tracks.empty()) throw ChannelHasNoTracks(context.channelId);
  setIntent(options.startIntent, true);
  error_ = nullptr;
  applyContext(std::move(context), 0);
  if (options.startIntent != PlaybackIntent::playing) co_return;
  // An admission the caller already holds is passed on, since startSelected asks for a slot only
  // without one.
  auto starting = startSelected(options.slotAdmission);
  auto started = co_await starting;
  // Only a denial reaches the caller as an error. A failed load doesn't, as onLoadFailure has by
  // then chosen a retry or another track.
  if (started.denial) std::rethrow_exception(started.denial);
}

void NowPlayingNotifier::adoptQueueOrder(std::vector<PlayerTrack> tracks) {
  // Takes over a new order of the queue without selecting anything: the epoch stays and the engine
  // isn't called. A station context is left as it is.
  if (!ready() || tracks.empty() || (hasContext_ && context_.isStationContext)) return;
  auto adopted = withAdoptedBaseOrder(order_, tracks, options().shuffleEnabled);
  if (!adopted) return;
  order_ = std::move(*adopted);
  publish();
  publishProjection();
}

async::Future<void> NowPlayingNotifier::applyRemoteChannel(std::string channelId) {
  auto self = shared_from_this();
  if (!ready() || channelId.empty() || channelId == currentChannelId()) co_return;
  auto repository = ref().read(playerRepositoryProvider);
  auto loading = async::attempt(repository->loadContext(channelId));
  auto loaded = co_await loading;
  if (!mounted()) co_return;
  // Nothing has been changed up to here, so a channel that can't be loaded leaves the present one
  // playing.
  if (loaded.failed()) {
    logger_->warn(kLogTag, "remote SET_CHANNEL failed for " + channelId, loaded.error());
    co_return;
  }
  playContext(std::move(loaded.value()));
}

void NowPlayingNotifier::markManualChannelSource() {
  if (!mounted() || currentChannelId().empty()) return;
  ref().read(playbackSourceAttributionProvider.notifier())
      ->set({PlaybackSourceKind::manualChannel, currentChannelId(), ""});
}

void NowPlayingNotifier::markScheduleChannelSource(const std::string& channelId, const std::string& scheduleEntryKey) {
  // The mark counts only for the channel that is current now, so it must follow the channel's
  // application; a late mark for another channel would credit its plays to the wrong schedule
  // entry.
  if (!mounted() || channelId.empty() || scheduleEntryKey.empty() || channelId != currentChannelId()) return;
  ref().read(playbackSourceAttributionProvider.notifier())
      ->set({PlaybackSourceKind::scheduleChannel, channelId, scheduleEntryKey});
}

async::Future<PlayerAudioMaintenanceSnapshot> NowPlayingNotifier::closeAndDrainForAudioClear() {
  // Callers share one drain: a second call, even after the first has finished, gets the same
  // result until reopenAdmissionAfterAudioClear resets it.
  if (drain_) return *drain_;
  auto self = shared_from_this();
  drain_ = async::futureOf([self]() -> async::Future<PlayerAudioMaintenanceSnapshot> {
    PlayerAudioMaintenanceSnapshot out;
    // Closed before the first wait, so that no new start is admitted while the engine is being
    // paused and released.
    self->admissionOpen_ = false;
    out.admissionClosed = true;
    // Quiesce here rather than rely on a later pause, which closed admission makes inert.
    self->setIntent(PlaybackIntent::paused, false);
    self->loadPending_ = false;
    self->cancelTimers();
    auto engine = self->engine_;
    auto* maintenance = self->port();
    out.quiesced = true;
    self->applyEngineIntent(PlaybackIntent::paused);
    if (engine) {
      auto pausing = async::attempt([&] { return engine->pause(); });
      auto paused = co_await pausing;
      if (paused.failed()) out.quiesced = false;
    }
    self->publish();
    // Released sources: a start after the clear loads anew.
    self->engineSnapshot_.reset();
    if (!maintenance) {
      // An engine without the maintenance interface has nothing to ask, so it is reported as idle
      // and released. With it, the engine's own answer is reported, and a failed release sets
      // neither flag.
      out.loadsIdle = true;
      out.sourcesReleased = true;
    } else {
      auto releasing = async::attempt([&] { return maintenance->stopAndReleaseAudio(); });
      auto released = co_await releasing;
      if (!released.failed()) {
        out.loadsIdle = released.value().loadsIdle;
        out.sourcesReleased = released.value().sourcesReleased;
      }
    }
    co_return out;
  });
  return *drain_;
}

void NowPlayingNotifier::reopenAdmissionAfterAudioClear() {
  if (!mounted()) return;
  drain_.reset();
  admissionOpen_ = true;
  if (auto* maintenance = port()) {
    try {
      maintenance->reopenAudioAdmission();
    } catch (...) {
      logger_->warn(kLogTag, "reopening the engine's admission failed", std::current_exception());
    }
  }
  auto recovery = ref().read(outputRouteRecoveryProvider.notifier());
  // Read before clear, since the wish to resume is needed below.
  const auto lost = recovery->current();
  if (!lost.lost) return;
  recovery->clear();
  ref().read(playbackImpairmentProvider.notifier())->clear();
  publish();
  if (lost.resume && currentTrack()) {
    setIntent(PlaybackIntent::playing, true);
    publish();
    // onOutputLost left position_ alone, so playback goes on from where the output broke off.
    reloadAtLastPosition();
  }
}

void NowPlayingNotifier::halt() {
  if (!mounted()) return;
  // Not kept, unlike in pause: a restart goes by the intent stored before the halt. The halt also
  // works while admission is closed or the output is lost, where pause would return early.
  setIntent(PlaybackIntent::paused, false);
  loadPending_ = false;
  cancelTimers();
  applyEngineIntent(PlaybackIntent::paused);
  pauseEngine("pausing for the halt");
  publish();
}

async::Future<void> NowPlayingNotifier::resetForUnpair() {
  auto self = shared_from_this();
  if (!mounted()) co_return;
  halt();
  auto session = ref().read(playbackSessionControllerProvider);
  auto ending = async::attempt(session->end());
  auto ended = co_await ending;
  // Only logged, so that a session that can't be ended doesn't keep the player from being emptied
  // below.
  if (ended.failed()) logger_->warn(kLogTag, "ending the playback session failed", ended.error());
  if (!mounted()) co_return;
  ++contextSerial_;
  hasContext_ = false;
  context_ = {};
  order_ = {};
  // There is no new track, but a new epoch still makes late answers and events for the old one
  // fall away.
  epoch_ = ++epochCounter_;
  error_ = nullptr;
  position_ = Micros{0};
  duration_.reset();
  processing_ = PlaybackProcessingState::idle;
  auto clearingQueue = ref().read(playbackQueueRecorderProvider)->clear();
  auto clearingResume = ref().read(playbackResumeStoreProvider)->clear();
  // The store is being cleared, so the remembered value goes too. Otherwise keepIntent would take
  // the next equal intent as already saved and skip its write.
  keptIntent_.reset();
  slotUnreachableFor_.clear();
  ref().read(playbackSourceAttributionProvider.notifier())->reset();
  // The empty state is published while the two clears are still running, so the player shows empty
  // without waiting for the stores; their errors reach the caller through the waits at the end.
  publish();
  publishProjection();
  co_await clearingQueue;
  co_await clearingResume;
}

void NowPlayingNotifier::setIntent(PlaybackIntent intent, bool keep) {
  intent_ = intent;
  // Raised even if the intent stays the same. playOnAfterRestart needs this to tell the paused
  // state left by the build from a halt ordered since then, which sets the same value.
  ++intentSerial_;
  if (keep) keepIntent(intent);
}

void NowPlayingNotifier::keepIntent(PlaybackIntent intent) {
  // Compared with the stored intent, not with intent_: if playing was stored and a halt paused the
  // player without keeping it, a resume needs no write.
  if (!mounted() || keptIntent_ == intent) return;
  keptIntent_ = intent;
  detachLogged(ref().read(playbackResumeStoreProvider)->saveIntent(intent), "saving the play intent");
}

void NowPlayingNotifier::playOnAfterRestart() {
  const auto serial = intentSerial_;
  std::weak_ptr<NowPlayingNotifier> weak = weak_from_this();
  engineReady_.future().onComplete([weak, serial](const async::Future<void>&) {
    // A task, not a microtask: the build's state is published first.
    async::EventLoop::current().post([weak, serial] {
      auto self = weak.lock();
      if (!self || !self->mounted()) return;
      // Paused meanwhile (the venue, the schedule, a shutdown): it stays so. A
      // start asked for before the engine was there is made now.
      if (self->intentSerial_ != serial && self->intent_ == PlaybackIntent::paused) return;
      self->logger_->info(kLogTag, "playing on after the restart");
      self->ensurePlaying();
    });
  });
}

void NowPlayingNotifier::detachLogged(async::Future<void> future, std::string what) {
  // Before build has set the logger there is nowhere to report to, so an error is dropped.
  if (!logger_) {
    future.ignore();
    return;
  }
  // The handler gets a copy of the logger and no pointer to the notifier, so it can still log
  // after the notifier is gone.
  auto logger = *logger_;
  async::detach(future.catchError([logger, what](std::exception_ptr error) {
    logger.warn(kLogTag, what + " failed", error);
  }));
}

}  // namespace yosk::player
