#pragma once
// The one object through which the system plays audio. It holds one source at
// a time, publishes the playback state as streams, keeps a position clock
// between platform events and drives a platform player.
//
// While inactive it talks to an in-process idle player that only keeps the
// position and index. It becomes active only through a source operation that
// carries a WindowsAudioActivation: the activation goes into the native
// player's InitRequest once and is then forgotten; every deactivation disposes
// the native player, and only a new source operation with a new activation
// makes it active again.
//
// Loop thread only. Create with AudioPlayer::create().
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "quenza/audio_player_types.h"
#include "quenza/audio_source.h"
#include "quenza/latest_value.h"
#include "quenza/proxy_http_server.h"
#include "quenza_platform_interface/quenza_platform.h"

namespace yosk::quenza {

class IdleAudioPlayer;

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
 public:
  // `proxyIdleTimeout`: how long the loopback proxy waits for a request on a
  // new connection (tests shorten it).
  static std::shared_ptr<AudioPlayer> create(
      std::chrono::milliseconds proxyIdleTimeout = ProxyHttpServer::kDefaultIdleTimeout);
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  const std::string& playerId() const { return playerId_; }
  bool nativeActive() const { return nativeActive_; }
  const PlaybackEvent& playbackEvent() const { return playbackEvent_; }
  Micros position() const { return getPositionFor(playbackEvent_); }
  Micros getPositionFor(const PlaybackEvent& event) const;
  Micros bufferedPosition() const { return playbackEvent_.bufferedPosition; }
  bool playing() const { return *playing_.value(); }
  double volume() const { return *volume_.value(); }
  double speed() const { return *speed_.value(); }
  std::optional<int> currentIndex() const { return playbackEvent_.currentIndex; }
  std::vector<std::shared_ptr<AudioSource>> sequence() const;
  std::shared_ptr<AudioSource> audioSource() const { return audioSource_; }
  bool disposed() const { return disposed_; }

  async::Stream<PlaybackEvent> playbackEventStream() const { return playbackEvents_.stream(); }
  async::Stream<bool> playingStream() const { return playing_.stream(); }
  async::Stream<double> volumeStream() const { return volume_.stream(); }
  async::Stream<std::optional<Micros>> durationStream() const { return duration_.stream(); }
  async::Stream<ProcessingState> processingStateStream() const { return processingState_.stream(); }
  async::Stream<PlayerState> playerStateStream() const { return playerState_.stream(); }
  async::Stream<Micros> bufferedPositionStream() const { return bufferedPosition_.stream(); }
  async::Stream<std::optional<int>> currentIndexStream() const { return currentIndex_.stream(); }
  async::Stream<Micros> positionStream();

  async::Future<std::optional<Micros>> setAudioSourceWithWindowsActivation(
      std::shared_ptr<AudioSource> source, WindowsAudioActivation activation);
  async::Future<std::optional<Micros>> setAudioSource(std::shared_ptr<AudioSource> source);
  // The decoder-smoke asset; like any first source without an activation, it
  // fails on a player that has no native player.
  async::Future<std::optional<Micros>> setAsset();
  async::Future<std::optional<Micros>> load();
  async::Future<void> play();
  async::Future<void> pause();
  async::Future<void> seek(Micros position);
  async::Future<void> setVolume(double volume);
  async::Future<void> stop();
  async::Future<void> dispose();

  // Sources set up with this player. Only the current source stays
  // registered: setting another one forgets the earlier ones.
  void registerAudioSource(const std::shared_ptr<AudioSource>& source);
  std::size_t registeredSourceCount() const { return registeredSources_.size(); }
  ProxyHttpServer& proxy() { return *proxy_; }
  // Publishes an error of a stream source on the playback event stream.
  void reportSourceError(std::exception_ptr error) { playbackEvents_.addError(error); }

  // The process-wide platform, taken on first use (see the .cpp).
  static std::shared_ptr<QuenzaPlatform> platformInstance();
  // Tests: forget the platform taken on first use.
  static void resetPlatformForTesting();

 private:
  using PlatformPtr = std::shared_ptr<AudioPlayerPlatform>;
  struct Completion;
  struct Request;

  explicit AudioPlayer(std::chrono::milliseconds proxyIdleTimeout);
  void construct();

  async::Future<std::optional<Micros>> sourceOperation(std::shared_ptr<AudioSource> source,
                                                       std::optional<WindowsAudioActivation> activation);
  async::Future<std::optional<Micros>> setPlatformActive(bool active, bool forced = false,
                                                         std::shared_ptr<Completion> play = nullptr);
  async::Future<PlatformPtr> platformTask(std::shared_ptr<Request> request);
  async::Future<std::optional<Micros>> loadOnPlatform(PlatformPtr platform,
                                                      std::shared_ptr<AudioSource> source,
                                                      InitialSeekValues values);
  async::Future<std::optional<Micros>> loadOnPlatformRaw(PlatformPtr platform,
                                                         std::shared_ptr<AudioSource> source,
                                                         InitialSeekValues values);
  async::Future<void> disposePlatform(PlatformPtr platform);
  async::Future<void> sendPlayRequest(PlatformPtr platform, std::shared_ptr<Completion> completion);
  async::Future<void> playOnce();
  async::Future<void> disposeOnce();
  async::Future<void> waitUntilNotLoading();
  void interruptionCheck(const Request& request);
  bool overtaken(const Request& request) const;
  void subscribeTo(const PlatformPtr& platform, std::optional<int> capturedIndex);
  void onPlatformEvent(const PlaybackEventMessage& m, std::optional<int> capturedIndex);
  void onPlatformData(const PlayerDataMessage& m);
  void publishEvent(const PlaybackEvent& event);
  void broadcastSequence();
  std::shared_ptr<IdleAudioPlayer> newIdlePlayer();
  void failPending(const Request& request, std::exception_ptr error);
  void forgetOtherSources(const std::shared_ptr<AudioSource>& keep);

