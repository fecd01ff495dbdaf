#include "features/player/application/audio_clear_participant_binding.h"

#include "core/storage/storage_providers.h"

namespace yosk::player {

async::Future<AudioClearParticipant> audioClearParticipantOf(di::Ref ref) {
  AudioClearParticipant participant;
  // The owner id the cache and the downloads use for this player.
  participant.playerId = ref.read(storage::deviceRuntimeStorageNamespaceProvider).value_or("single");
  participant.nowPlaying =
      std::make_shared<NowPlayingAudioMaintenanceAdapter>(ref.read(nowPlayingNotifierProvider.notifier()));
  // Filled by their owners as they join the player runtime:
  // - support: the player's DeviceControl (device control);
  // - health: the HealthDiagnosticsCoordinator of healthDiagnosticsCoordinatorProvider; none while
  //   that provider fails (health diagnostics);
  // - station: stationAudioMaintenancePortProvider (stations);
  // - downloader: trackDownloaderProvider (the track downloader);
  // - prefetch: the bindings of prefetchRunwayBindingProvider and queuePrefetchBindingProvider (prefetch);
  // - downloads, downloadEvents: the player's downloads registry and its reporting service's
  //   download events (downloads).
  co_return participant;
}

}  // namespace yosk::player
