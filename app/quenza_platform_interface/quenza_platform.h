#pragma once
// The two roles the audio player drives. Loop thread only; every operation
// completes asynchronously with its response or fails.
//
// QuenzaPlatform: one per process (the registered instance); creates a native
// player for an InitRequest and disposes one or all of them.
// AudioPlayerPlatform: one native player; its two event streams are broadcast.
#include <memory>
#include <stdexcept>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "quenza_platform_interface/messages.h"

namespace yosk::quenza {

// An operation the platform does not provide.
class UnimplementedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class AudioPlayerPlatform {
 public:
  explicit AudioPlayerPlatform(std::string id) : id_(std::move(id)) {}
  virtual ~AudioPlayerPlatform() = default;

  const std::string& id() const { return id_; }

  virtual async::Stream<PlaybackEventMessage> playbackEventMessageStream() = 0;
  // By default an empty broadcast stream.
  virtual async::Stream<PlayerDataMessage> playerDataMessageStream();

  virtual async::Future<LoadResponse> load(LoadRequest request) = 0;
  virtual async::Future<PlayResponse> play(PlayRequest request) = 0;
  virtual async::Future<PauseResponse> pause(PauseRequest request) = 0;
  virtual async::Future<SeekResponse> seek(SeekRequest request) = 0;
  virtual async::Future<SetVolumeResponse> setVolume(SetVolumeRequest request) = 0;
  virtual async::Future<SetSpeedResponse> setSpeed(SetSpeedRequest request) = 0;
  virtual async::Future<SetPitchResponse> setPitch(SetPitchRequest request) = 0;
  virtual async::Future<SetLoopModeResponse> setLoopMode(SetLoopModeRequest request) = 0;
  virtual async::Future<SetShuffleModeResponse> setShuffleMode(SetShuffleModeRequest request) = 0;
  // These three fail with UnimplementedError unless a platform provides them.
  virtual async::Future<SetSkipSilenceResponse> setSkipSilence(SetSkipSilenceRequest request);
  virtual async::Future<SetAndroidAudioAttributesResponse> setAndroidAudioAttributes(
      SetAndroidAudioAttributesRequest request);
  virtual async::Future<DisposeResponse> dispose(DisposeRequest request);

 private:
  std::string id_;
  async::StreamController<PlayerDataMessage> noData_ = async::StreamController<PlayerDataMessage>::broadcast();
};

class QuenzaPlatform {
 public:
  virtual ~QuenzaPlatform() = default;

  // The registered platform; a MethodChannelQuenza until start-up replaces it.
  static std::shared_ptr<QuenzaPlatform> instance();
  // Refuses (ArgumentError) an object that does not carry the interface's
  // verification token.
  static void setInstance(std::shared_ptr<QuenzaPlatform> platform);

  virtual async::Future<std::shared_ptr<AudioPlayerPlatform>> init(InitRequest request) = 0;
  virtual async::Future<DisposePlayerResponse> disposePlayer(DisposePlayerRequest request) = 0;
  virtual async::Future<DisposeAllPlayersResponse> disposeAllPlayers(
      DisposeAllPlayersRequest request) = 0;

 protected:
  struct Token {};
  QuenzaPlatform() : token_(token()) {}
  // For implementations that must not be registered (test doubles of callers).
  explicit QuenzaPlatform(const Token* token) : token_(token) {}
  static const Token* token() {
    static const Token t;
    return &t;
  }

 private:
  const Token* token_;
};

}  // namespace yosk::quenza
