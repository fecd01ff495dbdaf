#include "features/player/application/audio_clear_participant_binding.h"

#include "core/async/attempt.h"
#include "core/storage/storage_providers.h"
#include "features/player/data/cache/track_downloader_provider.h"
#include "features/player/data/downloads/downloads_providers.h"
#include "features/player/data/prefetch/prefetch_providers.h"
#include "features/reporting/domain/download_event_reporter.h"
#include "features/station/application/station_playback_controller.h"

namespace yosk::player {

namespace {

// One prefetcher's binding as the clear's prefetch port.
template <class Binding>
class PrefetchPause final : public PrefetchAudioMaintenancePort {
 public:
  explicit PrefetchPause(std::shared_ptr<Binding> binding) : binding_(std::move(binding)) {}
  async::Future<void> stopForAudioClear() override { return binding_->pause(); }
  void resumeAfterAudioClear() override { binding_->resume(); }

 private:
  std::shared_ptr<Binding> binding_;
};

// The downloads controller forgets every download and answers them.
class DownloadsControllerClear final : public DownloadsRegistryClearPort {
 public:
  explicit DownloadsControllerClear(std::shared_ptr<downloads::DownloadsController> controller)
      : controller_(std::move(controller)) {}
  async::Future<std::vector<RemovedDownload>> removeAllForAudioClear() override {
    return controller_->forgetAllDownloads().then([](const std::vector<downloads::DownloadedTrack>& records) {
      std::vector<RemovedDownload> removed;
      removed.reserve(records.size());
      for (const auto& record : records) removed.push_back({record.track.id, record.bytes});
      return removed;
    });
  }

 private:
  std::shared_ptr<downloads::DownloadsController> controller_;
};

class ReportingRemovedDownloads final : public RemovedDownloadReporter {
 public:
  explicit ReportingRemovedDownloads(async::Future<std::shared_ptr<reporting::DownloadEventReporter>> reporter)
      : reporter_(std::move(reporter)) {}
  async::Future<void> enqueueDownload(const std::string& trackId, bool downloaded, std::int64_t bytes) override {
    return reporter_.then([trackId, downloaded, bytes](const std::shared_ptr<reporting::DownloadEventReporter>& r) {
      return r->enqueueDownload(trackId, downloaded, bytes);
    });
  }

 private:
  async::Future<std::shared_ptr<reporting::DownloadEventReporter>> reporter_;
};

template <class T>
async::Future<std::shared_ptr<T>> valueOrNull(async::Future<std::shared_ptr<T>> building) {
  auto loading = async::attempt(std::move(building));
  auto loaded = co_await loading;
  if (loaded.failed()) co_return nullptr;
  co_return loaded.value();
}

// The value of a provider this player has already built; nothing when it
// was not built (a player without it must not build it now) or failed.
template <class T, class P>
async::Future<std::shared_ptr<T>> builtValueOf(di::Ref& ref, const P& provider) {
  if (!ref.exists(provider)) return async::Future<std::shared_ptr<T>>::value(nullptr);
  return valueOrNull<T>(ref.read(provider.future()));
}

}  // namespace

async::Future<AudioClearParticipant> audioClearParticipantOf(di::Ref ref) {
  AudioClearParticipant participant;
  // The owner id the cache and the downloads use for this player.
  participant.playerId = ref.read(storage::deviceRuntimeStorageNamespaceProvider).value_or("single");
  participant.nowPlaying =
      std::make_shared<NowPlayingAudioMaintenanceAdapter>(ref.read(nowPlayingNotifierProvider.notifier()));
  // Looked at before the downloads controller, which builds the downloader.
  auto downloaderLoading = builtValueOf<cache::TrackDownloader>(ref, cache::trackDownloaderProvider);
  auto runwayLoading = builtValueOf<prefetch::PrefetchRunwayBinding>(ref, prefetch::prefetchRunwayBindingProvider);
  auto queueLoading = builtValueOf<prefetch::QueuePrefetchBinding>(ref, prefetch::queuePrefetchBindingProvider);
  // Always: records left on disk would fetch everything again at the next start.
  participant.downloads =
      std::make_shared<DownloadsControllerClear>(ref.read(downloads::downloadsControllerProvider.notifier()));
  auto reporter = ref.read(reporting::downloadEventReporterProvider.future());
  reporter.ignore();
  participant.downloadEvents = std::make_shared<ReportingRemovedDownloads>(std::move(reporter));
  participant.downloader = co_await downloaderLoading;
  if (auto runway = co_await runwayLoading) {
    participant.prefetch.push_back(std::make_shared<PrefetchPause<prefetch::PrefetchRunwayBinding>>(std::move(runway)));
  }
  if (auto queue = co_await queueLoading) {
    participant.prefetch.push_back(std::make_shared<PrefetchPause<prefetch::QueuePrefetchBinding>>(std::move(queue)));
  }
  // Filled by their owners as they join the player runtime:
  // - support: the player's DeviceControl (device control);
  // - health: the HealthDiagnosticsCoordinator of healthDiagnosticsCoordinatorProvider; none while
  //   that provider fails (health diagnostics);
  // - station: stationAudioMaintenancePortProvider (stations), in a runtime
  //   whose station controller runs.
  if (ref.exists(station::stationPlaybackControllerProvider)) {
    participant.station = ref.read(station::stationAudioMaintenancePortProvider);
  }
  co_return participant;
}

}  // namespace yosk::player
