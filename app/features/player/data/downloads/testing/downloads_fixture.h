/*
 * Runs the downloads controller in a container whose cache manager, downloader, reporter and
 * quality come from the fixture. SetUp loads the cache, but a test calls start itself, after
 * preparing files, pins or a downloaderError. Fetches then wait in the fake downloader until the
 * test answers them, and a success promotes the track into the cache before the fetch completes.
 * restartPlayer repeats the start over the same files.
 */
#pragma once
// One player's downloads over the real cache and vault in a temporary folder,
// on the virtual clock: its container (namespace "dev-1"), a fake downloader
// whose successes really install the track, and a recording event reporter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/di/di.h"
#include "core/storage/storage_providers.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/data/cache/track_downloader_provider.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"
#include "features/player/data/downloads/downloads_providers.h"
#include "features/player/data/downloads/testing/fake_track_downloader.h"
#include "features/settings/application/download_quality_controller.h"

namespace yosk::player::downloads::testing {

using namespace std::chrono_literals;

class RecordingDownloadReporter : public reporting::DownloadEventReporter {
 public:
  using Event = std::tuple<std::string, bool, std::int64_t>;
  std::vector<Event> events;
  bool fail = false;
  async::Future<void> enqueueDownload(std::string trackId, bool downloaded, std::int64_t bytes) override {
    // A failed report is not recorded, so events holds the accepted ones alone.
    if (fail) return async::Future<void>::error(StateError("report queue unavailable"));
    events.emplace_back(std::move(trackId), downloaded, bytes);
    return async::Future<void>::value();
  }
};

class FixedDownloadQuality : public settings::DownloadQualityController {
 public:
  // A constant keeps stored settings out of the tests.
  AudioQuality build() override { return AudioQuality::mp3320; }
};

// The registry test compares stored text in full, so these values are part of its expected
// document: ten seconds appears there as durationMs 10000.
inline PlayerTrack downloadTrack(const std::string& id, const std::string& channel = "ch-1",
                                 const std::string& playlist = "Lounge") {
  PlayerTrack t;
  t.id = id;
  t.title = "Title " + id;
  t.artist = "Artist";
  t.channelId = channel;
  t.playlistName = playlist;
  t.duration = std::chrono::seconds(10);
  return t;
}

class DownloadsFixture : public cache::testing::TrackCacheFixture {
 protected:
  static constexpr const char* kOwner = "dev-1";

  void SetUp() override {
    ASSERT_EQ(load(), "none");
    // Without install, a fetch would succeed with no track in the cache.
    downloader->install = [this](const std::string& id) { return startPromote(id, 1); };
  }
  void TearDown() override { stop(); }

  // The player's container; extra overrides first.
  void start(std::vector<di::Override> extra = {}) {
    std::vector<di::Override> overrides = std::move(extra);
    overrides.push_back(storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(
        std::optional<std::string>(kOwner)));
    overrides.push_back(cache::trackCacheManagerProvider.overrideWith(
        [this](di::Ref) { return async::Future<std::shared_ptr<cache::TrackCacheManager>>::value(manager); }));
    // The closure reads the members when the provider is built, so an error has to be set before
    // that, and a downloader replaced by restartPlayer is picked up.
    overrides.push_back(cache::trackDownloaderProvider.overrideWith([this](di::Ref) {
      if (downloaderError) return async::Future<std::shared_ptr<cache::TrackDownloader>>::error(downloaderError);
      return async::Future<std::shared_ptr<cache::TrackDownloader>>::value(downloader);
    }));
    overrides.push_back(reporting::downloadEventReporterProvider.overrideWith([this](di::Ref) {
      return async::Future<std::shared_ptr<reporting::DownloadEventReporter>>::value(reporter);
    }));
    overrides.push_back(settings::downloadQualityControllerProvider.overrideWith(
        [] { return std::make_shared<FixedDownloadQuality>(); }));
    container = std::make_unique<di::ProviderContainer>(std::move(overrides));
    // Subscribing builds the controller now rather than at a test's first read; the loop then runs
    // its start-up work before start returns.
    listing = container->listen(downloadsControllerProvider, [](const auto&, const auto&) {});
    loop.runUntilIdle();
  }
  // The subscription goes before the container it belongs to, and the loop then runs what the
  // shutdown left queued. It also works when start was never called, as TearDown needs.
  void stop() {
    listing = {};
    container.reset();
    loop.runUntilIdle();
  }
  // A new process: the player's container, the cache and the vault opened anew.
  void restartPlayer() {
    // The container hands out the current manager, so it has to be gone before the cache is opened
    // anew.
    stop();
    restart();
    // A new downloader has no calls, so indexes begin at 0 again, and it needs its own install.
    // The reporter stays, so its events add up over restarts.
    downloader = std::make_shared<FakeTrackDownloader>();
    downloader->install = [this](const std::string& id) { return startPromote(id, 1); };
    start();
  }

  std::shared_ptr<DownloadsController> controller() { return container->read(downloadsControllerProvider.notifier()); }
  TrackDownloadStatus status(const std::string& id) { return container->read(trackDownloadStatusProvider(id)); }
  std::vector<std::string> listed() {
    const auto value = container->read(downloadsControllerProvider);
    std::vector<std::string> ids;
    // The marker keeps a list that has not loaded, or has failed, from passing for an empty one.
    if (!value.hasValue()) return {"(no list)"};
    for (const auto& d : *value.value()) ids.push_back(d.track.id);
    return ids;
  }
  std::filesystem::path registryFile() const {
    // Written out rather than asked of the storage code, so a change of the folder layout shows up
    // in tests.
    return appSupport() / "devices" / "ZGV2LTE" / "downloads" / "downloads.json";
  }

  std::shared_ptr<FakeTrackDownloader> downloader = std::make_shared<FakeTrackDownloader>();
  // Set: the player has no downloader.
  std::exception_ptr downloaderError;
  std::shared_ptr<RecordingDownloadReporter> reporter = std::make_shared<RecordingDownloadReporter>();
  std::unique_ptr<di::ProviderContainer> container;
  // Declared after container, so it is destroyed first if stop has not run.
  di::ProviderSubscription listing;
};

}  // namespace yosk::player::downloads::testing
