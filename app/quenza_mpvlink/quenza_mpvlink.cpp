/*
 * Drives one libmpv handle per audio player and keeps a registry of those players by id. A player
 * moves through a fixed sequence: create configures the core, ready completes once libmpv reports
 * idle, activateWindowsRoute pins the output endpoint, and only then do load, play and seek pass
 * requireRoute. Calls write properties and commands to the handle, while progress comes back
 * through onEvent, which updates the shared state fields and emits full snapshots. A load
 * therefore finishes from an event, through recomputeBuffering, onBuffering and resolveLoad.
 * Losing the route is final for a player: invalidate or release clears routeActive_, and work
 * suspended at an await fails at its next route check.
 */
#include "quenza_mpvlink/quenza_mpvlink.h"

#include <cmath>
#include <cstdlib>

#include "core/async/attempt.h"
#include "core/utils/errors.h"
#include "quenza_platform_interface/endpoint_id.h"
#include "quenza_platform_interface/quenza_log.h"

namespace yosk::quenza_mpvlink {

using namespace quenza;
using async::Future;
using Duration = std::optional<Micros>;

namespace {

const char* kPlayerLog = "MpvlinkPlayer";
const char* kPlatformLog = "QuenzaMpvlink";

// The decoder may open only what the source needs: the loopback proxy over
// http/tcp for streams, plain files for assets; downloaded bytes never choose
// another protocol, file or host. The proxy's port is checked by the audio
// player, which owns the proxy, before the load reaches this adapter.
enum class SourceKind { loopbackHttp, file, refused };

// Accepts the loopback prefix only when at least one digit and then a slash follow it. The slash
// matters: in an address that goes on as "80@other/", the text before the @ is user info and the
// real host comes after it, so stopping at the digits would let another host through.
SourceKind kindOf(const std::string& uri) {
  static const std::string http = "http://127.0.0.1:";
  if (uri.rfind(http, 0) == 0) {
    std::size_t i = http.size(), digits = 0;
    while (i < uri.size() && std::isdigit(static_cast<unsigned char>(uri[i]))) ++i, ++digits;
    if (digits > 0 && i < uri.size() && uri[i] == '/') return SourceKind::loopbackHttp;
    return SourceKind::refused;
  }
  // Three slashes mean an empty host part, so a file address that names a remote machine is
  // refused.
  if (uri.rfind("file:///", 0) == 0) return SourceKind::file;
  return SourceKind::refused;
}

// Error texts may carry the source address; it never leaves the player.
std::string withoutAddress(std::string text, const std::string& uri) {
  if (uri.empty()) return text;
  // The search resumes at the replaced spot, so a text that holds the address several times loses
  // every copy.
  for (auto pos = text.find(uri); pos != std::string::npos; pos = text.find(uri, pos))
    text.replace(pos, uri.size(), "<source>");
  return text;
}

}  // namespace

MpvlinkPlayer::MpvlinkPlayer(std::string id, WindowsRouteActivation activation, std::unique_ptr<MpvHandle> handle,
                             WindowsRouteRegistry& registry, MpvlinkTimings timings)
    : AudioPlayerPlatform(id),
      id_(std::move(id)),
      activation_(std::move(activation)),
      handle_(std::move(handle)),
      registry_(registry),
      timings_(timings) {}

// Covers a player dropped without release. The handler is removed before the core is ended, and
// the future is detached because a destructor cannot wait for it.
MpvlinkPlayer::~MpvlinkPlayer() {
  if (handle_ && !released_) {
    handle_->setEventHandler(nullptr);
    async::detach(handle_->destroy());
  }
}

// Starts the making of the core and returns at once; the outcome is reported through ready_. That
// needs two things in either order: the setup handed over (created_) and an idle report from
// libmpv (idleActive_). Whichever comes second completes it.
void MpvlinkPlayer::create() {
  if (!handle_) {
    // A handle that libmpv could not make never becomes ready: fail at once
    // rather than wait for ever.
    ready_.completeError(PlatformError("error", "The native player could not be created."));
    return;
  }
  MpvSetup setup;
  // Before the core starts: no video, and nothing that would run scripts or
  // read configuration files the app does not own. The built-in scripts
  // (stats, console, auto profiles) each start a Lua state and a thread per
  // handle: a few MB for every deck of every player.
  for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
           {"vid", "no"}, {"config", "no"}, {"load-scripts", "no"}, {"ytdl", "no"}, {"osc", "no"},
           {"load-stats-overlay", "no"}, {"load-osd-console", "no"}, {"load-auto-profiles", "no"},
           {"input-default-bindings", "no"}, {"input-vo-keyboard", "no"}, {"vo", "null"}, {"idle", "yes"}})
    setup.options.emplace_back(name, value);
  setup.properties = {
      {"idle", "yes"}, {"pause", "yes"}, {"keep-open", "yes"},
      // One file per handle, so nothing to join gaplessly; without it libmpv
      // reports end-of-file (our "completed") only once the output has played
      // the last sample, not when the decoder ran dry ~0.3 s earlier.
      {"gapless-audio", "no"}, {"audio-display", "no"},
      {"network-timeout", "5"}, {"cache", "yes"}, {"cache-on-disk", "yes"}, {"hr-seek", "yes"},
      {"hr-seek-framedrop", "no"}, {"correct-downscaling", "no"}, {"linear-downscaling", "no"},
      {"sigmoid-upscaling", "no"}, {"hdr-compute-peak", "no"}, {"dither", "no"}, {"scale", "bilinear"},
      {"dscale", "bilinear"}, {"subs-fallback", "yes"}, {"subs-with-matching-audio", "yes"}, {"sub-ass", "no"},
      {"sub-visibility", "no"}, {"secondary-sub-visibility", "no"}, {"osc", "no"}, {"osd-level", "0"},
      {"title", activation_.audioSessionName},
      // Endpoints are PulseAudio sinks; no other audio output is probed.
      {"ao", "pulse"},
      // About 25 s of a 320 kbps song ahead and 6 s behind: the source is the
      // local proxy, so more read-ahead buys nothing, and at 32 MiB every deck
      // held its whole file and fragmented the heap at every track.
      {"demuxer-max-bytes", "1048576"}, {"demuxer-max-back-bytes", "262144"}, {"vo", "null"},
      // No protocol is open until a source names what it needs (setSourcePolicy).
      {"demuxer-lavf-o", "seg_max_retry=5,strict=experimental,protocol_whitelist=[file]"},
      {"stream-lavf-o", "protocol_whitelist=[file]"},
      // Nothing a downloaded file says may open another file or host.
      {"load-unsafe-playlists", "no"}, {"access-references", "no"}, {"prefetch-playlist", "no"}};
  setup.logLevel = "error";
  // Each name here has a branch in onEvent that reads the value by the type asked for here, so a
  // format changed on one side only would make the report read as false or be skipped.
  setup.observed = {{"idle-active", MpvFormat::flag},        {"playlist-playing-pos", MpvFormat::int64},
                    {"playlist-count", MpvFormat::int64},    {"eof-reached", MpvFormat::flag},
                    {"time-pos", MpvFormat::real},           {"duration", MpvFormat::real},
                    {"volume", MpvFormat::real},             {"speed", MpvFormat::real},
                    {"paused-for-cache", MpvFormat::flag},   {"core-idle", MpvFormat::flag},
                    {"pause", MpvFormat::flag},              {"demuxer-cache-time", MpvFormat::real},
                    {"audio-device", MpvFormat::text},       {"audio-device-list", MpvFormat::deviceList}};
  // The player owns the handle and the handle keeps this callback. A strong pointer in it would
  // form a cycle and the player would never be destroyed.
  std::weak_ptr<MpvlinkPlayer> weak = weak_from_this();
  handle_->setEventHandler([weak](const MpvEvent& e) {
    if (auto self = weak.lock()) self->onEvent(e);
  });
  // The ready signal waits for the making too: a core that never comes up
  // times out like one that never reports idle.
  readyTimer_ = async::Timer::oneShot(timings_.readyTimeout, [weak] {
    auto self = weak.lock();
    if (self && !self->ready_.isCompleted()) self->ready_.completeError(TimeoutError());
  });
  // Made and configured off the loop thread (libmpv_handle.cpp); the player
  // touches the handle only once it is handed over.
  auto started = handle_->start(std::move(setup));
  started.onComplete([weak](const async::Future<bool>& made) {
    auto self = weak.lock();
    // After a timeout or a release ready_ is already completed, and a core that arrives late must
    // not mark the player as created.
    if (!self || self->released_ || self->ready_.isCompleted()) return;
    if (made.hasError() || !made.get()) {
      self->readyTimer_.cancel();
      self->ready_.completeError(PlatformError("error", "The native player could not be created."));
      return;
    }
    self->created_ = true;
    // The idle report can be handled before this callback runs. onEvent then only remembers it,
    // and the wait ends here.
    if (self->idleActive_) {
      self->readyTimer_.cancel();
      self->ready_.complete();
    }
  });
}

