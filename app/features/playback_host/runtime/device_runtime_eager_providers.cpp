#include "features/playback_host/runtime/device_runtime_eager_providers.h"

#include "features/gateway/application/device_control.h"
#include "features/gateway/application/live_log_providers.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/support/application/support_providers.h"

namespace yosk::playback_host {

std::vector<DeviceRuntimeEagerProvider> deviceRuntimeEagerProviders() {
  return {
      player::stopPlaybackOnUnpairProvider,
      gateway::deviceControlProvider,
      player::audioEngineProvider,
      player::nowPlayingNotifierProvider,
      gateway::liveLogSessionProvider,
      support::supportSessionStateProvider,
  };
}

}  // namespace yosk::playback_host
