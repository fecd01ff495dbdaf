#include "quenza_platform_interface/quenza_platform.h"

#include "core/utils/errors.h"
#include "quenza_platform_interface/method_channel_quenza.h"

namespace yosk::quenza {
namespace {

std::shared_ptr<QuenzaPlatform>& registered() {
  static std::shared_ptr<QuenzaPlatform> instance;
  return instance;
}

}  // namespace

async::Stream<PlayerDataMessage> AudioPlayerPlatform::playerDataMessageStream() {
  return noData_.stream();
}

async::Future<SetSkipSilenceResponse> AudioPlayerPlatform::setSkipSilence(SetSkipSilenceRequest) {
  return async::Future<SetSkipSilenceResponse>::error(
      UnimplementedError("setSkipSilence() has not been implemented."));
}

async::Future<SetAndroidAudioAttributesResponse> AudioPlayerPlatform::setAndroidAudioAttributes(
    SetAndroidAudioAttributesRequest) {
  return async::Future<SetAndroidAudioAttributesResponse>::error(
      UnimplementedError("setAndroidAudioAttributes() has not been implemented."));
}

async::Future<DisposeResponse> AudioPlayerPlatform::dispose(DisposeRequest) {
  return async::Future<DisposeResponse>::error(
      UnimplementedError("dispose() has not been implemented."));
}

std::shared_ptr<QuenzaPlatform> QuenzaPlatform::instance() {
  auto& p = registered();
  if (!p) p = std::make_shared<MethodChannelQuenza>();
  return p;
}

void QuenzaPlatform::setInstance(std::shared_ptr<QuenzaPlatform> platform) {
  if (!platform || platform->token_ != token())
    throw ArgumentError("Platform interfaces must not be implemented with `implements`");
  registered() = std::move(platform);
}

}  // namespace yosk::quenza