void MpvlinkPlayer::requireRoute() const {
  if (!routeActive_) throw StateError("The Windows output route is invalid.");
}

// Pins the output to the endpoint in the activation. Each setting is read back because setProperty
// reports no status; the first one that did not take ends the activation with an error and leaves
// the route inactive.
Future<void> MpvlinkPlayer::activateWindowsRoute() {
  auto self = shared_from_this();
  auto& h = *handle_;
  h.setProperty("audio-client-name", activation_.audioSessionName);
  auto listed = [this] {
    for (const auto& d : devices_)
      if (d.name == activation_.outputEndpointId) return true;
    return false;
  };
  // The device list arrives as an event and may not name the endpoint yet. The waiter is completed
  // from the audio-device-list branch of onEvent, failed by release, or ended by the endpointWait
  // timeout.
  if (!listed()) {
    async::Promise<void> appeared;
    deviceWaiters_.push_back(appeared);
    auto waiting = appeared.future().timeout(timings_.endpointWait);
    co_await waiting;
  }
  h.setProperty("cache-on-disk", "no");
  if (h.getProperty("cache-on-disk") != "no")
    throw StateError("Native disk caching must be disabled before source load.");
  h.setProperty("audio-fallback-to-null", "yes");
  if (h.getProperty("audio-fallback-to-null") != "yes")
    throw StateError("Native output fallback policy was not accepted.");
  h.setProperty("audio-device", activation_.outputEndpointId);
  if (h.getProperty("audio-device") != activation_.outputEndpointId)
    throw StateError("Native output did not select the requested route.");
  // Both flags change only after the last read-back, so audio-device reports handled during the
  // setup cannot invalidate a route that is still being selected.
  routeActive_ = true;
  routeWatch_ = true;
}

