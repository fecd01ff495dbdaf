#include "quenza/audio_player.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "core/async/attempt.h"
#include "core/async/event_loop.h"
#include "core/utils/errors.h"
#include "quenza/proxy_http_server.h"
#include "quenza_platform_interface/quenza_log.h"

namespace yosk::quenza {

using async::Future;
using Duration = std::optional<Micros>;

namespace {

const char* kTag = "player.audio";

// One platform object for the whole process, empty until `platformInstance()` first fills it.
std::shared_ptr<QuenzaPlatform>& takenPlatform() {
  static std::shared_ptr<QuenzaPlatform> p;
  return p;
}

WallTime wallNow() { return async::EventLoop::current().wallNow(); }

// The code "abort" is what `translate()` turns into a PlayerInterruptedException.
PlatformError interrupted() { return PlatformError("abort", "Loading interrupted"); }

// Platform errors become the player's own exceptions; others pass unchanged.
std::exception_ptr translate(std::exception_ptr error) {
  // Rethrowing is the way to get at the type inside an exception_ptr.
  try {
    std::rethrow_exception(error);
  } catch (const PlatformError& e) {
    const std::string& code = e.code();
    int number = 0;
    // The code counts as a number only if the whole string parses: "12" becomes
    // PlayerException(12), while "12x" falls through to the fixed number 9999999.
    auto [ptr, ec] = std::from_chars(code.data(), code.data() + code.size(), number);
    if (ec == std::errc() && ptr == code.data() + code.size() && !code.empty())
      return std::make_exception_ptr(PlayerException(number, e.what(), std::map<std::string, std::string>{}));
    if (code == "abort") return std::make_exception_ptr(PlayerInterruptedException(e.what()));
    return std::make_exception_ptr(PlayerException(9999999, e.what()));
  } catch (...) {
    return std::current_exception();
  }
}

// The native player's InitRequest: the activation travels with it once.
InitRequest nativeInitRequest(const std::string& playerId, const WindowsAudioActivation& activation) {
  InitRequest init;
  init.id = playerId;
  init.windowsActivationKey = activation.key;
  init.windowsOutputEndpointId = activation.outputEndpointId;
  init.windowsRoutingGeneration = activation.routingGeneration;
  return init;
}

template <class T>
void ignoreFailure(const Future<T>& f) {
  f.ignore();
}

}  // namespace

// A pending completion that can be settled once from several places.
struct AudioPlayer::Completion {
  async::Promise<void> promise;
  bool pending() const { return !promise.isCompleted(); }
  void complete() {
    if (pending()) promise.complete();
  }
  void fail(std::exception_ptr e) {
    if (pending()) promise.completeError(e);
  }
};

// One activation or deactivation, shared by `platformTask()` and the completion handler in
// `setPlatformActive()`. Both may try to settle its promises, so each attempt first checks that
// they are still open.
struct AudioPlayer::Request {
  bool active = false;
  bool forced = false;
  std::uint64_t generation = 0;
  std::optional<WindowsAudioActivation> activation;
  async::Promise<Duration> duration;
  std::shared_ptr<Completion> play;
  // Position, index and source are captured when the request is made, because the player's own
  // values can change while the task waits.
  Micros position{0};
  std::optional<int> index;
  std::shared_ptr<AudioSource> source;

