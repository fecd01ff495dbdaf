// End to end on the private PulseAudio server: the host program's endpoint
// channel over PulseAudio, the coordinator, and two players whose tones are
// routed to null sinks of their own. An unloaded sink silences its player
// only, which waits for it (multi usage mode) and plays on there when the
// sink is loaded again; the listen test sounds on the third sink only.
// Every step is heard on the sinks' monitors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/platform/channels/in_process_messenger.h"
#include "core/platform/platform_channels.h"
#include "core/storage/testing/temp_dir.h"
#include "features/playback_host/application/testing/windows_host_coordinator_rig.h"
#include "features/playback_host/routing/output_routing_listen_test_service.h"
#include "features/playback_host/routing/testing/pulse_audio_rig.h"
#include "features/playback_host/routing/windows_audio_session_name.h"
#include "features/playback_host/routing/windows_route_adapter.h"
#include "features/player/application/output_route_recovery.h"
#include "host/audio_endpoint_channel.h"
#include "host/pulse_endpoint_inventory.h"
#include "testing/pulse/monitor_recorder.h"

namespace yosk::playback_host {
namespace {

using namespace std::chrono_literals;

// A failure's own cause, which says what went wrong.
std::string causeOf(const std::exception_ptr& error) {
  // Rethrowing gives the stored exception a type that can be matched. A HostPresentationFailure
  // that carries a cause is reported through that cause; one without a cause, and every other
  // exception, falls past the handlers to the last return, which prints the error itself.
  try {
    std::rethrow_exception(error);
  } catch (const HostPresentationFailure& failure) {
    if (failure.cause()) return logging::LoggedError(failure.cause()).text();
  } catch (...) {
  }
  return logging::LoggedError(error).text();
}

class HostOutputRoutingAudioTest : public ::testing::Test {
 protected:
  // The members below are already built when this body runs, so the inventory and its method
  // channel exist before a messenger does. Both ends are connected here, before a test can ask for
  // an endpoint.
  HostOutputRoutingAudioTest() {
    platform::setPlatformMessenger(&messenger.appEnd(),
                                   [](const std::function<void()>& fn) { async::EventLoop::current().runEntry(fn); });
    // The host channel hands its callbacks to the loop, so they run when the test pumps it and not
    // in the middle of the call that produced them.
    hostChannel = std::make_unique<host::AudioEndpointChannel>(
        messenger.hostEnd(), std::make_unique<host::PulseEndpointInventory>(),
        [this](std::function<void()> f) { loop.post(std::move(f)); });
  }
  // The order matters. The coordinator goes first so that it cannot resume or rebuild a player
  // while the tones are being stopped, and the pumping afterwards gives the ignored dispose
  // futures time to finish.
  ~HostOutputRoutingAudioTest() override {
    coordinator.reset();
    for (auto& [id, tone] : tones) stopTone(tone);
    runFor(300ms);
    // A listen test a failed test left under way ends with its player while
    // the routing store it holds a reservation in is still here.
    auto all = audio.mpv->disposeAllPlayers({});
    // The wait is bounded, so a player that does not end cannot hang the teardown.
    runUntil([&] { return all.isCompleted(); }, 5s);
    loop.advance(3s);
    hostChannel->Dispose();
    // The platform was given the address of a part of the `messenger` member, so it has to be
    // cleared before the members are destroyed.
    platform::setPlatformMessenger(nullptr, {});
  }

  // The sound of one player. `playing` becomes true when a play() completes and goes back to false
  // when stopTone resets the record; pausing the player directly, as the listen test step does,
  // leaves it true.
  struct Tone {
    std::shared_ptr<WindowsRouteAdapter> adapter;
    std::shared_ptr<quenza::AudioPlayer> player;
    bool playing = false;
  };

  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return testing::runInRealTimeUntil(loop, done, timeout);
  }
  void runFor(std::chrono::milliseconds length) { testing::runInRealTimeFor(loop, length); }

  // Nobody waits for the two disposals, hence the ignored futures. Resetting the record makes a
  // second call do nothing, and it lets a play() that completes late see that its player is no
  // longer the current one.
  static void stopTone(Tone& tone) {
    if (tone.player) tone.player->dispose().ignore();
    if (tone.adapter) tone.adapter->dispose().ignore();
    tone = {};
  }