// Narrows both the stream layer and the demuxer to the protocols of this one source, and must run
// before loadfile. The demuxer string repeats the options given in create because writing the
// property replaces its whole value.
void MpvlinkPlayer::setSourcePolicy(const std::string& uri) {
  auto kind = kindOf(uri);
  if (kind == SourceKind::refused) throw StateError("The source address is not allowed.");
  const char* protocols = kind == SourceKind::file ? "file" : "http,tcp";
  handle_->setProperty("stream-lavf-o", std::string("protocol_whitelist=[") + protocols + "]");
  handle_->setProperty("demuxer-lavf-o", std::string("seg_max_retry=5,strict=experimental,protocol_whitelist=[") +
                                             protocols + "]");
}

Future<LoadResponse> MpvlinkPlayer::load(LoadRequest request) {
  // This method is not a coroutine, so a throw would reach the caller directly. It is turned into
  // a failed future to give callers a single error path.
  try {
    requireRoute();
  } catch (...) {
    return Future<LoadResponse>::error(std::current_exception());
  }
  log(LogLevel::debug, kPlayerLog, "load(" + request.toMap().dump() + ")");
  return loadSteps(std::move(request));
}

// Replaces the current source. It resets all per-track state, sends loadfile, then waits for the
// completion that resolveLoad, failLoad, invalidate, release or a newer load settles. The player
// stays paused until the file is ready; if playing_ is set by then, output is started and
// confirmed before the response is returned.
Future<LoadResponse> MpvlinkPlayer::loadSteps(LoadRequest request) {
  // Holds the player alive while the coroutine is suspended, even if its last outside owner lets
  // go.
  auto self = shared_from_this();
  // With opened_ false, late reports from the previous track cannot change the buffering state or
  // fail the new load.
  opened_ = false;
  routeOpened_ = false;
  routeTimer_.cancel();
  if (playing_) handle_->setProperty("pause", "yes");
  if (loadCompletion_ && !loadCompletion_->isCompleted())
    loadCompletion_->completeError(StateError("Source load was superseded."));
  // The local copy ties this call to its own completion, since a newer load replaces the member
  // while this one is suspended.
  auto completion = std::make_shared<async::Promise<Duration>>();
  completion->future().ignore();  // an unawaited failure is dropped
  loadCompletion_ = completion;
  currentIndex_ = request.initialIndex.value_or(0);
  buffered_ = position_ = Micros(0);
  duration_.reset();
  state_ = ProcessingStateMessage::loading;
  emitEvent();
  const std::string& uri = request.audioSource.uri;
  setSourcePolicy(uri);
  currentUri_ = uri;
  fileLoaded_ = false;
  // An unset value makes the first recomputeBuffering after the load report its result even if it
  // equals the one from the last track.
  lastBuffering_.reset();
  eofReached_ = false;
  playbackStarted_ = false;
  pauseProperty_ = true;
  handle_->setProperty("pause", "yes");
  if (request.audioSource.headers && !request.audioSource.headers->empty()) {
    std::string fields;
    // Joins the headers into one comma-separated list: A with 1 and B with 2 become "A: 1,B: 2".
    for (const auto& [k, v] : *request.audioSource.headers) fields += (fields.empty() ? "" : ",") + k + ": " + v;
    handle_->setProperty("http-header-fields", fields);
  }
  handle_->command({"loadfile", uri, "replace"});
  requireRoute();
  // Set before control returns to the loop. The handle delivers events only as loop tasks, so no
  // report about the new file can be handled ahead of this line.
  opened_ = true;
  if (request.initialPosition) {
    position_ = *request.initialPosition;
    // The seek cannot be sent before libmpv knows the length. The duration branch of onEvent sends
    // it; until then the position is only shown to listeners.
    pendingSeek_ = request.initialPosition;
  }
  emitEvent();
  // The attempt holds a failure back so that the completion is cleared below on success and on
  // error alike.
  auto loading = async::attempt([&]() -> Future<Duration> {
    auto waiting = completion->future();
    const Duration d = co_await waiting;
    requireRoute();
    if (playing_) {
      auto confirming = startOpened();
      co_await confirming;
    }
    requireRoute();
    co_return d;
  });
  auto loaded = co_await loading;
  // Clears the member only if it is still this call's own; a newer load's completion must stay.
  if (loadCompletion_ == completion) loadCompletion_.reset();
  co_return LoadResponse{loaded.value()};
}

