#include "quenza_platform_interface/method_channel_quenza.h"

#include "core/utils/errors.h"

namespace yosk::quenza {
namespace {

std::string mainChannel() { return std::string(kChannelPrefix) + ".methods"; }

// Decodes each map of an event channel; a map that fails to decode reaches
// the listener as an error.
template <class M>
class DecodedChannel {
 public:
  DecodedChannel(const std::optional<MethodChannelTransport>& transport, const std::string& channel) {
    if (transport && transport->events) {
      auto out = controller_;
      subscription_ = transport->events(channel).listen(
          [out](const Json& map) {
            try {
              out.add(M::fromMap(map));
            } catch (...) {
              out.addError(std::current_exception());
            }
          },
          [out](std::exception_ptr e) { out.addError(e); });
    }
  }
  async::Stream<M> stream() const { return controller_.stream(); }

 private:
  async::StreamController<M> controller_ = async::StreamController<M>::broadcast(true);
  async::Subscription subscription_;
};

class MethodChannelAudioPlayer : public AudioPlayerPlatform {
 public:
  MethodChannelAudioPlayer(std::string id, std::optional<MethodChannelTransport> transport)
      : AudioPlayerPlatform(id),
        transport_(std::move(transport)),
        channel_(std::string(kChannelPrefix) + ".methods." + id),
        events_(transport_, std::string(kChannelPrefix) + ".events." + id),
        data_(transport_, std::string(kChannelPrefix) + ".data." + id) {}

  async::Stream<PlaybackEventMessage> playbackEventMessageStream() override { return events_.stream(); }
  async::Stream<PlayerDataMessage> playerDataMessageStream() override { return data_.stream(); }

  async::Future<LoadResponse> load(LoadRequest r) override {
    return call("load", r.toMap()).then([](const Json& m) { return LoadResponse::fromMap(m); });
  }
  async::Future<PlayResponse> play(PlayRequest r) override { return empty<PlayResponse>("play", r); }
  async::Future<PauseResponse> pause(PauseRequest r) override { return empty<PauseResponse>("pause", r); }
  async::Future<SeekResponse> seek(SeekRequest r) override { return empty<SeekResponse>("seek", r); }
  async::Future<SetVolumeResponse> setVolume(SetVolumeRequest r) override {
    return empty<SetVolumeResponse>("setVolume", r);
  }
  async::Future<SetSpeedResponse> setSpeed(SetSpeedRequest r) override {
    return empty<SetSpeedResponse>("setSpeed", r);
  }
  async::Future<SetPitchResponse> setPitch(SetPitchRequest r) override {
    return empty<SetPitchResponse>("setPitch", r);
  }
  async::Future<SetSkipSilenceResponse> setSkipSilence(SetSkipSilenceRequest r) override {
    return empty<SetSkipSilenceResponse>("setSkipSilence", r);
  }
  async::Future<SetLoopModeResponse> setLoopMode(SetLoopModeRequest r) override {
    return empty<SetLoopModeResponse>("setLoopMode", r);
  }
  async::Future<SetShuffleModeResponse> setShuffleMode(SetShuffleModeRequest r) override {
    return empty<SetShuffleModeResponse>("setShuffleMode", r);
  }
  async::Future<SetAndroidAudioAttributesResponse> setAndroidAudioAttributes(
      SetAndroidAudioAttributesRequest r) override {
    return empty<SetAndroidAudioAttributesResponse>("setAndroidAudioAttributes", r);
  }
  async::Future<DisposeResponse> dispose(DisposeRequest r) override {
    return empty<DisposeResponse>("dispose", r);
  }

 private:
  async::Future<Json> call(const std::string& method, const Json& args) {
    return MethodChannelQuenza::invokeMap(transport_, channel_, method, args);
  }
  template <class R, class Q>
  async::Future<R> empty(const std::string& method, const Q& request) {
    return call(method, request.toMap()).then([](const Json&) { return R{}; });
  }

  std::optional<MethodChannelTransport> transport_;
  std::string channel_;
  DecodedChannel<PlaybackEventMessage> events_;
  DecodedChannel<PlayerDataMessage> data_;
};

}  // namespace

MethodChannelQuenza::MethodChannelQuenza(std::optional<MethodChannelTransport> transport)
    : transport_(std::move(transport)) {}

async::Future<Json> MethodChannelQuenza::invokeMap(
    const std::optional<MethodChannelTransport>& transport, const std::string& channel,
    const std::string& method, const Json& arguments) {
  if (!transport || !transport->invoke)
    return async::Future<Json>::error(PlatformError(
        "missing_handler", "No implementation found for method " + method + " on channel " + channel));
  return transport->invoke(channel, method, arguments).then([method](const Json& reply) {
    if (reply.is_null()) throw PlatformError("null_reply", method + " replied with nothing");
    if (!reply.is_object()) throw FormatError(method + " reply must be a map");
    return reply;
  });
}

async::Future<std::shared_ptr<AudioPlayerPlatform>> MethodChannelQuenza::init(InitRequest request) {
  auto transport = transport_;
  auto id = request.id;
  if (!transport || !transport->invoke)
    return async::Future<std::shared_ptr<AudioPlayerPlatform>>::error(PlatformError(
        "missing_handler", "No implementation found for method init on channel " + mainChannel()));
  // No reply value is read from "init".
  return transport->invoke(mainChannel(), "init", request.toMap()).then([transport, id](const Json&) {
    return std::shared_ptr<AudioPlayerPlatform>(std::make_shared<MethodChannelAudioPlayer>(id, transport));
  });
}

async::Future<DisposePlayerResponse> MethodChannelQuenza::disposePlayer(DisposePlayerRequest request) {
  return invokeMap(transport_, mainChannel(), "disposePlayer", request.toMap()).then([](const Json&) {
    return DisposePlayerResponse{};
  });
}

async::Future<DisposeAllPlayersResponse> MethodChannelQuenza::disposeAllPlayers(
    DisposeAllPlayersRequest request) {
  return invokeMap(transport_, mainChannel(), "disposeAllPlayers", request.toMap())
      .then([](const Json&) { return DisposeAllPlayersResponse{}; });
}

}  // namespace yosk::quenza
