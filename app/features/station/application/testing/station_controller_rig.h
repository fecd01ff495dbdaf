/*
 * Builds a real station controller, queue runtime, stop policy, prefetch controller and cache, and
 * wires them to fakes at the edges. The constructor fills the runtime's ports, hands the same
 * objects to the container as overrides, then reads the controller and lets the loop go idle.
 * Tests then act through play(), the port or the controller, change the fakes' fields, and advance
 * the loop to see the effect.
 */
#pragma once
// A player's station controller in a container of its own, on the virtual
// clock, over a queue runtime whose player, loader and track source are
// fakes the test drives. Station tests and the support tests that act on a
// station share it.
#include <memory>
#include <string>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/logging_providers.h"
#include "features/station/application/station_playback_controller.h"
#include "features/station/application/station_remote_port.h"
#include "features/station/application/testing/fake_station_player.h"
#include "features/station/application/testing/fake_station_track_source.h"
#include "features/station/data/testing/memory_station_day_store.h"
#include "features/station/domain/testing/station_days.h"

namespace yosk::station::testing {

// The player's state as the test shows it.
class ShownNowPlaying : public player::NowPlayingNotifier {
 public:
  // Starts with an empty state that is ready at once, so nothing plays until show() is called.
  async::Future<player::NowPlaying> build() override { return async::Future<player::NowPlaying>::value({}); }
  void show(const std::string& channelId, const std::string& trackId) {
    player::NowPlaying now;
    now.channelId = channelId;
    player::PlayerTrack track;
    track.id = trackId;
    now.track = track;
    // Sets the provider's state directly, so its listeners see a track change without the fake
    // player being involved.
    di::AsyncNotifier<player::NowPlaying>::setState(di::AsyncValue<player::NowPlaying>::data(now));
  }
};

// The member order matters: members are built from top to bottom and destroyed in reverse, and
// several initializers use members declared above them. Many closures capture this, so they depend
// on the rig staying at one address; it can be neither copied nor moved.
class StationControllerRig {
 public:
  StationControllerRig() {
    using namespace std::chrono_literals;
    // A standing day makes loads succeed in tests that script no answers.
    loader->day = twoBlockDay();
    StationQueueRuntime::Ports ports;
    ports.player = player;
    ports.loader = loader;
    ports.prefetch = prefetch;
    // The container below gets this same policy object, so a stop deferred through one side is
    // visible to the other.
    ports.stopPolicy = stopPolicy;
    ports.deviceId = [] { return async::Future<std::optional<std::string>>::value(std::string("dev-1")); };
    ports.store = [this] { return async::Future<std::shared_ptr<StationDayStore>>::value(store); };
    ports.refreshStations = [] {};
    // The runtime must exist before the container, which takes it as a ready value.
    runtime = std::make_shared<StationQueueRuntime>(std::move(ports), logger());
    container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        player::nowPlayingNotifierProvider.overrideWith([this] { return shown; }),
        stationQueueRuntimeProvider.overrideWithValue(runtime),
        stationStopPolicyProvider.overrideWithValue(stopPolicy),
        stationPlayAttributionProvider.overrideWithValue(attribution),
        stationPlaybackPrefetchControllerProvider.overrideWithValue(prefetch),
        stationPlaybackCacheProvider.overrideWithValue(cache),
        stationUpdateJitterProvider.overrideWithValue(std::function<async::Duration()>([] { return 5s; })),
        logging::deviceRuntimeLoggerProvider.overrideWithValue(logger()),
        remoteStationPortOverride(),
    });
    // Reading the notifier creates the controller, and the idle run lets the work it queued at
    // startup finish before the test body begins.
    controller = container->read(stationPlaybackControllerProvider.notifier());
    loop.runUntilIdle();
  }
  ~StationControllerRig() {
    // Disposal comes first, while the loop and the fakes still exist; the idle run then finishes
    // what disposal queued, before any member is destroyed.
    container->dispose();
    loop.runUntilIdle();
  }
  // Makes a new scoped logger over the shared appLogger on each call. The member initializers
  // below call it too, so appLogger has to be declared before them.
  logging::ScopedAppLogger logger() { return appLogger->scoped(logging::LogProvenance::device("host-1", "dev-1")); }
  StationPlaybackState state() { return container->read(stationPlaybackControllerProvider); }
  void play(const std::string& id = "st-1") { async::testing::settle(loop, controller->play(id)); }
  // The port the remote-control and support sides hold.
  std::shared_ptr<gateway::RemoteStationPort> port() { return container->read(gateway::remoteStationPortProvider); }

  // Declared first, so the loop is there before all other members and outlives them.
  async::ManualEventLoop loop{std::chrono::time_point_cast<async::WallClock::duration>(at(std::chrono::minutes(10)))};
  std::shared_ptr<logging::AppLogger> appLogger =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::shared_ptr<FakeStationPlayer> player = std::make_shared<FakeStationPlayer>();
  std::shared_ptr<FakeStationLoader> loader = std::make_shared<FakeStationLoader>();
  std::shared_ptr<FakeStationTrackSource> tracks = std::make_shared<FakeStationTrackSource>();
  // The factory makes a new day prefetcher each time it is called, but all of them fetch from the
  // same fake track source.
  std::shared_ptr<StationPlaybackPrefetchController> prefetch = std::make_shared<StationPlaybackPrefetchController>(
      [this] {
        return async::Future<std::shared_ptr<StationDayPrefetcher>>::value(
            std::make_shared<StationDayPrefetcher>(tracks, logger()));
      },
      logger());
  std::shared_ptr<MemoryStationDayStore> store = std::make_shared<MemoryStationDayStore>();
  // Uses the same store object and device id as the runtime's ports, so clearing the cache removes
  // what the runtime saved.
  std::shared_ptr<StationPlaybackCache> cache = std::make_shared<StationPlaybackCache>(
      [] { return std::optional<std::string>("dev-1"); },
      [this] { return async::Future<std::shared_ptr<StationDayStore>>::value(store); }, logger());
  std::shared_ptr<StationPlayAttributionLog> attribution = std::make_shared<StationPlayAttributionLog>();
  // A pause from the policy ends up in the fake player's pauses count. The two lookups return the
  // rig's own prefetch and cache, without going through the container.
  std::shared_ptr<StationStopPolicy> stopPolicy = std::make_shared<StationStopPolicy>(
      [this] { player->pause(); }, attribution, [this] { return prefetch; }, [this] { return cache; });
  std::shared_ptr<ShownNowPlaying> shown = std::make_shared<ShownNowPlaying>();
  // These three stay null until the constructor body, because they are built out of the members
  // above.
  std::shared_ptr<StationQueueRuntime> runtime;
  std::unique_ptr<di::ProviderContainer> container;
  std::shared_ptr<StationPlaybackController> controller;
};

}  // namespace yosk::station::testing