Future<PlayResponse> MpvlinkPlayer::play(PlayRequest) {
  auto self = shared_from_this();
  requireRoute();
  // Set even when nothing is open yet: a load in progress reads it after the file is ready and
  // starts the output itself.
  playing_ = true;
  if (opened_) {
    auto confirming = startOpened();
    co_await confirming;
    requireRoute();
  }
  co_return PlayResponse{};
}

Future<PauseResponse> MpvlinkPlayer::pause(PauseRequest) {
  playing_ = false;
  if (opened_ && handle_) handle_->setProperty("pause", "yes");
  return Future<PauseResponse>::value({});
}

Future<void> MpvlinkPlayer::startOpened() {
  handle_->setProperty("pause", "no");
  // From here on onEvent acts on eof-reached; earlier reports only update the flag.
  playbackStarted_ = true;
  requireRoute();
  return confirmOpenedRoute();
}

// Polls libmpv until it names the expected audio output, since unpausing only requests the output.
// With 3 reads 100 ms apart it gives up after about 300 ms, then invalidates the route. The route
// is checked again after each wait because it can be lost meanwhile.
Future<void> MpvlinkPlayer::confirmOpenedRoute() {
  auto self = shared_from_this();
  bool confirmed = false;
  for (int i = 0; i < timings_.confirmReads; ++i) {
    requireRoute();
    std::string ao = handle_->getProperty("current-ao");
    requireRoute();
    if (ao == kAudioOutputName) {
      confirmed = true;
      break;
    }
    auto waiting = async::delay(timings_.confirmInterval);
    co_await waiting;
  }
  if (!confirmed) {
    invalidate("native output did not open");
    throw StateError("The exact Windows output route did not open.");
  }
  routeOpened_ = true;
  // play and load can both be confirming at once, and each later play confirms again; the check
  // keeps a single periodic timer.
  if (!routeTimer_.isActive()) {
    std::weak_ptr<MpvlinkPlayer> weak = weak_from_this();
    routeTimer_ = async::Timer::periodic(timings_.healthPeriod, [weak] {
      if (auto s = weak.lock()) s->healthCheck();
    });
  }
}

// An unreadable property comes back as empty text, which differs from the expected name and so
// counts as a lost output. The running flag keeps a nested call out while invalidate notifies
// listeners, and is cleared on each way out.
void MpvlinkPlayer::healthCheck() {
  if (routeCheckRunning_ || !routeActive_ || !routeOpened_) return;
  routeCheckRunning_ = true;
  try {
    if (handle_->getProperty("current-ao") != kAudioOutputName) invalidate("native output became unavailable");
  } catch (...) {
    try {
      invalidate("native output health check failed");
    } catch (...) {
      routeCheckRunning_ = false;
      throw;
    }
  }
  routeCheckRunning_ = false;
}

