/*
 * Wires a QuenzaChannelPreviewOutput to the player's container. The repository and the logger are
 * taken when the provider is built, while stream quality, route adapter and volume are passed as
 * closures that read the container at each call, so a change in them needs no new output.
 */
#include "features/player/application/channel_preview_output_provider.h"

#include "core/logging/logging_providers.h"
#include "features/playback_host/routing/windows_route_adapter_provider.h"
#include "features/player/application/volume_controller.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/player/data/audio/engine/replaceable_audio_engine.h"
#include "features/player/data/audio/preview/quenza_channel_preview_output.h"
#include "features/player/data/cache/stream_authorization_repository.h"
#include "features/settings/application/stream_quality_controller.h"

namespace yosk::player {

std::function<double()> channelPreviewMasterVolume(di::Ref ref) {
  return [ref] { return ref.read(volumeControllerProvider).engineVolume(); };
}

const di::Provider<std::shared_ptr<ChannelPreviewOutput>> channelPreviewOutputProvider(
    "channelPreviewOutputProvider",
    [](di::Ref ref) -> std::shared_ptr<ChannelPreviewOutput> {
      auto repository = ref.watch(cache::streamAuthorizationRepositoryProvider);
      auto logger = ref.watch(logging::deviceRuntimeLoggerProvider);
      auto sources = ChannelPreviewSourceFactory::create(
          std::move(repository), [ref] { return ref.read(settings::streamQualityControllerProvider); });
      auto output = QuenzaChannelPreviewOutput::create(
          std::move(sources),
          [ref]() -> std::shared_ptr<playback_host::WindowsRouteAdapter> {
            const auto engine = ref.read(audioEngineProvider);
            // An engine that is still being built, is null, is of another type or has no adapter
            // at the moment falls through to the adapter of the provider below.
            if (const auto* ready = engine.value(); ready && *ready) {
              if (auto* replaceable = dynamic_cast<ReplaceableAudioEngine*>(ready->get())) {
                if (auto adapter = replaceable->currentWindowsRouteAdapter()) return adapter;
              }
            }
            return ref.read(playback_host::windowsRouteAdapterProvider);
          },
          channelPreviewMasterVolume(ref), logger);
      // The closure shares ownership of the output, so it still exists when its asynchronous
      // dispose is started. Nobody awaits that dispose, hence the handler that logs its failure.
      ref.onDispose([output, logger]() mutable {
        async::detach(output->dispose().catchError([logger](std::exception_ptr error) mutable {
          logger.warn(QuenzaChannelPreviewOutput::kLogTag, "disposing the preview output failed", error);
        }));
      });
      return output;
    },
    di::Disposal::autoDispose);

}  // namespace yosk::player
