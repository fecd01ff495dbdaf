#pragma once
// The audio player's platform over libmpv. QuenzaMpvlink creates one native
// player per audio player, only for an InitRequest whose route activation the
// registry consumes; MpvlinkPlayer is one libmpv handle pinned to that exact
// endpoint: every route setting is read back, the opened output is confirmed,
// and a health check runs every 100 ms while a source plays.
//
// Loop thread only. libmpv's own threads reach the player only through the
// handle's posted events (mpv_handle.h).
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "quenza_mpvlink/mpv_handle.h"
#include "quenza_mpvlink/windows_route_registry.h"
#include "quenza_platform_interface/quenza_platform.h"

namespace yosk::quenza_mpvlink {

struct MpvlinkTimings {
  std::chrono::milliseconds readyTimeout{5000};   // the handle reports idle
  std::chrono::milliseconds endpointWait{5000};   // the endpoint appears in the device list
  std::chrono::milliseconds confirmInterval{50};  // between reads of "current-ao"
  int confirmReads = 20;
  std::chrono::milliseconds healthPeriod{100};
};

class MpvlinkPlayer : public quenza::AudioPlayerPlatform,
                      public std::enable_shared_from_this<MpvlinkPlayer> {
 public:
  MpvlinkPlayer(std::string id, WindowsRouteActivation activation, std::unique_ptr<MpvHandle> handle,
                WindowsRouteRegistry& registry, MpvlinkTimings timings);
  ~MpvlinkPlayer() override;

  // Sets the options and starts observing; the ready signal follows.
  void create();
  async::Future<void> ready() const { return ready_.future(); }
  async::Future<void> activateWindowsRoute();
  async::Future<void> release();

  async::Stream<quenza::PlaybackEventMessage> playbackEventMessageStream() override { return events_.stream(); }
  async::Stream<quenza::PlayerDataMessage> playerDataMessageStream() override { return data_.stream(); }
  async::Future<quenza::LoadResponse> load(quenza::LoadRequest request) override;
  async::Future<quenza::PlayResponse> play(quenza::PlayRequest request) override;
  async::Future<quenza::PauseResponse> pause(quenza::PauseRequest request) override;
  async::Future<quenza::SeekResponse> seek(quenza::SeekRequest request) override;
  async::Future<quenza::SetVolumeResponse> setVolume(quenza::SetVolumeRequest request) override;
  async::Future<quenza::SetSpeedResponse> setSpeed(quenza::SetSpeedRequest request) override;
  async::Future<quenza::SetPitchResponse> setPitch(quenza::SetPitchRequest request) override;
  async::Future<quenza::SetLoopModeResponse> setLoopMode(quenza::SetLoopModeRequest request) override;
  async::Future<quenza::SetShuffleModeResponse> setShuffleMode(quenza::SetShuffleModeRequest request) override;

  bool routeActive() const { return routeActive_; }
  bool routeOpened() const { return routeOpened_; }
  quenza::ProcessingStateMessage processingState() const { return state_; }
  const WindowsRouteActivation& activation() const { return activation_; }

 private:
  void requireRoute() const;
  // Unpauses the opened file; the future settles once its output route is confirmed.
  async::Future<void> startOpened();
  async::Future<void> confirmOpenedRoute();
  async::Future<quenza::LoadResponse> loadSteps(quenza::LoadRequest request);
  void invalidate(const std::string& reason);
  void healthCheck();
  void onEvent(const MpvEvent& event);
  void onBuffering(bool on);
  void recomputeBuffering();
  void onError(const std::string& text);
  void emitEvent();
  void emitData(quenza::PlayerDataMessage m);
  void resolveLoad();
  void failLoad(const std::string& message);
  std::optional<quenza::Micros> libmpvDuration();
  void setSourcePolicy(const std::string& uri);

  std::string id_;
  WindowsRouteActivation activation_;
  std::unique_ptr<MpvHandle> handle_;
  WindowsRouteRegistry& registry_;
  MpvlinkTimings timings_;
  async::Promise<void> ready_;
  bool created_ = false;     // the handle was handed over, made and configured
  bool idleActive_ = false;  // libmpv reported idle at least once
  async::StreamController<quenza::PlaybackEventMessage> events_ =
      async::StreamController<quenza::PlaybackEventMessage>::broadcast(true);
  async::StreamController<quenza::PlayerDataMessage> data_ =
      async::StreamController<quenza::PlayerDataMessage>::broadcast(true);

  quenza::ProcessingStateMessage state_ = quenza::ProcessingStateMessage::idle;
  quenza::Micros buffered_{0};
  quenza::Micros position_{0};
  std::optional<quenza::Micros> duration_;
  bool playing_ = false;
  bool opened_ = false;
  std::shared_ptr<async::Promise<std::optional<quenza::Micros>>> loadCompletion_;
  int currentIndex_ = 0;
  std::optional<quenza::Micros> pendingSeek_;
  std::string currentUri_;
  bool routeActive_ = false;
  bool routeOpened_ = false;
  bool routeCheckRunning_ = false;
  bool routeWatch_ = false;
  bool invalidatedOnce_ = false;
  async::Timer routeTimer_;
  async::Timer readyTimer_;

  // What libmpv last reported.
  std::vector<MpvAudioDevice> devices_;
  std::vector<async::Promise<void>> deviceWaiters_;
  bool pausedForCache_ = false, coreIdle_ = true, pauseProperty_ = true, fileLoaded_ = false;
  bool playbackStarted_ = false;
  std::optional<bool> lastBuffering_;
  bool eofReached_ = false;
  std::int64_t playlistCount_ = 1;
  std::string playlistMode_ = "none";  // the playlist mode last set
  bool released_ = false;
};

class QuenzaMpvlink : public quenza::QuenzaPlatform {
 public:
  explicit QuenzaMpvlink(MpvHandleFactory factory = libmpvHandleFactory(),
                         WindowsRouteRegistry& registry = WindowsRouteRegistry::instance(),
                         MpvlinkTimings timings = {});

  // Registers the libmpv platform as the audio player's platform once per
  // process; fails when libmpv cannot make a handle.
  static void ensureInitialized();

  async::Future<std::shared_ptr<quenza::AudioPlayerPlatform>> init(quenza::InitRequest request) override;
  async::Future<quenza::DisposePlayerResponse> disposePlayer(quenza::DisposePlayerRequest request) override;
  async::Future<quenza::DisposeAllPlayersResponse> disposeAllPlayers(
      quenza::DisposeAllPlayersRequest request) override;

  std::size_t playerCount() const { return players_.size(); }

 private:
  async::Future<std::shared_ptr<quenza::AudioPlayerPlatform>> create(quenza::InitRequest request,
                                                                     WindowsRouteActivation activation);

  MpvHandleFactory factory_;
  WindowsRouteRegistry& registry_;
  MpvlinkTimings timings_;
  std::map<std::string, std::shared_ptr<MpvlinkPlayer>> players_;
  std::map<std::string, async::Future<void>> disposals_;
};

}  // namespace yosk::quenza_mpvlink