  void completeDuration(Duration d) {
    if (!duration.isCompleted()) duration.complete(d);
  }
};

struct AudioPlayer::PositionFeed {
  LatestValue<Micros> out;
  async::Subscription durationSub, eventSub;
  async::Timer timer;
  bool closed = false;
  std::optional<Micros> last;
  void emit(Micros p) {
    // Timer ticks and playback events both end up here, so a repeated position is dropped.
    if (closed || (last && *last == p)) return;
    last = p;
    out.add(p);
  }
  void close() {
    if (closed) return;
    // Set before the steps below, so a handler that they trigger finds the feed already closed.
    closed = true;
    timer.cancel();
    durationSub.cancel();
    eventSub.cancel();
    out.close();
  }
};

// ---------------------------------------------------------------------------
// Construction and accessors

AudioPlayer::AudioPlayer(std::chrono::milliseconds proxyIdleTimeout)
    : playerId_(randomUuid()),
      platform_(Future<PlatformPtr>::value(nullptr)),
      proxy_(std::make_unique<ProxyHttpServer>(proxyIdleTimeout)),
      durationFuture_(Future<Duration>::value(std::nullopt)) {
  playbackEvent_.updateTime = wallNow();
}

std::shared_ptr<AudioPlayer> AudioPlayer::create(std::chrono::milliseconds proxyIdleTimeout) {
  std::shared_ptr<AudioPlayer> p(new AudioPlayer(proxyIdleTimeout));
  // Runs after the shared pointer owns the object, since `weak_from_this()` and
  // `shared_from_this()` do not work inside the constructor.
  p->construct();
  return p;
}

void AudioPlayer::construct() {
  publishEvent(playbackEvent_);
  shuffleModeEnabledStream_.add(false);
  loopModeStream_.add(LoopModeMessage::off);
  // Forced, because an unforced deactivation of a player that is not active returns at once and
  // would leave `platform_` holding the null pointer from the constructor.
  ignoreFailure(setPlatformActive(false, true));
  sequence_.add({});
  // The old asset cache folder of earlier versions goes, without waiting.
  std::error_code ec;
  // The error_code overloads keep file system trouble from throwing out of the player's creation.
  auto old = std::filesystem::temp_directory_path(ec) / "quenza_asset_cache";
  if (!ec && std::filesystem::exists(old, ec)) {
    std::filesystem::remove_all(old, ec);
    if (ec) log(LogLevel::warn, kTag, "Failed to delete old asset cache dir: " + ec.message());
  }
}

AudioPlayer::~AudioPlayer() = default;

std::shared_ptr<QuenzaPlatform> AudioPlayer::platformInstance() {
  auto& p = takenPlatform();
  if (!p) {
    p = QuenzaPlatform::instance();
    // Native players left from an earlier run of the app go first.
    ignoreFailure(p->disposeAllPlayers({}));
  }
  return p;
}

void AudioPlayer::resetPlatformForTesting() { takenPlatform().reset(); }

std::vector<std::shared_ptr<AudioSource>> AudioPlayer::sequence() const {
  return sequence_.value().value_or(std::vector<std::shared_ptr<AudioSource>>{});
}

// Extrapolates from the last known position while playing and ready: an update at 10 s, seen 2 s
// later at speed 1.5, gives 13 s, or 12 s if that is the duration. In other states the stored
// position stands still. The state is read from the current event, even when another event is
// passed in.
Micros AudioPlayer::getPositionFor(const PlaybackEvent& event) const {
  if (playing() && playbackEvent_.processingState == ProcessingState::ready) {
    auto elapsed = std::chrono::duration_cast<Micros>(wallNow() - event.updateTime);
    auto result = event.updatePosition + Micros(static_cast<std::int64_t>(elapsed.count() * speed()));
    if (event.duration && result > *event.duration) result = *event.duration;
    return result;
  }
  return event.updatePosition;
}

// Stores the event before telling listeners, so those who read the player back see the new state.
// The first call feeds each derived stream; later calls feed just those whose value changed. It
// also releases coroutines waiting in `waitUntilNotLoading()`.
void AudioPlayer::publishEvent(const PlaybackEvent& event) {
  auto previous = playbackEvent_;
  bool first = !playbackEvents_.value().has_value();
  playbackEvent_ = event;
  playbackEvents_.add(event);
  if (first || previous.processingState != event.processingState) processingState_.add(event.processingState);
  if (first || previous.bufferedPosition != event.bufferedPosition) bufferedPosition_.add(event.bufferedPosition);
  if (first || previous.currentIndex != event.currentIndex) currentIndex_.add(event.currentIndex);
  PlayerState state{playing(), event.processingState};
  if (!playerState_.value() || *playerState_.value() != state) playerState_.add(state);
  if (event.processingState != ProcessingState::loading) {
    // Taken out of the member first, so that a waiter added while these complete is kept for the
    // next change.
    auto waiters = std::move(notLoadingWaiters_);
    notLoadingWaiters_.clear();
    for (auto& w : waiters) w.complete();
  }
}

void AudioPlayer::broadcastSequence() {
  sequence_.add(audioSource_ ? std::vector<std::shared_ptr<AudioSource>>{audioSource_}
                             : std::vector<std::shared_ptr<AudioSource>>{});
}

std::shared_ptr<IdleAudioPlayer> AudioPlayer::newIdlePlayer() {
  // The player owns the idle player, so a strong pointer in this callback would form a cycle and
  // neither would be freed.
  std::weak_ptr<AudioPlayer> weak = weak_from_this();
  return std::make_shared<IdleAudioPlayer>(playerId_, [weak] {
    auto self = weak.lock();
    return self ? self->sequence() : std::vector<std::shared_ptr<AudioSource>>{};
  });
}

void AudioPlayer::registerAudioSource(const std::shared_ptr<AudioSource>& source) {
  registeredSources_[source->id()] = source;
}

// Detaches the earlier sources and takes them out of the proxy. The kept source stays registered,
// so setting the same source again does not cut its stream.
void AudioPlayer::forgetOtherSources(const std::shared_ptr<AudioSource>& keep) {
  for (auto it = registeredSources_.begin(); it != registeredSources_.end();) {
    if (it->second == keep) {
      ++it;
      continue;
    }
    it->second->detach();
    proxy_->removeStreamAudioSource(it->first);
    it = registeredSources_.erase(it);
  }
}

// ---------------------------------------------------------------------------
// Source operations

Future<Duration> AudioPlayer::setAudioSourceWithWindowsActivation(std::shared_ptr<AudioSource> source,
                                                                  WindowsAudioActivation activation) {
  return sourceOperation(std::move(source), std::move(activation));
}

Future<Duration> AudioPlayer::setAudioSource(std::shared_ptr<AudioSource> source) {
  return sourceOperation(std::move(source), std::nullopt);
}

Future<Duration> AudioPlayer::setAsset() {
  return setAudioSource(AudioSource::asset("assets/diagnostics/decoder-smoke.wav"));
}

// Common path for setting a source. The first load, with no native player, must bring an
// activation; while a native player is active, bringing one is an error. Violations come back as
// failed futures, before the current source has been touched.
Future<Duration> AudioPlayer::sourceOperation(std::shared_ptr<AudioSource> source,
                                              std::optional<WindowsAudioActivation> activation) {
  if (disposed_) return Future<Duration>::value(std::nullopt);
  try {
    if (!nativeActive_) {
      if (!activation)
        throw StateError("This AudioPlayer requires Windows activation at first source load.");
      activation->validate();
      pendingActivation_ = *activation;
    } else if (activation) {
      throw StateError("A routed native player already exists; do not replace its route.");
    }
  } catch (...) {
    return Future<Duration>::error(std::current_exception());
  }
  // Cleared until the reset event has gone out, so a listener reacting to that event does not find
  // the old source still in place.
  audioSource_ = nullptr;
  // Present but holding defaults, not nullopt: `platformTask()` fills a missing value with the
  // position and index captured in its request.
  initialSeekValues_ = InitialSeekValues{};
  PlaybackEvent fresh;
  fresh.updateTime = wallNow();
  fresh.currentIndex = 0;
  publishEvent(fresh);
  audioSource_ = source;
  forgetOtherSources(source);
  broadcastSequence();
  return load();
}

Future<Duration> AudioPlayer::load() {
  if (disposed_) return Future<Duration>::value(std::nullopt);
  if (!audioSource_) return Future<Duration>::error(std::runtime_error("Must set AudioSource before loading"));
  // Without a native player the activation does the loading itself, as the last step of
  // `platformTask()`.
  if (!nativeActive_) return setPlatformActive(true);
  InitialSeekValues values = initialSeekValues_.value_or(InitialSeekValues{});
  // Used for one load, so a later one does not jump back to the same start.
  initialSeekValues_.reset();
  auto self = shared_from_this();
  auto source = audioSource_;
  return platform_.then([self, source, values](const PlatformPtr& platform) {
    return self->loadOnPlatform(platform, source, values);
  });
}

// ---------------------------------------------------------------------------
// Activation and deactivation

bool AudioPlayer::overtaken(const Request& r) const { return activationGeneration_ != r.generation; }

void AudioPlayer::failPending(const Request& r, std::exception_ptr error) {
  if (!r.duration.isCompleted()) r.duration.completeError(error);
  if (r.play) r.play->fail(error);
}

// Called after waits in `platformTask()`. For an overtaken activation it fails the duration and
// the play waiting on it, then throws to end the task; otherwise it returns and the task goes on.
void AudioPlayer::interruptionCheck(const Request& r) {
  if (!overtaken(r)) return;
  if (!r.active) return;  // an overtaken deactivation ends quietly
  auto error = std::make_exception_ptr(interrupted());
  failPending(r, error);
  std::rethrow_exception(error);
}

// Starts the switch to a native or an idle player and returns the duration of the load that
// follows. If the player is already in the wanted state, the latest duration future is returned
// and nothing is started. `play`, if given, is settled by the activation.
Future<Duration> AudioPlayer::setPlatformActive(bool active, bool forced, std::shared_ptr<Completion> play) {
  if (disposed_) return Future<Duration>::value(std::nullopt);
  if (!forced && active == nativeActive_) return durationFuture_;
  auto r = std::make_shared<Request>();
  r->active = active;
  r->forced = forced;
  r->play = std::move(play);
  if (active) {
    if (!pendingActivation_)
      return Future<Duration>::error(
          StateError("Native activation requires a WindowsAudioActivation from the first source operation."));
    r->activation = pendingActivation_;
    pendingActivation_.reset();  // used once
  }
  activating_ = active;
  // From here on, earlier requests count as overtaken. `nativeActive_` changes now and not when
  // the player exists, so a second call in the meantime sees the state being worked towards.
  r->generation = ++activationGeneration_;
  nativeActive_ = active;
  r->position = position();
  r->index = playbackEvent_.currentIndex;
  r->source = audioSource_;
  auto task = platformTask(r);
  platform_ = task;
  std::weak_ptr<AudioPlayer> weak = weak_from_this();
  task.onComplete([weak, r](const Future<PlatformPtr>& done) {
    if (!done.hasError()) return;
    auto self = weak.lock();
    // Only this request's own flags: a newer activation already under way
    // keeps its state.
    if (self && self->activationGeneration_ == r->generation) {
      self->nativeActive_ = false;
      self->activating_ = false;
    }
    // Covers a task that ended by throwing with its promises still open, for example when
    // replaying the volume failed.
    r->duration.isCompleted() ? void() : r->duration.completeError(done.errorPtr());
    if (r->play) r->play->fail(done.errorPtr());
  });
  return r->duration.future();
}

// Resolves to the platform now in use. Failures to create or load are reported through the
// request's promises while the task still returns a platform, so calls queued on `platform_` have
// something to talk to. An activation that is overtaken or cannot replay a setting ends with an
// exception instead.
Future<AudioPlayer::PlatformPtr> AudioPlayer::platformTask(std::shared_ptr<Request> r) {
  auto self = shared_from_this();
  auto disposedDuringActivation = [] {
    return std::make_exception_ptr(StateError("AudioPlayer was disposed during activation."));
  };

  // Leave the current platform: its events stop, and a native one is disposed
  // unless this is the forced deactivation of construction.
  eventSubscription_.cancel();
  dataSubscription_.cancel();
  if (!r->forced && currentPlatform_ && currentPlatform_ != idlePlatform_) {
    try {
      // A failure here is logged and not passed on, so the new platform is still created.
      auto disposingPrevious = disposePlatform(currentPlatform_);
      co_await disposingPrevious;
    } catch (const std::exception& e) {
      log(LogLevel::warn, kTag, std::string("disposing the native player failed: ") + e.what());
    }
  }
  // `dispose()` may have run during the wait above, so this is checked again after each long step
  // before anything new is set up.
  if (disposed_) {
    failPending(*r, disposedDuringActivation());
    co_return newIdlePlayer();
  }

  // Obtain the new platform: a native player made with the activation, or a
  // fresh idle player.
  PlatformPtr platform;
  if (r->active) {
    auto creatingNative = async::attempt([&] {
      // Stored before it is awaited, so `disposeOnce()` can find a native player that is still
      // being created and wait for it.
      nativePlatform_ = platformInstance()->init(nativeInitRequest(playerId_, *r->activation));
      return *nativePlatform_;
    });
    auto created = co_await creatingNative;
    if (created.failed()) {
      nativePlatform_.reset();
      // Newer requests have already set these flags for themselves, so an overtaken one leaves
      // them alone.
      if (!overtaken(*r)) {
        nativeActive_ = false;
        activating_ = false;
      }
      failPending(*r, created.error());
      idlePlatform_ = newIdlePlayer();
      co_return idlePlatform_;
    }
    platform = created.value();
  } else {
    idlePlatform_ = newIdlePlayer();
    platform = idlePlatform_;
  }
  if (disposed_) {
    failPending(*r, disposedDuringActivation());
    co_return platform;
  }
  // A newer request took over meanwhile: an overtaken native player goes again.
  if (overtaken(*r)) {
    if (!r->active || platform == idlePlatform_) {
      // There is no native player to release here, so the caller gets an empty duration and no
      // error.
      r->completeDuration(std::nullopt);
      co_return platform;
    }
    try {
      auto disposingOvertaken = disposePlatform(platform);
      co_await disposingOvertaken;
    } catch (const std::exception& e) {
      log(LogLevel::warn, kTag, std::string("disposing an overtaken native player failed: ") + e.what());
    }
    // The request is an overtaken activation at this point, so this fails its waiters and throws.
    interruptionCheck(*r);
  }
  // Set once the request is known to be current; `loadOnPlatformRaw()` compares against it to
  // detect a platform that was replaced.
  currentPlatform_ = platform;

  // Replay the player's settings into the new native player.
  if (r->active) {
    if (r->source) publishEvent(playbackEvent_.copyWith(r->position, ProcessingState::loading));
    // Read before the waits below. A `play()` that arrives during them waits for `platform_` and
    // sends its own request, so it must not be sent from here as well.
    bool wasPlaying = playing();
    auto settingVolume = platform->setVolume({volume()});
    co_await settingVolume;
    interruptionCheck(*r);
    auto settingSpeed = platform->setSpeed({speed()});
    co_await settingSpeed;
    interruptionCheck(*r);
    // A failure to set pitch or skip-silence is swallowed and the activation goes on. Volume,
    // speed, loop and shuffle are outside such a block, so their failure ends the task.
    try {
      auto settingPitch = platform->setPitch({*pitch_.value()});
      co_await settingPitch;
    } catch (...) {
    }
    interruptionCheck(*r);
    try {
      auto settingSkipSilence = platform->setSkipSilence({skipSilence_});
      co_await settingSkipSilence;
    } catch (...) {
    }
    interruptionCheck(*r);
    auto settingLoopMode = platform->setLoopMode({loopMode_});
    co_await settingLoopMode;
    interruptionCheck(*r);
    auto settingShuffleMode =
        platform->setShuffleMode({shuffleModeEnabled_ ? ShuffleModeMessage::all : ShuffleModeMessage::none});
    co_await settingShuffleMode;
    interruptionCheck(*r);
    if (wasPlaying && r->play) ignoreFailure(sendPlayRequest(platform, r->play));
  }
  // Must come before the load: `loadOnPlatformRaw()` waits for an event that leaves the loading
  // state, and that event arrives through this subscription.
  subscribeTo(platform, r->index);

  // Load the source into the new platform. A failed native load deactivates
  // the player before the failure is reported.
  if (!r->source) {
    r->completeDuration(std::nullopt);
    co_return platform;
  }
  // An explicit start position wins; otherwise the load resumes where the player was when the
  // switch was requested.
  InitialSeekValues values = initialSeekValues_.value_or(InitialSeekValues{r->position, r->index});
  initialSeekValues_.reset();
  auto loading = async::attempt([&]() -> Future<void> {
    auto loadingSource = loadOnPlatform(platform, r->source, values);
    Duration d = co_await loadingSource;
    if (overtaken(*r) && r->active) interruptionCheck(*r);
    r->completeDuration(d);
  });
  const auto loaded = co_await loading;
  if (loaded.failed()) {
    if (!r->active) {
      // The idle player never got this load, so it says nothing: the player
      // itself leaves "loading", as the idle player would have.
      if (!overtaken(*r) && playbackEvent_.processingState != ProcessingState::idle)
        publishEvent(playbackEvent_.copyWith(values.position.value_or(Micros(0)), ProcessingState::idle, wallNow()));
      r->completeDuration(std::nullopt);
      co_return platform;
    }
    try {
      // This raises the generation, so the current request counts as overtaken from here on.
      auto deactivating = setPlatformActive(false);
      co_await deactivating;
    } catch (...) {
    }
    failPending(*r, loaded.error());
  }
  co_return platform;
}

// Wraps the raw load so that callers see the player's own exception types and not platform errors.
Future<Duration> AudioPlayer::loadOnPlatform(PlatformPtr platform, std::shared_ptr<AudioSource> source,
                                             InitialSeekValues values) {
  try {
    auto loading = loadOnPlatformRaw(std::move(platform), std::move(source), values);
    co_return co_await loading;
  } catch (...) {
    std::rethrow_exception(translate(std::current_exception()));
  }
}

Future<Duration> AudioPlayer::loadOnPlatformRaw(PlatformPtr platform, std::shared_ptr<AudioSource> source,
                                                InitialSeekValues values) {
  auto self = shared_from_this();
  // Remembered so that a switch of platform during one of the waits below ends this load as
  // interrupted, before its result reaches the streams.
  const auto generation = activationGeneration_;
  auto settingUp = source->setup(*this);
  co_await settingUp;
  if (generation != activationGeneration_) throw interrupted();
  broadcastSequence();
  LoadRequest request{source->toMessage(), values.position, values.index};
  // The decoder opens files and this player's own proxy, nothing else: a
  // loopback address on another port could reach any local service.
  const std::string& uri = request.audioSource.uri;
  // `rfind` from position 0 is a prefix test. The three slashes leave no room for a host name in a
  // file address.
  if (uri.rfind("file:///", 0) != 0 && !proxy_->serves(uri)) throw StateError("The source address is not allowed.");
  // Kept in the member as well, so that `setPlatformActive()` can hand out the duration of a load
  // still in progress.
  durationFuture_ = platform->load(request).then([](const LoadResponse& r) { return r.duration; });
  auto loadingDuration = durationFuture_;
  Duration d = co_await loadingDuration;
  if (generation != activationGeneration_) throw interrupted();
  duration_.add(d);
  if (platform != currentPlatform_) throw interrupted();
  // The duration can arrive before the platform reports a new state, so success is held back until
  // the player has left loading.
  auto leavingLoading = waitUntilNotLoading();
  co_await leavingLoading;
  if (generation != activationGeneration_) throw interrupted();
  co_return d;
}

Future<void> AudioPlayer::waitUntilNotLoading() {
  if (playbackEvent_.processingState != ProcessingState::loading || disposed_) return Future<void>::value();
  async::Promise<void> p;
  // Completed by `publishEvent()` once the state is no longer loading, or by `disposeOnce()`.
  notLoadingWaiters_.push_back(p);
  return p.future();
}

Future<void> AudioPlayer::disposePlatform(PlatformPtr platform) {
  auto self = shared_from_this();
  if (auto idle = std::dynamic_pointer_cast<IdleAudioPlayer>(platform)) {
    auto disposingIdle = idle->dispose({});
    co_await disposingIdle;
    co_return;
  }
  // Forgotten before the wait, so a `dispose()` arriving meanwhile does not dispose the same
  // player a second time.
  nativePlatform_.reset();
  auto disposingNative = async::attempt([&] { return platformInstance()->disposePlayer({playerId_}); });
  const auto disposedNative = co_await disposingNative;
  // If disposing by player id fails, the player object is asked directly, and a failure of that
  // reaches the caller.
  if (disposedNative.failed()) {
    auto disposing = platform->dispose({});
    co_await disposing;
  }
}

void AudioPlayer::subscribeTo(const PlatformPtr& platform, std::optional<int> capturedIndex) {
  // The player owns these subscriptions, so the handlers hold it weakly.
  std::weak_ptr<AudioPlayer> weak = weak_from_this();
  eventSubscription_ = platform->playbackEventMessageStream().listen(
      [weak, capturedIndex](const PlaybackEventMessage& m) {
        if (auto self = weak.lock()) self->onPlatformEvent(m, capturedIndex);
      },
      [weak](std::exception_ptr e) {
        if (auto self = weak.lock()) self->playbackEvents_.addError(e);
      });
  dataSubscription_ = platform->playerDataMessageStream().listen([weak](const PlayerDataMessage& m) {
    if (auto self = weak.lock()) self->onPlatformData(m);
  });
}

void AudioPlayer::onPlatformEvent(const PlaybackEventMessage& m, std::optional<int> capturedIndex) {
  Duration duration = m.duration;
  std::optional<int> index = m.currentIndex ? m.currentIndex : capturedIndex;
  auto seq = sequence();
  // The source keeps the last duration reported for it. If a source reported 180 s and a later
  // event carries none, the event still goes out with 180 s; the idle player reads the same value.
  if (index && *index >= 0 && static_cast<std::size_t>(*index) < seq.size()) {
    if (!duration)
      duration = seq[*index]->rememberedDuration;
    else
      seq[*index]->rememberedDuration = duration;
  }
  // During activation an idle report is shown as loading, so listeners see no drop to idle. The
  // first report of another state ends that masking.
  if (activating_ && m.processingState != ProcessingStateMessage::idle) activating_ = false;
  PlaybackEvent event;
  event.processingState =
      activating_ ? ProcessingState::loading : static_cast<ProcessingState>(m.processingState);
  event.updateTime = m.updateTime;
  event.updatePosition = m.updatePosition;
  event.bufferedPosition = m.bufferedPosition;
  event.duration = duration;
  event.icyMetadata = m.icyMetadata;
  event.currentIndex = index;
  event.androidAudioSessionId = m.androidAudioSessionId;
  durationFuture_ = Future<Duration>::value(duration);
  if (event == playbackEvent_) return;
  // Both comparisons need the old event and so come before `publishEvent()` replaces it.
  bool durationChanged = duration != playbackEvent_.duration;
  bool becameIdle = event.processingState != playbackEvent_.processingState &&
                    event.processingState == ProcessingState::idle;
  if (durationChanged) duration_.add(duration);
  publishEvent(event);
  // A player that goes idle on its own is released. If the player is already inactive, this call
  // does nothing.
  if (becameIdle) ignoreFailure(setPlatformActive(false));
}

// Applies just the fields that are set. The values are stored, so `platformTask()` can replay them
// into the next native player.
void AudioPlayer::onPlatformData(const PlayerDataMessage& m) {
  if (m.playing && *m.playing != playing()) playing_.add(*m.playing);
  if (m.volume) volume_.add(*m.volume);
  if (m.speed) speed_.add(*m.speed);
  if (m.pitch) pitch_.add(*m.pitch);
  if (m.loopMode) {
    loopMode_ = *m.loopMode;
    loopModeStream_.add(*m.loopMode);
  }
  if (m.shuffleMode) {
    shuffleModeEnabled_ = *m.shuffleMode != ShuffleModeMessage::none;
    shuffleModeEnabledStream_.add(shuffleModeEnabled_);
  }
  // Comes after the playing flag was updated above, since the combined state is built from it.
  if (m.playing) {
    PlayerState state{playing(), playbackEvent_.processingState};
    if (!playerState_.value() || *playerState_.value() != state) playerState_.add(state);
  }
}

// ---------------------------------------------------------------------------
// Transport

Future<void> AudioPlayer::play() {
  if (disposed_ || playing()) return Future<void>::value();
  return playOnce();
}

// Shows the player as playing at once, before the platform has agreed, and takes that back if the
// start fails. Its future settles with the completion, whichever path settles it.
Future<void> AudioPlayer::playOnce() {
  auto self = shared_from_this();
  // The position is read before playing turns true. `getPositionFor()` adds elapsed time while
  // playing, so after a pause of 60 s at 10 s the other order could report 70 s.
  auto event = playbackEvent_.copyWith(position(), std::nullopt, wallNow());
  playing_.add(true);
  publishEvent(event);
  auto completion = std::make_shared<Completion>();
  playCompletion_ = completion;
  // A listener may have paused during the event above, and without a source there is nothing to
  // start; either way the call completes straight away.
  if (!playing() || !audioSource_) {
    completion->complete();
  } else if (nativeActive_) {
    auto platformReady = async::attempt(platform_);
    auto platform = co_await platformReady;
    if (platform.failed()) {
      completion->fail(platform.error());
    } else {
      ignoreFailure(sendPlayRequest(platform.value(), completion));
    }
  } else {
    // The completion travels with the request: `platformTask()` sends the play once the settings
    // are in, or fails it. The handler below also covers errors returned before a task exists.
    auto activation = setPlatformActive(true, false, completion);
    activation.onComplete([completion](const Future<Duration>& done) {
      if (done.hasError()) completion->fail(done.errorPtr());
    });
  }
  auto playSettled = async::attempt(completion->promise.future());
  const auto played = co_await playSettled;
  // A newer `play()` may have put its own completion here, which must stay.
  if (playCompletion_ == completion) playCompletion_ = nullptr;
  if (played.failed()) {
    // A failed play does not leave the player claiming to play.
    if (playing() && !disposed_ && !playCompletion_) {
      playing_.add(false);
      publishEvent(playbackEvent_.copyWith(position(), std::nullopt, wallNow()));
    }
    played.rethrowIfFailed();
  }
}

Future<void> AudioPlayer::sendPlayRequest(PlatformPtr platform, std::shared_ptr<Completion> completion) {
  auto self = shared_from_this();
  // A pause may have come in while the platform was being prepared; starting now would undo it.
  if (!playing()) {
    completion->complete();
    co_return;
  }
  auto sendingPlay = async::attempt([&] { return platform->play({}); });
  const auto played = co_await sendingPlay;
  if (played.failed())
    completion->fail(played.error());
  else
    completion->complete();
}

Future<void> AudioPlayer::pause() {
  if (disposed_ || !playing()) return Future<void>::value();
  // The position is read while still playing, so the time since the last event is counted and the
  // pause holds at that point.
  auto event = playbackEvent_.copyWith(position(), std::nullopt, wallNow());
  playing_.add(false);
  publishEvent(event);
  return platform_.then([](const PlatformPtr& p) { return p->pause({}).then([](const PauseResponse&) {}); });
}

Future<void> AudioPlayer::seek(Micros position) {
  if (disposed_) return Future<void>::value();
  // A seek cancels a pending start position. While the player is loading, nothing further happens
  // and the call completes at once.
  initialSeekValues_.reset();
  if (playbackEvent_.processingState == ProcessingState::loading) return Future<void>::value();
  seeking_ = true;
  // Listeners see the new position before the platform has answered.
  publishEvent(playbackEvent_.copyWith(position, std::nullopt, wallNow()));
  auto self = shared_from_this();
  return platform_
      .then([position](const PlatformPtr& p) { return p->seek({position, std::nullopt}).then([](const SeekResponse&) {}); })
      .whenComplete([self] { self->seeking_ = false; });
}

Future<void> AudioPlayer::setVolume(double v) {
  if (disposed_) return Future<void>::value();
  // Stored before it is sent, so a native player created later starts with this volume.
  volume_.add(v);
  return platform_.then([v](const PlatformPtr& p) { return p->setVolume({v}).then([](const SetVolumeResponse&) {}); });
}

Future<void> AudioPlayer::stop() {
  if (disposed_) return Future<void>::value();
  // Requested before playing turns false, because the request captures the running position and a
  // later load can resume from it.
  auto deactivation = setPlatformActive(false);
  playing_.add(false);
  // A failed deactivation is not reported to the caller of `stop()`.
  return deactivation.then([](const Duration&) {}).catchError([](std::exception_ptr) {});
}

Future<void> AudioPlayer::dispose() {
  // Later calls share the first call's future, so the clean-up runs once.
  if (!disposeFuture_) disposeFuture_ = disposeOnce();
  return *disposeFuture_;
}

Future<void> AudioPlayer::disposeOnce() {
  auto self = shared_from_this();
  // Set before the first wait: public operations then return early, and a running `platformTask()`
  // notices it at its next check.
  disposed_ = true;
  if (playing()) playing_.add(false);
  if (playCompletion_) {
    // A waiting `play()` ends normally and not with an error.
    playCompletion_->complete();
    playCompletion_ = nullptr;
  }
  // A failure here does not stop the rest of the clean-up.
  if (nativePlatform_) {
    try {
      auto creatingNative = *nativePlatform_;
      // Waits even for a player still being created, so that it is disposed too.
      PlatformPtr native = co_await creatingNative;
      auto disposingNative = disposePlatform(native);
      co_await disposingNative;
    } catch (const std::exception& e) {
      log(LogLevel::warn, kTag, std::string("disposing the native player failed: ") + e.what());
    }
    nativePlatform_.reset();
  }
  if (idlePlatform_) {
    try {
      auto disposingIdle = disposePlatform(idlePlatform_);
      co_await disposingIdle;
    } catch (...) {
    }
    idlePlatform_ = nullptr;
  }
  audioSource_ = nullptr;
  for (auto& [id, source] : registeredSources_) {
    source->detach();
    proxy_->removeStreamAudioSource(id);
  }
  registeredSources_.clear();
  ignoreFailure(proxy_->stop());
  auto waiters = std::move(notLoadingWaiters_);
  // Lets loads that wait for the end of loading resume and finish, since no more platform events
  // will release them.
  for (auto& w : waiters) w.complete();
  // Closing this stream also ends the position feed through its done handler.
  duration_.close();
  loopModeStream_.close();
  shuffleModeEnabledStream_.close();
  playing_.close();
  volume_.close();
  speed_.close();
  pitch_.close();
  sequence_.close();
  eventSubscription_.cancel();
  dataSubscription_.cancel();
  if (positionFeed_) positionFeed_->close();
}

// ---------------------------------------------------------------------------
// The position clock

async::Stream<Micros> AudioPlayer::positionStream() {
  // One feed serves all callers, so the timer and the subscriptions exist once per player.
  if (positionFeed_) return positionFeed_->out.stream();
  auto feed = std::make_shared<PositionFeed>();
  positionFeed_ = feed;
  if (disposed_) {
    feed->close();
    return feed->out.stream();
  }
  // The player owns the feed and the feed owns the timer, so strong pointers in the callbacks
  // would keep both alive.
  std::weak_ptr<AudioPlayer> weak = weak_from_this();
  std::weak_ptr<PositionFeed> weakFeed = feed;
  auto tick = [weak, weakFeed] {
    auto self = weak.lock();
    auto f = weakFeed.lock();
    if (!self || !f) return;
    if (f->closed || self->duration_.isClosed()) {
      f->close();
      return;
    }
    if (self->playing()) f->emit(self->position());
  };
  feed->durationSub = duration_.stream().listen(
      [weak, weakFeed, tick](const Duration&) {
        auto self = weak.lock();
        auto f = weakFeed.lock();
        if (!self || !f || f->closed) return;
        auto d = self->playbackEvent_.duration.value_or(Micros(0));
        // Aims at 800 steps per track within limits: 60 s gives 75 ms, 8 s would give 10 ms and is
        // raised to 16 ms, and 180 s would give 225 ms and is held at 200 ms. An unknown duration
        // counts as zero and gets 16 ms.
        auto period = std::clamp<Micros>(d / 800, std::chrono::milliseconds(16), std::chrono::milliseconds(200));
        f->timer = async::Timer::periodic(period, tick);
      },
      [](std::exception_ptr) {}, [weakFeed] {
        // The duration stream closes at dispose; the next tick ends the feed.
        if (auto f = weakFeed.lock()) f->close();
      });
  feed->eventSub = playbackEvents_.stream().listen(
      [weak, weakFeed](const PlaybackEvent&) {
        auto self = weak.lock();
        auto f = weakFeed.lock();
        // Events report the position even when paused, so a seek shows up without the timer.
        if (self && f) f->emit(self->position());
      },
      [](std::exception_ptr) {});
  return feed->out.stream();
}

// ---------------------------------------------------------------------------
// The idle player

IdleAudioPlayer::IdleAudioPlayer(std::string id, SequenceReader sequence)
    : AudioPlayerPlatform(std::move(id)), sequence_(std::move(sequence)) {}

std::optional<Micros> IdleAudioPlayer::durationAt(int index) const {
  auto seq = sequence_();
  // The index comes from a load request and may not fit the current sequence, which is empty when
  // no source is set.
  if (index < 0 || static_cast<std::size_t>(index) >= seq.size()) return std::nullopt;
  return seq[index]->rememberedDuration;
}

void IdleAudioPlayer::broadcast() {
  PlaybackEventMessage m;
  m.processingState = ProcessingStateMessage::idle;
  m.updateTime = wallNow();
  m.updatePosition = position_;
  m.duration = durationAt(index_);
  m.currentIndex = index_;
  events_.add(m);
}

Future<LoadResponse> IdleAudioPlayer::load(LoadRequest request) {
  index_ = request.initialIndex.value_or(0);
  position_ = request.initialPosition.value_or(Micros(0));
  broadcast();
  // Nothing is opened here. The duration is the one remembered on the source, or empty if none was
  // ever reported.
  return Future<LoadResponse>::value(LoadResponse{durationAt(index_)});
}

Future<SeekResponse> IdleAudioPlayer::seek(SeekRequest request) {
  position_ = request.position;
  // Sent so that the player's event shows the new position although nothing is playing.
  broadcast();
  return Future<SeekResponse>::value({});
}

}  // namespace yosk::quenza