  // Each runtime stands for its player's engine: a tone on the player's
  // current route, playing at once on the first start and otherwise only
  // when the host resumes the player.
  void startTone(const std::string& id, const std::shared_ptr<DeviceRuntime>& runtime) {
    // The first start creates an empty entry here. A rebuild finds the tone of the earlier runtime
    // instead, which must be stopped before an adapter for the same player id is created.
    auto& tone = tones[id];
    stopTone(tone);
    tone.adapter = WindowsRouteAdapter::create(windowsAudioSessionName("Player " + id), PlaybackHostDeviceId::parse(id),
                                               *routing);
    tone.player = quenza::AudioPlayer::create();
    // The callbacks below hold this very player instead of looking it up by id, because the entry
    // in `tones` may belong to a newer runtime by the time they run.
    auto player = tone.player;
    // Copied now because setSource completes later, when the test may already have switched
    // playOnStart off.
    const bool atOnce = playOnStart;
    tone.adapter->setSource(player, std::make_shared<testing::ToneSource>(toneBytes), WindowsRouteRole::selected)
        .then([this, id, player, atOnce](const std::optional<quenza::Micros>&) {
          if (atOnce) play(id, player);
        })
        .ignore();
    // The cast is unchecked. It relies on the runtimes of FakeRuntimeBuilder having a
    // FakeNowPlaying behind this provider.
    auto nowPlaying = std::static_pointer_cast<testing::FakeNowPlaying>(
        runtime->container()->read(player::nowPlayingNotifierProvider.notifier()));
    // Once playOnStart is false this hook is the one remaining way for a new tone to start, so a
    // rebuilt m1 that plays shows that the host resumed it.
    nowPlaying->onResume = [this, id, player] { play(id, player); };
  }
  void play(const std::string& id, const std::shared_ptr<quenza::AudioPlayer>& player) {
    player->play().then([this, id, player] {
      // A play() that completes after its tone was replaced must not mark the new tone as playing,
      // so the player is compared first.
      if (tones[id].player == player) tones[id].playing = true;
    }).ignore();
  }
  // The count comes first because operator[] would insert an empty tone for an unknown id.
  bool tonePlaying(const std::string& id) { return tones.count(id) && tones[id].playing; }

  WindowsEndpointId endpointOf(const yosk::testing::ScopedNullSink& sink) {
    return WindowsEndpointId::parse(sink.endpoint());
  }
  // This asks the app's inventory and not the audio server, so a change shows here once the host
  // has reported it over the channel.
  bool listed(const yosk::testing::ScopedNullSink& sink) {
    return inventory->optionFor(endpointOf(sink)).has_value();
  }

  // RMS per 100 ms of every sink while `during` runs, and until `length` ends.
  struct Heard {
    // The levels are peaks, so one loud window is enough to raise them. `cWindows` counts the
    // windows on sink C above 30 and so measures how long a sound lasted: at 100 ms each, 20
    // windows are two seconds.
    double a, b, c;
    int cWindows;
  };
  Heard record(const std::function<void()>& during = {}, std::chrono::milliseconds length = 1500ms) {
    // While sink A is gone there is nothing to record on it.
    std::optional<yosk::testing::MonitorRecorder> onA;
    if (a) onA.emplace(a->name(), length);
    yosk::testing::MonitorRecorder onB(b.name(), length), onC(c.name(), length);
    // All monitors must deliver before `during` runs, or the start of a short sound could go
    // unheard and its length would be measured too short.
    EXPECT_TRUE(runUntil([&] { return (!onA || onA->delivering()) && onB.delivering() && onC.delivering(); }, 8s));
    if (during) during();
    EXPECT_TRUE(runUntil([&] { return (!onA || onA->done()) && onB.done() && onC.done(); }, length + 8s));
    // The errors are checked on their own, since a low level does not tell a failed recording from
    // a silent sink.
    for (auto* r : {&onB, &onC}) EXPECT_EQ(r->error(), "");
    if (onA) {
      EXPECT_EQ(onA->error(), "");
    }
    // A missing sink A yields 0.0, the same as silence, so `a` says nothing while that sink is
    // unloaded.
    return {onA ? onA->peakRms() : 0.0, onB.peakRms(), onC.peakRms(), onC.windowsAbove(30)};
  }

