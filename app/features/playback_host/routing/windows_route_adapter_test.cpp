/*
 * Runs the route adapter against a real store and registry, with fake mpv handles behind the audio
 * players. The fixture verifies one sink for one device, and its load helper sets a source, drains
 * the event loop by hand and returns the outcome as text. Tests steer the outcome through the next
 * handle's setup, through store reports or by events sent to a handle, then look at the fault
 * count, the pending activations and the adapter's answers. Two plain tests before the fixture
 * check the session name and the activation key.
 */
#include "features/playback_host/routing/windows_route_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/utils/errors.h"
#include "features/playback_host/routing/windows_audio_session_name.h"
#include "features/playback_host/routing/windows_route_adapter_provider.h"
#include "quenza_mpvlink/quenza_mpvlink.h"
#include "quenza_mpvlink/testing/fake_mpv_handle.h"

namespace yosk::playback_host {
namespace {

using namespace std::chrono_literals;
using quenza::AudioPlayer;
using quenza::AudioSource;
using quenza_mpvlink::testing::FakeMpvHandle;
using quenza_mpvlink::testing::FakeMpvState;

TEST(AudioSessionNameTest, Table) {
  const std::string dash = " \u2014 ";
  struct Case { std::string name; std::string expected; };
  const std::string forty(40, 'x');
  // The name has 41 units, one over the 40 that fit. The cut keeps 39 to leave room for the
  // ellipsis, and the blank at unit 39 is trimmed, which leaves the 38 letters.
  const std::string cut = std::string(38, 'y') + " " + "zz";  // 41 units, blank at 39
  const std::vector<Case> cases = {
      {"", "YOSK ZUV"},
      {"   ", "YOSK ZUV"},
      {"Bar", "YOSK ZUV" + dash + "Bar"},
      {"  Bar  ", "YOSK ZUV" + dash + "Bar"},
      {forty, "YOSK ZUV" + dash + forty},
      {forty + "x", "YOSK ZUV" + dash + std::string(39, 'x') + "\u2026"},
      {cut, "YOSK ZUV" + dash + std::string(38, 'y') + "\u2026"},
      // 20 emoji are 40 UTF-16 units and stay whole; 21 are cut between pairs.
      {std::string(20 * 4, '\0'), ""},
  };
  for (std::size_t i = 0; i + 1 < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(windowsAudioSessionName(cases[i].name), cases[i].expected);
  }
  std::string emoji = "\U0001F3B5";
  std::string twenty, twentyOne;
  for (int i = 0; i < 20; ++i) twenty += emoji;
  twentyOne = twenty + emoji;
  EXPECT_EQ(windowsAudioSessionName(twenty), "YOSK ZUV" + dash + twenty);
  std::string nineteen;
  for (int i = 0; i < 19; ++i) nineteen += emoji;
  // 21 emoji are 42 units. Keeping 39 would split the twentieth pair, so 19 emoji, 38 units,
  // remain before the ellipsis.
  EXPECT_EQ(windowsAudioSessionName(twentyOne), "YOSK ZUV" + dash + nineteen + "\u2026");
}

TEST(ActivationKeyTest, ThirtyTwoLowercaseHexDigitsAndFresh) {
  std::set<std::string> keys;
  for (int i = 0; i < 100; ++i) {
    auto k = newActivationKey();
    EXPECT_EQ(k.size(), 32u) << k;
    EXPECT_TRUE(std::all_of(k.begin(), k.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        << k;
    keys.insert(k);
  }
  // A repeated key would shrink the set. The adapter depends on fresh keys to match traces to
  // activations and to tell two decks apart.
  EXPECT_EQ(keys.size(), 100u);
}

const char* kA = "pulse/yosk_test_a";
const char* kB = "pulse/yosk_test_b";

// Members are destroyed in reverse order, so the loop, the registry and the store, declared early,
// outlive the platform, players and subscriptions that use them.
class RouteAdapterTest : public ::testing::Test {
 protected:
  RouteAdapterTest()
      : store([this] { return loop.wallNow(); }),
        mpv(std::make_shared<quenza_mpvlink::QuenzaMpvlink>(
            [this]() -> std::unique_ptr<quenza_mpvlink::MpvHandle> {
              auto s = std::make_shared<FakeMpvState>();
              s->autopilot = true;
              s->devices = {{kA, "Sink A"}, {kB, "Sink B"}};
              s->readBack["current-ao"] = "pulse";
              // Runs after the defaults, so a test can override them before the player uses the
              // handle.
              if (nextHandle) nextHandle(*s);
              handles.push_back(s);
              return std::make_unique<FakeMpvHandle>(s);
            },
            registry)) {
    quenza::QuenzaPlatform::setInstance(mpv);
    AudioPlayer::resetPlatformForTesting();
    // Reserving binds the device to sink A and verifying yields the activation request; without
    // both, every unpinned load would end with the no-verified-route error.
    store.reserve({dev, WindowsEndpointId::parse(kA)}, {WindowsEndpointId::parse(kA), WindowsEndpointPresence::present});
    store.verifyAndContinue(dev, {WindowsEndpointId::parse(kA)});
  }
  ~RouteAdapterTest() override {
    // Players are disposed and the loop drained while the handles and the registry still exist, so
    // that posted work doesn't run into destroyed members.
    for (auto& p : players) p->dispose();
    loop.runUntilIdle();
    AudioPlayer::resetPlatformForTesting();
  }

  std::shared_ptr<WindowsRouteAdapter> adapter() {
    auto a = WindowsRouteAdapter::create(windowsAudioSessionName("Bar"), dev, store, registry);
    // One counter serves all adapters a test makes this way, which is why tests that loop over
    // cases set it back to zero.
    faultSubs.push_back(a->faults().listen([this](const WindowsRouteFault&) { ++faults; }));
    return a;
  }
  std::shared_ptr<AudioPlayer> player() {
    players.push_back(AudioPlayer::create());
    return players.back();
  }
  // Loads a source and runs the loop; returns the error text or "".
  std::string load(WindowsRouteAdapter& a, const std::shared_ptr<AudioPlayer>& p, WindowsRouteRole role) {
    auto f = a.setSource(p, AudioSource::uri("file:///tmp/tone.wav"), role);
    loop.runUntilIdle();
    // A load that never completes gives a third result, which fails the comparison instead of
    // reading an error from an unfinished future.
    if (!f.isCompleted()) return "pending";
    return f.hasError() ? async::testing::UncaughtTrap::message(f.errorPtr()) : "";
  }
  FakeMpvState& handleOf(const AudioPlayer&) { return *handles.back(); }

  async::ManualEventLoop loop;
  async::testing::UncaughtTrap uncaught;
  quenza_mpvlink::WindowsRouteRegistry registry;
  OutputRoutingStore store;
  PlaybackHostDeviceId dev = PlaybackHostDeviceId::parse("dev-1");
  std::function<void(FakeMpvState&)> nextHandle;
  std::vector<std::shared_ptr<FakeMpvState>> handles;
  std::shared_ptr<quenza_mpvlink::QuenzaMpvlink> mpv;
  std::vector<std::shared_ptr<AudioPlayer>> players;
  std::vector<async::Subscription> faultSubs;
  int faults = 0;
};

TEST_F(RouteAdapterTest, BothDecksQualifyOnTheExactEndpoint) {
  auto a = adapter();
  auto selected = player(), standby = player();
  EXPECT_EQ(load(*a, selected, WindowsRouteRole::selected), "");
  EXPECT_EQ(handles.back()->properties["audio-device"], kA);
  // One acknowledged deck is not enough; the standby deck has to be acknowledged too.
  EXPECT_FALSE(a->crossfadeQualified());
  EXPECT_EQ(load(*a, standby, WindowsRouteRole::standby), "");
  EXPECT_TRUE(a->crossfadeQualified());
  EXPECT_NO_THROW(a->requireCurrentRoute(*selected));
  EXPECT_EQ(faults, 0);
  // A later source goes without an activation.
  auto before = registry.pendingCount();
  EXPECT_EQ(load(*a, selected, WindowsRouteRole::selected), "");
  EXPECT_EQ(registry.pendingCount(), before);
  // Three loads made two handles: the third went to the native player the selected deck already
  // had.
  EXPECT_EQ(handles.size(), 2u);
}

TEST_F(RouteAdapterTest, EachPlayerKeepsItsRoleUntilItIsForgotten) {
  auto a = adapter();
  auto smoke = player(), preview = player(), fresh = player();
  ASSERT_EQ(load(*a, smoke, WindowsRouteRole::decoderSmoke), "");
  ASSERT_EQ(load(*a, preview, WindowsRouteRole::diagnostic), "");
  EXPECT_EQ(a->roleOf(*smoke), WindowsRouteRole::decoderSmoke);
  EXPECT_EQ(a->roleOf(*preview), WindowsRouteRole::diagnostic);
  EXPECT_EQ(a->roleOf(*fresh), std::nullopt);
  a->forgetPlayer(*smoke);
  EXPECT_EQ(a->roleOf(*smoke), std::nullopt);
  // Forgetting removed the acknowledgement along with the role, while the other player's entry is
  // untouched.
  EXPECT_THROW(a->requireCurrentRoute(*smoke), StateError);
  EXPECT_NO_THROW(a->requireCurrentRoute(*preview));
}

TEST_F(RouteAdapterTest, NoVerifiedRouteIssuesNothing) {
  // Reported before the adapter exists, so its route listener never sees the change and the
  // failure comes from setSource alone, before a key is issued or a handle made.
  store.reportAvailability({WindowsEndpointId::parse(kA), WindowsEndpointPresence::missing});
  auto a = adapter();
  EXPECT_EQ(load(*a, player(), WindowsRouteRole::selected), "The Device has no current verified Windows route.");
  EXPECT_EQ(registry.pendingCount(), 0u);
  EXPECT_TRUE(handles.empty());
  EXPECT_EQ(faults, 0);
}

TEST_F(RouteAdapterTest, AnAcknowledgementForAnOlderGenerationIsIgnored) {
  auto a = adapter();
  auto p = player();
  auto f = a->setSource(p, AudioSource::uri("file:///tmp/tone.wav"), WindowsRouteRole::selected);
  // The load was issued under the previous generation and the loop has not run yet. When the
  // acknowledgement arrives, onTrace finds a newer current request and drops it, so the check
  // after the load fails and raises the single fault for that key.
  store.verifyAndContinue(dev, {WindowsEndpointId::parse(kA)});  // a newer request meanwhile
  loop.runUntilIdle();
  EXPECT_EQ(async::testing::UncaughtTrap::message(f.errorPtr()), "The player has no current acknowledged Windows route.");
  EXPECT_EQ(faults, 1);
  EXPECT_FALSE(a->invalidated());  // a re-verification alone does not invalidate
  EXPECT_THROW(a->requireCurrentRoute(*p), StateError);
}

TEST_F(RouteAdapterTest, AnInvalidatedStandbyReportsTheEndpointMissing) {
  auto a = adapter();
  auto standby = player();
  ASSERT_EQ(load(*a, standby, WindowsRouteRole::standby), "");
  // The handle now reports another sink than the one it was given. The adapter answers by
  // reporting sink A missing, and the store's change comes back through onRoute, which accounts
  // for the one fault and the invalidated flag.
  handles.back()->property("audio-device", std::string(kB));
  loop.runUntilIdle();
  EXPECT_EQ(store.stateFor(dev)->availability.presence, WindowsEndpointPresence::missing);
  EXPECT_TRUE(a->invalidated());
  EXPECT_EQ(faults, 1);
  EXPECT_FALSE(standby->nativeActive());  // the idle event deactivated it
}

TEST_F(RouteAdapterTest, RejectionsFaultOnlyForPlaybackRoles) {
  struct Case { WindowsRouteRole role; int faults; };
  for (const auto& c : std::vector<Case>{{WindowsRouteRole::decoderSmoke, 0}, {WindowsRouteRole::diagnostic, 0},
                                         {WindowsRouteRole::selected, 1}, {WindowsRouteRole::standby, 1}}) {
    faults = 0;
    auto a = adapter();
    // Reading this back as enabled makes the activation fail before a source is loaded, so no
    // acknowledgement protects the playback roles from a fault.
    nextHandle = [](FakeMpvState& s) { s.readBack["cache-on-disk"] = "yes"; };
    EXPECT_EQ(load(*a, player(), c.role), "Native disk caching must be disabled before source load.");
    // The exact count matters: a rejected trace and the failed load may both name the same key,
    // and that must still be one fault.
    EXPECT_EQ(faults, c.faults);
    a->dispose();
  }
}

TEST_F(RouteAdapterTest, ASourceThatFailsOnAnAcknowledgedRouteIsNoRouteFault) {
  // The endpoint opened and was acknowledged; only the file could not be
  // decoded. That is the track's failure, not a lost output.
  for (auto role : {WindowsRouteRole::selected, WindowsRouteRole::standby}) {
    faults = 0;
    auto a = adapter();
    auto p = player();
    nextHandle = [](FakeMpvState& s) {
      s.onCommand = [state = &s](const std::vector<std::string>& args) {
        if (args.empty() || args[0] != "loadfile") return;
        // Posted rather than delivered inside the command, so the error arrives as a later event,
        // as from a running player. The raw pointer stays valid because the fixture's handles list
        // owns the state.
        async::EventLoop::current().post([state] {
          quenza_mpvlink::MpvEvent e;
          e.kind = quenza_mpvlink::MpvEvent::Kind::endFile;
          e.endedByError = true;
          state->deliver(e);
        });
      };
    };
    EXPECT_EQ(load(*a, p, role), "The source could not be played.");
    EXPECT_EQ(faults, 0);
    EXPECT_FALSE(a->invalidated());
    EXPECT_FALSE(p->nativeActive());
    // The next track takes a new activation on the same route.
    nextHandle = nullptr;
    // The failed load left the player inactive, so setSource takes the first-source path again
    // with a new key instead of checking the old acknowledgement.
    EXPECT_EQ(load(*a, p, role), "");
    EXPECT_TRUE(p->nativeActive());
    EXPECT_NO_THROW(a->requireCurrentRoute(*p));
    EXPECT_EQ(faults, 0);
    a->dispose();
  }
}

TEST_F(RouteAdapterTest, CrossfadeNeedsTwoActivationsOfOneGeneration) {
  auto a = adapter();
  auto selected = player(), standby = player();
  ASSERT_EQ(load(*a, selected, WindowsRouteRole::selected), "");
  // Verifying again starts a new generation on the same sink, so the two decks are acknowledged
  // under different generations.
  store.verifyAndContinue(dev, {WindowsEndpointId::parse(kA)});
  ASSERT_EQ(load(*a, standby, WindowsRouteRole::standby), "");
  EXPECT_FALSE(a->crossfadeQualified());
  // The selected deck is still active and keeps its old route, so it is checked against the new
  // request and refused rather than activated again.
  EXPECT_EQ(load(*a, selected, WindowsRouteRole::selected), "The player has no current acknowledged Windows route.");
}

TEST_F(RouteAdapterTest, APinnedAdapterFollowsItsCandidate) {
  // The candidate on sink B exists beside the device's active route on sink A, so opening B below
  // proves that the pinned request is used.
  auto reservation = store.reserveCandidate(dev, {WindowsEndpointId::parse(kB), WindowsEndpointPresence::present});
  auto request = store.verifyCandidate(reservation, {WindowsEndpointId::parse(kB)});
  auto pinned = WindowsRouteAdapter::verifiedCandidate("YOSK ZUV", dev, request, store, registry);
  int pinnedFaults = 0;
  auto sub = pinned->faults().listen([&](const WindowsRouteFault&) { ++pinnedFaults; });
  auto p = player();
  ASSERT_EQ(load(*pinned, p, WindowsRouteRole::selected), "");
  EXPECT_EQ(handles.back()->properties["audio-device"], kB);
  store.reportAvailability({WindowsEndpointId::parse(kB), WindowsEndpointPresence::missing});
  // Losing the candidate's endpoint makes the pinned request stale, which onRoute treats as a lost
  // route; the later load names the candidate in its error.
  EXPECT_TRUE(pinned->invalidated());
  EXPECT_EQ(pinnedFaults, 1);
  EXPECT_EQ(load(*pinned, player(), WindowsRouteRole::selected), "The verified candidate route is no longer current.");
}

TEST_F(RouteAdapterTest, AnAbandonedLoadGivesItsPendingPlaceBack) {
  auto a = adapter();
  auto p = player();
  // Disposed before the load, so the activation is issued but never acknowledged.
  p->dispose();
  loop.runUntilIdle();
  EXPECT_EQ(load(*a, p, WindowsRouteRole::diagnostic), "The player has no current acknowledged Windows route.");
  // The withdrawal after the failed load brings the count back to zero.
  EXPECT_EQ(registry.pendingCount(), 0u);
}

TEST_F(RouteAdapterTest, TheProviderHasNoAdapterOutsideAPlayersRuntime) {
  di::ProviderContainer host;
  EXPECT_EQ(host.read(windowsRouteAdapterProvider), nullptr);
  auto a = adapter();
  // The override is what gives a player's runtime its adapter; the default stays null in the host
  // container.
  di::ProviderContainer playerRuntime({windowsRouteAdapterProvider.overrideWithValue(a)});
  EXPECT_EQ(playerRuntime.read(windowsRouteAdapterProvider), a);
}

TEST_F(RouteAdapterTest, DisposeEndsFaultsAndIsIdempotent) {
  auto a = adapter();
  bool closed = false;
  auto sub = a->faults().listen([](const WindowsRouteFault&) {}, {}, [&] { closed = true; });
  a->dispose();
  a->dispose();
  loop.runUntilIdle();
  EXPECT_TRUE(closed);
  // Without dispose this report would invalidate the adapter and raise a fault, as sink A is its
  // route.
  store.reportAvailability({WindowsEndpointId::parse(kA), WindowsEndpointPresence::missing});
  EXPECT_EQ(faults, 0);
}

}  // namespace
}  // namespace yosk::playback_host