  std::string playerId_;
  std::optional<WindowsAudioActivation> pendingActivation_;
  bool nativeActive_ = false;
  bool activating_ = false;
  std::uint64_t activationGeneration_ = 0;
  async::Future<PlatformPtr> platform_;
  PlatformPtr currentPlatform_;
  std::optional<async::Future<PlatformPtr>> nativePlatform_;
  std::shared_ptr<IdleAudioPlayer> idlePlatform_;
  std::shared_ptr<AudioSource> audioSource_;
  std::map<std::string, std::shared_ptr<AudioSource>> registeredSources_;
  std::unique_ptr<ProxyHttpServer> proxy_;
  bool disposed_ = false;
  std::optional<async::Future<void>> disposeFuture_;
  std::shared_ptr<Completion> playCompletion_;
  std::optional<InitialSeekValues> initialSeekValues_;
  PlaybackEvent playbackEvent_;
  async::Future<std::optional<Micros>> durationFuture_;
  bool seeking_ = false;
  bool skipSilence_ = false;
  LoopModeMessage loopMode_ = LoopModeMessage::off;
  bool shuffleModeEnabled_ = false;
  async::Subscription eventSubscription_;
  async::Subscription dataSubscription_;
  std::vector<async::Promise<void>> notLoadingWaiters_;

  LatestValue<PlaybackEvent> playbackEvents_;
  LatestValue<bool> playing_{false};
  LatestValue<double> volume_{1.0};
  LatestValue<double> speed_{1.0};
  LatestValue<double> pitch_{1.0};
  LatestValue<LoopModeMessage> loopModeStream_;
  LatestValue<bool> shuffleModeEnabledStream_;
  LatestValue<std::optional<Micros>> duration_;
  LatestValue<ProcessingState> processingState_;
  LatestValue<PlayerState> playerState_;
  LatestValue<Micros> bufferedPosition_;
  LatestValue<std::optional<int>> currentIndex_;
  LatestValue<std::vector<std::shared_ptr<AudioSource>>> sequence_;
  struct PositionFeed;
  std::shared_ptr<PositionFeed> positionFeed_;
};

// The platform player of an inactive audio player: it follows loads and seeks
// and keeps the position, index and duration readable; no audio plays.
class IdleAudioPlayer : public AudioPlayerPlatform {
 public:
  using SequenceReader = std::function<std::vector<std::shared_ptr<AudioSource>>()>;
  IdleAudioPlayer(std::string id, SequenceReader sequence);

  async::Stream<PlaybackEventMessage> playbackEventMessageStream() override { return events_.stream(); }
  async::Future<LoadResponse> load(LoadRequest request) override;
  async::Future<PlayResponse> play(PlayRequest) override { return async::Future<PlayResponse>::value({}); }
  async::Future<PauseResponse> pause(PauseRequest) override { return async::Future<PauseResponse>::value({}); }
  async::Future<SeekResponse> seek(SeekRequest request) override;
  async::Future<SetVolumeResponse> setVolume(SetVolumeRequest) override {
    return async::Future<SetVolumeResponse>::value({});
  }
  async::Future<SetSpeedResponse> setSpeed(SetSpeedRequest) override {
    return async::Future<SetSpeedResponse>::value({});
  }
  async::Future<SetPitchResponse> setPitch(SetPitchRequest) override {
    return async::Future<SetPitchResponse>::value({});
  }
  async::Future<SetSkipSilenceResponse> setSkipSilence(SetSkipSilenceRequest) override {
    return async::Future<SetSkipSilenceResponse>::value({});
  }
  async::Future<SetLoopModeResponse> setLoopMode(SetLoopModeRequest) override {
    return async::Future<SetLoopModeResponse>::value({});
  }
  async::Future<SetShuffleModeResponse> setShuffleMode(SetShuffleModeRequest) override {
    return async::Future<SetShuffleModeResponse>::value({});
  }
  async::Future<SetAndroidAudioAttributesResponse> setAndroidAudioAttributes(
      SetAndroidAudioAttributesRequest) override {
    return async::Future<SetAndroidAudioAttributesResponse>::value({});
  }
  async::Future<DisposeResponse> dispose(DisposeRequest) override {
    return async::Future<DisposeResponse>::value({});
  }

 private:
  std::optional<Micros> durationAt(int index) const;
  void broadcast();

  SequenceReader sequence_;
  Micros position_{0};
  int index_ = 0;
  LatestValue<PlaybackEventMessage> events_;
};

}  // namespace yosk::quenza