// Runs its effects once in a player's life. The flags are cleared before anything is completed or
// emitted, so code reacting to those signals already sees an invalid route. The idle state makes
// onBuffering ignore later reports, and the registry is told last, after the pause and the events.
void MpvlinkPlayer::invalidate(const std::string& reason) {
  if (!routeActive_ || invalidatedOnce_) return;
  invalidatedOnce_ = true;
  routeActive_ = false;
  playing_ = false;
  routeTimer_.cancel();
  if (loadCompletion_ && !loadCompletion_->isCompleted())
    loadCompletion_->completeError(StateError("The Windows output route was invalidated."));
  state_ = ProcessingStateMessage::idle;
  emitEvent();
  try {
    handle_->setProperty("pause", "yes");
  } catch (...) {
    log(LogLevel::warn, kPlayerLog, "Native pause failed after route invalidation.");
  }
  PlayerDataMessage m;
  m.playing = false;
  emitData(m);
  registry_.invalidated(activation_, id_, reason);
}

Future<SeekResponse> MpvlinkPlayer::seek(SeekRequest request) {
  log(LogLevel::debug, kPlayerLog, "seek(" + request.toMap().dump() + ")");
  try {
    requireRoute();
  } catch (...) {
    return Future<SeekResponse>::error(std::current_exception());
  }
  position_ = request.position;
  auto known = libmpvDuration();
  // Below one second, or with no length known, the seek is kept for the duration event, and a
  // second early seek replaces the first. Otherwise it is sent now: 90,500,000 µs becomes
  // "90.500000" seconds from the start.
  if (!known || *known < Micros(1'000'000)) {
    pendingSeek_ = request.position;
  } else {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(request.position.count()) / 1e6);
    handle_->command({"seek", buf, "absolute"});
  }
  emitEvent();
  return Future<SeekResponse>::value({});
}

Future<SetVolumeResponse> MpvlinkPlayer::setVolume(SetVolumeRequest r) {
  // The interface counts from 0 to 1 and libmpv in percent, so 0.5 is written as "50.000000";
  // onEvent divides by 100 on the way back. It is queued because fades write often and need not
  // wait for the core.
  handle_->setPropertyQueued("volume", std::to_string(r.volume * 100));
  return Future<SetVolumeResponse>::value({});
}

Future<SetSpeedResponse> MpvlinkPlayer::setSpeed(SetSpeedRequest r) {
  handle_->setProperty("speed", std::to_string(r.speed));
  return Future<SetSpeedResponse>::value({});
}

Future<SetPitchResponse> MpvlinkPlayer::setPitch(SetPitchRequest r) {
  // libmpv has no pitch property and nothing here changes the pitch; the
  // value last set is kept and reported.
  PlayerDataMessage m;
  m.pitch = r.pitch;
  emitData(m);
  return Future<SetPitchResponse>::value({});
}

Future<SetLoopModeResponse> MpvlinkPlayer::setLoopMode(SetLoopModeRequest r) {
  // Indexed by the numeric value of the loop mode, so the order here must match the enum's.
  static const char* modes[] = {"none", "single", "loop"};
  playlistMode_ = modes[static_cast<int>(r.loopMode)];
  // Both properties are written each time so that a new mode switches the former one off: single
  // gives inf and no, loop gives no and inf, none gives no twice.
  handle_->setProperty("loop-file", playlistMode_ == "single" ? "inf" : "no");
  handle_->setProperty("loop-playlist", playlistMode_ == "loop" ? "inf" : "no");
  PlayerDataMessage m;
  m.loopMode = r.loopMode;
  emitData(m);
  return Future<SetLoopModeResponse>::value({});
}

Future<SetShuffleModeResponse> MpvlinkPlayer::setShuffleMode(SetShuffleModeRequest r) {
  handle_->setProperty("shuffle", r.shuffleMode == ShuffleModeMessage::none ? "no" : "yes");
  PlayerDataMessage m;
  m.shuffleMode = r.shuffleMode == ShuffleModeMessage::none ? ShuffleModeMessage::none : ShuffleModeMessage::all;
  emitData(m);
  return Future<SetShuffleModeResponse>::value({});
}

