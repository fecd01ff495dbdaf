/*
 * Runs both prefetch providers in a provider container whose engine, cache, slot, registry and
 * quality are replaced by the fixture's own. A test starts the container, settles the binding
 * futures on the loop and looks at what reached the fake downloader and the slot. The fixture
 * shares ownership of those two, so they can still be examined after the container has been reset.
 * The second test leaves the downloader provider as it is and expects both builds to fail.
 */
#include "features/player/data/prefetch/prefetch_providers.h"
#include "features/player/data/cache/track_downloader_provider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/async/testing/settle.h"
#include "core/di/di.h"
#include "core/storage/storage_providers.h"
#include "features/player/application/testing/fake_playback_engine.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/player/data/cache/cache_reconciliation_readiness_provider.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/data/loudness/queue_projection_registry_provider.h"
#include "features/player/data/prefetch/prefetch_runway_slot.h"
#include "features/player/data/prefetch/testing/fake_track_downloader.h"
#include "features/player/data/prefetch/testing/prefetch_test_support.h"
#include "features/settings/application/stream_quality_controller.h"

namespace yosk::player::prefetch {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::track;

class FixedQuality : public settings::StreamQualityController {
 public:
  // The first test finds this value on the fetch job, which shows that the quality came through
  // the provider.
  AudioQuality build() override { return AudioQuality::mp3320; }
};

class PrefetchProvidersTest : public cache::testing::TrackCacheFixture {
 protected:
  void SetUp() override { ASSERT_EQ(load(), "none"); }
  void TearDown() override {
    // The container goes first and the loop runs afterwards, so that work queued by the disposal,
    // such as the end of cancelled fetches, is done while the fixture still stands.
    container.reset();
    loop.runUntilIdle();
  }

  // Must be called before a test reads from container, which is null until then. Without the
  // downloader override the provider's own build runs and fails for want of a Device runtime.
  void startContainer(bool withDownloader) {
    auto engine = std::make_shared<player::testing::FakePlaybackEngine>();
    std::vector<di::Override> overrides{
        storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>("dev-1")),
        audioEngineProvider.overrideWith([engine](di::Ref) {
          return async::Future<std::shared_ptr<PlaybackEngine>>::value(engine);
        }),
        cache::trackCacheManagerProvider.overrideWith([m = manager](di::Ref) {
          return async::Future<std::shared_ptr<cache::TrackCacheManager>>::value(m);
        }),
        cache::cacheReconciliationReadinessProvider.overrideWithValue(
            std::make_shared<cache::CacheReconciliationReadiness>(async::Future<void>::value())),
        queueProjectionConsumerRegistryProvider.overrideWithValue(registry),
        prefetchRunwaySlotProvider.overrideWithValue(slot),
        settings::streamQualityControllerProvider.overrideWith([] { return std::make_shared<FixedQuality>(); }),
    };
    if (withDownloader) {
      overrides.push_back(cache::trackDownloaderProvider.overrideWith([d = downloader](di::Ref) {
        return async::Future<std::shared_ptr<cache::TrackDownloader>>::value(d);
      }));
    }
    container = std::make_unique<di::ProviderContainer>(std::move(overrides));
  }

  std::shared_ptr<testing::FakeTrackDownloader> downloader = std::make_shared<testing::FakeTrackDownloader>();
  std::shared_ptr<PrefetchRunwaySlot> slot = std::make_shared<PrefetchRunwaySlot>();
  std::shared_ptr<QueueProjectionConsumerRegistry> registry = std::make_shared<QueueProjectionConsumerRegistry>(
      logging::AppLogger::installed()->scoped(logging::singleDeviceProcessProvenance()));
  // Initialised from registry, so it has to be declared after it.
  testing::Projections projections{registry};
  std::unique_ptr<di::ProviderContainer> container;
};

TEST_F(PrefetchProvidersTest, TheBindingsFollowThePlayersProjectionsUntilTheirContainerGoes) {
  startContainer(/*withDownloader=*/true);
  auto runway = container->read(prefetchRunwayBindingProvider.future());
  auto queue = container->read(queuePrefetchBindingProvider.future());
  ASSERT_NE(async::testing::settle(loop, runway), nullptr);
  ASSERT_NE(async::testing::settle(loop, queue), nullptr);
  // Of the two tracks just t1 is fetched: the runway runs one job at a time, and that job is still
  // open when the loop goes idle.
  projections.publish("now", {track("t1"), track("t2")});
  loop.runUntilIdle();
  ASSERT_THAT(downloader->fetchedIds(), ElementsAre("t1"));
  EXPECT_EQ(downloader->last()->quality, AudioQuality::mp3320);
  EXPECT_EQ(slot->holder(), "runway:dev-1");
  // Kept so that the cancellation can be checked once the runway is gone.
  auto job = downloader->last();

  container.reset();
  loop.runUntilIdle();
  EXPECT_TRUE(job->cancellation->isCancellationRequested());
  EXPECT_EQ(slot->holder(), std::nullopt);
  // Asked in the name of another participant, so that bytes still committed by the runway would
  // show up.
  EXPECT_EQ(slot->otherCommittedBytes("schedule:dev-2"), 0);
}

TEST_F(PrefetchProvidersTest, WithoutADeviceRuntimeNeitherBindingBuilds) {
  startContainer(/*withDownloader=*/false);
  // Both builds stop where they await the downloader, so the two futures carry the same error.
  for (const auto& error : {async::testing::settleError(loop, container->read(prefetchRunwayBindingProvider.future())),
                            async::testing::settleError(loop, container->read(queuePrefetchBindingProvider.future()))}) {
    EXPECT_EQ(cache::testing::errorText(error), "transferParticipantPortProvider must be overridden by a Device runtime");
  }
}

}  // namespace
}  // namespace yosk::player::prefetch