  // Members are destroyed in reverse order, so the loop, declared first, outlives the rig and the
  // messenger that use it. For the same reason `routing` and `inventory` stand before
  // `listenTests`, which is built on both.
  async::ManualEventLoop loop;
  async::testing::UncaughtTrap uncaught;
  storage::testing::TempDir dir;
  // The process id keeps the sinks of two test processes on one server apart.
  std::string prefix = "yosk_route_" + std::to_string(::getpid());
  // Optional, so that the test can unload the sink with reset() and load it again under the same
  // name with emplace().
  std::optional<yosk::testing::ScopedNullSink> a{std::in_place, prefix + "_a"};
  yosk::testing::ScopedNullSink b{prefix + "_b"};
  yosk::testing::ScopedNullSink c{prefix + "_c"};
  testing::MpvAudioRig audio{loop};
  testing::Bytes toneBytes = testing::toneWav(60);
  channels::InProcessMessenger messenger{[this](channels::InProcessMessenger::Task t) { loop.post(std::move(t)); }};
  std::unique_ptr<host::AudioEndpointChannel> hostChannel;
  std::shared_ptr<OutputRoutingStore> routing = std::make_shared<OutputRoutingStore>();
  std::shared_ptr<WindowsEndpointInventory> inventory =
      std::make_shared<WindowsEndpointInventory>(*routing, std::make_shared<WindowsMethodChannelEndpointInventory>());
  OutputRoutingListenTestService listenTests{*routing, *inventory};
  std::shared_ptr<testing::FakeRoutingBindings> bindings = std::make_shared<testing::FakeRoutingBindings>();
  testing::FakeRuntimeBuilder builds;
  HostServices services{std::make_shared<HostTransferCoordinator>(
                            std::make_shared<player::cache::TrackTransferCoordinator>()),
                        {}};
  bool playOnStart = true;
  std::map<std::string, Tone> tones;
  std::unique_ptr<WindowsHostCoordinator> coordinator;
};

TEST_F(HostOutputRoutingAudioTest, AnUnloadedOutputSilencesOnlyItsPlayerWhichPlaysOnThereWhenItReturns) {
  ASSERT_TRUE(testing::MpvAudioRig::serverGiven()) << "run with the pulse fixture";
  // The bindings are planted before the coordinator initializes. Sink C is bound to no player, so
  // whatever is heard there before the listen test is a misrouted tone.
  bindings->stored = OutputRoutingSnapshot(
      1, {{PlaybackHostDeviceId::parse("m1"), endpointOf(*a)}, {PlaybackHostDeviceId::parse("m2"), endpointOf(b)}});
  const std::vector<DeviceRuntimeDescriptor> players{testing::player("m1"), testing::player("m2")};
  const auto manifest = testing::manifestOf(1, players, UsageMode::multi);
  // The tone is attached before the runtime is passed on, so the resume hook is in place by the
  // time the host receives the runtime.
  DeviceRuntimeBuilder builder = [this](const DeviceRuntimeDescriptor& d, const HostServices& s) {
    return builds.builder()(d, s).then([this, id = d.deviceId()](const std::shared_ptr<DeviceRuntime>& runtime) {
      startTone(id, runtime);
      return runtime;
    });
  };
  PlaybackHostControllerFactory controllers = [this, builder](const HostManifest& m,
                                                              const std::vector<DeviceRuntimeDescriptor>& d) {
    return std::make_unique<PlaybackHostController>(d, services, m, builder);
  };
  coordinator = std::make_unique<WindowsHostCoordinator>(WindowsHostCoordinator::Collaborators{
      .controllerFactory = controllers,
      .controller = controllers(manifest, players),
      .manifestStore = std::make_shared<HostManifestStore>(dir.path()),
      .readInstallationId = nullptr,
      .routingStore = routing,
      .bindings = bindings,
      .inventory = inventory,
      .outputPreferences =
          std::make_shared<HostOutputPreferences>(std::make_shared<HostOutputPreferenceStore>(dir.path())),
      .hostName = "Front desk",
      .startupOutcome = HostStartupReady{HostManifestLoaded{manifest, players}},
      .listenTest = [this](const WindowsEndpointOption& option) { return listenTests.listen(option); },
  });
  auto initializing = coordinator->initialize();
  ASSERT_TRUE(runUntil([&] { return initializing.isCompleted(); }, 10s));
  ASSERT_FALSE(initializing.hasError()) << async::testing::UncaughtTrap::message(initializing.errorPtr());
  auto starting = coordinator->startInitiallyPresentRuntimes();
  // A finished start is not enough: the tones load their source and begin to play asynchronously,
  // so both are awaited as well.
  ASSERT_TRUE(runUntil([&] { return starting.isCompleted() && tonePlaying("m1") && tonePlaying("m2"); }, 15s));
  // From here on a new runtime stays silent until the host resumes its player, which is what the
  // recovery step has to show.
  playOnStart = false;
  runFor(300ms);

  // Above 1000 counts as a tone and below 30 as silence. The wide gap keeps noise from passing as
  // a tone and a weak leak from passing as silence.
  auto heard = record();
  EXPECT_GT(heard.a, 1000.0) << "m1 plays on its output";
  EXPECT_GT(heard.b, 1000.0) << "m2 plays on its output";
  EXPECT_LT(heard.c, 30.0);

  // Sink A goes away: its engine reports the loss, as a playing one does.
  const auto sinkA = WindowsEndpointId::parse("pulse/" + prefix + "_a");
  // The endpoint id was spelled out beforehand, because the sink object that could name it is gone
  // after this line.
  a.reset();
  ASSERT_TRUE(runUntil([&] { return !inventory->optionFor(sinkA); }, 10s)) << "the host did not report the unload";
  ASSERT_TRUE(listed(b));
  coordinator->entry("m1")->runtime()->container()->read(player::outputRouteRecoveryProvider.notifier())->markLost(true);
  // Kept to compare later: the same pointer after the loss means that m2's runtime was not
  // replaced.
  const auto m2 = coordinator->entry("m2")->runtime();
  runFor(500ms);
  heard = record();
  EXPECT_GT(heard.b, 1000.0) << "m2 plays on untouched";
  EXPECT_LT(heard.c, 30.0) << "m1 is not moved in multi usage mode";
  // The two builds are the first starts of m1 and m2. A third at this point would mean that m1 was
  // rebuilt while its output was still missing.
  EXPECT_EQ(builds.builds.size(), 2u) << "m1 waits for its own output";
  EXPECT_EQ(coordinator->entry("m2")->runtime(), m2);

  // Sink A is loaded again: m1 is rebuilt on it and plays on.
  a.emplace(prefix + "_a");
  ASSERT_TRUE(runUntil([&] { return builds.builds.size() == 3 && tonePlaying("m1"); }, 20s))
      << "m1 was not rebuilt and resumed on its returned output";
  EXPECT_EQ(builds.builds.back().reason, DeviceRuntimeStartReason::outputRecovery);
  runFor(500ms);
  heard = record();
  EXPECT_GT(heard.a, 1000.0) << "m1 plays on its output again";
  EXPECT_GT(heard.b, 1000.0);
  EXPECT_LT(heard.c, 30.0);

  // The listen test on C, with both players paused.
  for (const auto& id : {"m1", "m2"}) {
    // Both tones must be silent, or the checks that the chime reached neither A nor B would fail
    // on the players' own sound.
    auto pausing = tones[id].player->pause();
    ASSERT_TRUE(runUntil([&] { return pausing.isCompleted(); }, 5s));
  }
  auto listing = coordinator->list();
  ASSERT_TRUE(runUntil([&] { return listing.isCompleted(); }, 5s));
  ASSERT_FALSE(listing.hasError()) << async::testing::UncaughtTrap::message(listing.errorPtr());
  std::string onC;
  for (const auto& e : listing.get()) {
    // The list offers selection ids, so each one is resolved to its endpoint to find the one that
    // stands for sink C.
    if (coordinator->selection(e.selectionId).endpointId == endpointOf(c)) onC = e.selectionId;
  }
  ASSERT_FALSE(onC.empty());
  runFor(500ms);
  std::optional<async::Future<void>> test;
  // Recording for five seconds leaves about three after the chime's two, so a chime that does not
  // stop in time is caught.
  heard = record([&] { test = coordinator->play(2s, onC); }, 5s);
  // No further wait is needed, as record() returns after all its recorders are done, well past the
  // two seconds asked for.
  ASSERT_TRUE(test && test->isCompleted());
  ASSERT_FALSE(test->hasError()) << causeOf(test->errorPtr());
  EXPECT_GT(heard.c, 1000.0) << "no chime on the picked output";
  // Two seconds are 20 windows of 100 ms; the bounds of 15 and 25 allow half a second either way
  // for start-up and fading.
  EXPECT_GE(heard.cWindows, 15) << "the chime was cut short";
  EXPECT_LE(heard.cWindows, 25) << "the chime outlived its two seconds";
  EXPECT_LT(heard.a, 30.0) << "the chime reached another output";
  EXPECT_LT(heard.b, 30.0) << "the chime reached another output";
}

}  // namespace
}  // namespace yosk::playback_host