// Ends the player and fails whatever still waits on it, so no coroutine stays suspended for good.
// The returned future completes when the core has ended. A repeated call completes at once and
// does not wait for that.
Future<void> MpvlinkPlayer::release() {
  if (released_) return Future<void>::value();
  released_ = true;
  log(LogLevel::info, kPlayerLog, "releasing player resources");
  routeActive_ = false;
  routeTimer_.cancel();
  readyTimer_.cancel();
  opened_ = false;
  if (loadCompletion_ && !loadCompletion_->isCompleted())
    loadCompletion_->completeError(StateError("Player released during source load."));
  loadCompletion_.reset();
  routeWatch_ = false;
  // The list is moved out first because completing a waiter may run code that touches the member.
  auto waiters = std::move(deviceWaiters_);
  deviceWaiters_.clear();
  for (auto& w : waiters) w.completeError(StateError("Player released during source load."));
  if (!ready_.isCompleted()) ready_.completeError(StateError("Player released during source load."));
  Future<void> destroyed = Future<void>::value();
  if (handle_) {
    handle_->setEventHandler(nullptr);
    destroyed = handle_->destroy();
  }
  events_.close();
  data_.close();
  return destroyed;
}

// Prefers the length already reported by an event and asks libmpv only without one; "12.5" gives
// 12,500,000 µs. Text without a number, a negative value, infinity or NaN gives nothing, which
// also keeps the last two out of the integer cast, where they would be undefined.
std::optional<Micros> MpvlinkPlayer::libmpvDuration() {
  if (duration_) return duration_;
  if (!handle_) return std::nullopt;
  std::string text = handle_->getProperty("duration");
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double seconds = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(seconds) || seconds < 0) return std::nullopt;
  return Micros(static_cast<std::int64_t>(seconds * 1e6));
}

// Sends the whole playback state, not a change, so callers must update the fields first.
void MpvlinkPlayer::emitEvent() {
  if (events_.isClosed()) return;
  PlaybackEventMessage m;
  m.processingState = state_;
  m.updateTime = async::EventLoop::current().wallNow();
  m.updatePosition = position_;
  m.bufferedPosition = buffered_;
  m.duration = duration_;
  m.currentIndex = currentIndex_;
  events_.add(m);
}

void MpvlinkPlayer::emitData(PlayerDataMessage m) {
  if (!data_.isClosed()) data_.add(m);
}

// A load also succeeds without a known length; the response then carries no duration.
void MpvlinkPlayer::resolveLoad() {
  if (!duration_) duration_ = libmpvDuration();
  if (loadCompletion_ && !loadCompletion_->isCompleted()) loadCompletion_->complete(duration_);
}

void MpvlinkPlayer::failLoad(const std::string& message) {
  if (loadCompletion_ && !loadCompletion_->isCompleted()) loadCompletion_->completeError(StateError(message));
}

// Turns the buffering flag into a processing state. While loading, only a change to not buffering
// counts, and it is what completes the load. A completed track stays completed until buffering is
// reported again.
void MpvlinkPlayer::onBuffering(bool on) {
  if (state_ == ProcessingStateMessage::idle) return;  // nothing loaded, or the route is gone
  if (state_ == ProcessingStateMessage::loading) {
    if (!on && opened_) {
      state_ = ProcessingStateMessage::ready;
      resolveLoad();
      emitEvent();
    }
    return;
  }
  if (state_ == ProcessingStateMessage::completed && !on) return;
  state_ = on ? ProcessingStateMessage::buffering : ProcessingStateMessage::ready;
  if (!duration_) duration_ = libmpvDuration();
  emitEvent();
}

void MpvlinkPlayer::recomputeBuffering() {
  if (!opened_) return;
  // An idle core counts as buffering only if it should be playing. Just after a load the file is
  // loaded and pause is on, so an idle core gives false and the load resolves; the same idle core
  // with pause off and no end of file gives true.
  bool on = !fileLoaded_ || pausedForCache_ || (coreIdle_ && !pauseProperty_ && !eofReached_);
  if (lastBuffering_ && *lastBuffering_ == on) return;
  lastBuffering_ = on;
  onBuffering(on);
}

void MpvlinkPlayer::onError(const std::string& text) {
  static const std::string marker = "Failed to open ";
  auto at = text.find(marker);
  if (at != std::string::npos) {
    auto rest = text.substr(at + marker.size());
    auto dot = rest.rfind('.');
    // The message ends in a full stop that is not part of the address, so "Failed to open a.mp3."
    // is cut at its last dot to "a.mp3". A failure to open something other than the current source
    // is only logged.
    std::string uri = dot == std::string::npos ? rest : rest.substr(0, dot);
    if (uri != currentUri_) {
      log(LogLevel::error, kPlayerLog, "Native player error.");
      return;
    }
  }
  state_ = ProcessingStateMessage::idle;
  playing_ = false;
  PlayerDataMessage m;
  m.playing = false;
  emitData(m);
  failLoad(withoutAddress(text, currentUri_));
  emitEvent();
  log(LogLevel::error, kPlayerLog, "Native player error.");
}

void MpvlinkPlayer::onEvent(const MpvEvent& e) {
  if (released_) return;
  using K = MpvEvent::Kind;
  if (e.kind == K::fileLoaded) {
    fileLoaded_ = true;
    recomputeBuffering();
    return;
  }
  if (e.kind == K::endFile) {
    // A source that could not be opened or decoded ends the load.
    if (e.endedByError && opened_ && state_ != ProcessingStateMessage::idle) onError("The source could not be played.");
    return;
  }
  if (e.kind == K::logMessage) {
    static const std::vector<std::string> modules = {"file", "stream", "cplayer", "ad", "vd"};
    bool take = std::find(modules.begin(), modules.end(), e.name) != modules.end() ||
                (e.name == "ffmpeg" && e.text.rfind("tcp:", 0) == 0);
    if (take && e.level == "error" && opened_) onError(e.text);
    return;
  }
  if (e.kind != K::propertyChange) return;
  const auto& v = e.value;
  auto flag = [&] { return std::holds_alternative<bool>(v) && std::get<bool>(v); };
  auto real = [&]() -> std::optional<double> {
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return std::nullopt;
  };
  // Rounds to the nearest microsecond: 1.2345678 s becomes 1,234,568 µs.
  auto micros = [](double seconds) { return Micros(static_cast<std::int64_t>(std::llround(seconds * 1e6))); };
  const std::string& n = e.name;
  if (n == "idle-active") {
    // Stays set once seen, so that create can use a report handled before the core was handed
    // over.
    if (flag()) idleActive_ = true;
    if (flag() && !ready_.isCompleted() && created_) {
      readyTimer_.cancel();
      ready_.complete();
    }
  } else if (n == "audio-device-list") {
    if (auto* list = std::get_if<std::vector<MpvAudioDevice>>(&v)) devices_ = *list;
    for (const auto& d : devices_) {
      if (d.name == activation_.outputEndpointId) {
        auto waiters = std::move(deviceWaiters_);
        deviceWaiters_.clear();
        for (auto& w : waiters) w.complete();
        break;
      }
    }
  } else if (n == "audio-device") {
    if (auto* s = std::get_if<std::string>(&v); s && routeWatch_ && *s != activation_.outputEndpointId)
      invalidate("native output changed");
  } else if (n == "playlist-playing-pos") {
    // A repeat of the current index is ignored, as it would otherwise reset the position and
    // length of the track being played.
    if (auto* i = std::get_if<std::int64_t>(&v); i && *i >= 0 && *i != currentIndex_) {
      position_ = buffered_ = Micros(0);
      currentIndex_ = static_cast<int>(*i);
      duration_.reset();
      emitEvent();
    }
  } else if (n == "playlist-count") {
    if (auto* i = std::get_if<std::int64_t>(&v)) playlistCount_ = *i;
  } else if (n == "eof-reached") {
    eofReached_ = flag();
    // A report before the first start would set the position to zero and lose the initial position
    // given to load.
    if (!playbackStarted_) return;
    position_ = buffered_ = Micros(0);
    // Completed needs the last entry and no looping: with one file, index 0 and count 1 give 0 >=
    // 0.
    if (eofReached_ && currentIndex_ >= playlistCount_ - 1 && playlistMode_ == "none")
      state_ = ProcessingStateMessage::completed;
    emitEvent();
  } else if (n == "time-pos") {
    if (auto s = real()) {
      position_ = std::max(Micros(0), micros(*s));
      emitEvent();
    }
  } else if (n == "duration") {
    auto s = real();
    std::optional<Micros> d = s ? std::optional<Micros>(micros(*s)) : std::nullopt;
    // Sends the seek kept by load or seek, once, as soon as a length of at least one second is
    // known.
    if (pendingSeek_ && d && *d >= Micros(1'000'000)) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(pendingSeek_->count()) / 1e6);
      handle_->command({"seek", buf, "absolute"});
      pendingSeek_.reset();
    }
    duration_ = d;
    emitEvent();
  } else if (n == "paused-for-cache") {
    pausedForCache_ = flag();
    recomputeBuffering();
  } else if (n == "core-idle") {
    coreIdle_ = flag();
    recomputeBuffering();
  } else if (n == "pause") {
    pauseProperty_ = flag();
    recomputeBuffering();
  } else if (n == "demuxer-cache-time") {
    if (auto s = real()) {
      buffered_ = micros(*s);
      emitEvent();
    }
  } else if (n == "volume") {
    if (auto s = real()) {
      PlayerDataMessage m;
      m.volume = *s / 100;
      emitData(m);
    }
  } else if (n == "speed") {
    if (auto s = real()) {
      PlayerDataMessage m;
      m.speed = *s;
      emitData(m);
    }
  }
}

// ---------------------------------------------------------------------------

QuenzaMpvlink::QuenzaMpvlink(MpvHandleFactory factory, WindowsRouteRegistry& registry, MpvlinkTimings timings)
    : factory_(std::move(factory)), registry_(registry), timings_(timings) {}

void QuenzaMpvlink::ensureInitialized() {
  static bool done = false;
  if (done) return;
  if (!libmpvAvailable()) throw PlatformError("error", "libmpv could not be initialised.");
  QuenzaPlatform::setInstance(std::make_shared<QuenzaMpvlink>());
  // Set only after success, so a call that threw can be repeated.
  done = true;
}

Future<std::shared_ptr<AudioPlayerPlatform>> QuenzaMpvlink::init(InitRequest request) {
  using R = Future<std::shared_ptr<AudioPlayerPlatform>>;
  // Checked before the registry is asked, so a duplicate id leaves the activation untouched.
  if (players_.contains(request.id))
    return R::error(PlatformError("error", "Player " + request.id + " already exists!"));
  WindowsRouteActivation activation;
  try {
    activation = registry_.consume(request);
  } catch (...) {
    return R::error(std::current_exception());
  }
  return create(std::move(request), std::move(activation));
}

Future<std::shared_ptr<AudioPlayerPlatform>> QuenzaMpvlink::create(InitRequest request,
                                                                   WindowsRouteActivation activation) {
  const std::string id = request.id;
  log(LogLevel::debug, kPlatformLog, "instantiating player " + id);
  auto player = std::make_shared<MpvlinkPlayer>(id, activation, factory_(), registry_, timings_);
  // Registered before the first wait, so that a second init with this id is refused and
  // disposePlayer can find a player that is still starting.
  players_[id] = player;
  player->create();
  auto starting = async::attempt([&]() -> Future<void> {
    auto ready = player->ready();
    co_await ready;
    auto activating = player->activateWindowsRoute();
    co_await activating;
    registry_.acknowledged(activation, id);
    log(LogLevel::debug, kPlatformLog, "player ready! (players: " + std::to_string(players_.size()) + ")");
  });
  const auto started = co_await starting;
  if (started.failed()) {
    registry_.rejected(activation, id, started.error());
    // During the waits this player may have been disposed and its id taken by a new one, which
    // must stay registered.
    if (auto it = players_.find(id); it != players_.end() && it->second == player) players_.erase(it);
    auto releasing = player->release();
    // The error goes to the caller only after the release has completed.
    co_await releasing;
    started.rethrowIfFailed();
  }
  co_return player;
}

Future<DisposePlayerResponse> QuenzaMpvlink::disposePlayer(DisposePlayerRequest request) {
  const std::string id = request.id;
  log(LogLevel::debug, kPlatformLog, "disposing player " + id);
  // A repeated dispose waits on the release already running instead of failing for an unknown id.
  if (auto d = disposals_.find(id); d != disposals_.end()) {
    log(LogLevel::debug, kPlatformLog, "disposePlayer() called more than once!");
    return d->second.then([] { return DisposePlayerResponse{}; });
  }
  auto it = players_.find(id);
  if (it == players_.end())
    return Future<DisposePlayerResponse>::error(PlatformError("error", "Player " + id + " doesn't exist."));
  auto player = it->second;
  // Removed at once, so the id can be used again while the old core is still ending.
  players_.erase(it);
  auto release = player->release();
  // Stored before the completion callback is attached; were that callback to run first, the entry
  // would never be erased. The callback uses this object, which must therefore outlive the
  // release.
  disposals_.emplace(id, release);
  return release.whenComplete([this, id] {
    disposals_.erase(id);
    log(LogLevel::debug, kPlatformLog, "player " + id + " disposed!");
  }).then([] { return DisposePlayerResponse{}; });
}

Future<DisposeAllPlayersResponse> QuenzaMpvlink::disposeAllPlayers(DisposeAllPlayersRequest) {
  log(LogLevel::debug, kPlatformLog, "disposing of all players...");
  std::vector<Future<void>> releases;
  // All releases are started before any is waited for, so the cores can end side by side.
  for (auto& [id, p] : players_) releases.push_back(p->release());
  players_.clear();
  return Future<void>::all(std::move(releases)).then([] { return DisposeAllPlayersResponse{}; });
}

}  // namespace yosk::quenza_mpvlink
