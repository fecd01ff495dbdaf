/*
 * Runs QuenzaMpvlink and the players it creates against fake libmpv handles on a manual event
 * loop, so timeouts and polling move only when a test advances the clock. The usual path is to
 * issue a route activation, call init, play libmpv's part through the shared FakeMpvState, then
 * run the loop and read the futures. That state also records property sets and commands, while the
 * registry's traces show how far a route got. Init has to come before any libmpv event, because
 * the factory creates the state that events are posted to.
 */
#include "quenza_mpvlink/quenza_mpvlink.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/async/testing/settle.h"
#include "core/utils/errors.h"
#include "quenza_mpvlink/testing/fake_mpv_handle.h"

namespace yosk::quenza_mpvlink {
namespace {

using namespace std::chrono_literals;
using namespace quenza;
using testing::FakeMpvHandle;
using testing::FakeMpvState;

// The issued activation and the fake device list both use this exact name, so leaving it out of
// the list makes the endpoint missing.
const std::string kEndpoint = "pulse/yosk_test_a";
const std::string kUri = "http://127.0.0.1:4321/id/9d6f1c2e-0000-4000-8000-000000000001";

std::string textOf(std::exception_ptr e) { return async::testing::UncaughtTrap::message(e); }

class MpvlinkTest : public ::testing::Test {
 protected:
  // The factory runs later, inside init, and reads the flags at that moment. A test therefore sets
  // factoryFails or holdStart before it calls init.
  MpvlinkTest()
      : platform([this]() -> std::unique_ptr<MpvHandle> {
          if (factoryFails) return nullptr;
          states.push_back(std::make_shared<FakeMpvState>());
          // The output driver the player reads back when it confirms an opened route. Tests
          // replace it with an empty string for an output that never opens, or with "null" for one
          // that was lost.
          states.back()->readBack["current-ao"] = "pulse";
          states.back()->holdStart = holdStart;
          return std::make_unique<FakeMpvHandle>(states.back());
        }, registry),
        sub(registry.traces().listen([this](const WindowsRouteTrace& t) { traces.push_back(t); })) {}

  // Registers an activation and builds the request that matches it in player, key, endpoint and
  // generation. A consumed key stays consumed, so a test that starts several players gives each
  // its own key.
  InitRequest issue(const std::string& player, const std::string& key) {
    WindowsRouteActivation a{"dev-1", player, key, kEndpoint, 4, "YOSK ZUV — Bar"};
    registry.issue(a);
    InitRequest r;
    r.id = player;
    r.windowsActivationKey = key;
    r.windowsOutputEndpointId = kEndpoint;
    r.windowsRoutingGeneration = 4;
    return r;
  }

  // Plays libmpv's start: the device list, then the idle report that readiness waits for. Without
  // the endpoint only "auto" is listed, and activation waits until endpointWait runs out.
  void becomeReady(FakeMpvState& s, bool listEndpoint = true) {
    std::vector<MpvAudioDevice> devices{{"auto", "Autoselect"}};
    if (listEndpoint) devices.push_back({kEndpoint, "Sink A"});
    s.property("audio-device-list", devices);
    s.property("idle-active", true);
  }

  // Takes a player through the whole start and returns it with its route active. The factory has
  // already run when init returns, which is why states.back() is this player's state before the
  // loop has run.
  std::shared_ptr<MpvlinkPlayer> ready(const std::string& player = "p1", const std::string& key = "k1") {
    auto f = platform.init(issue(player, key));
    becomeReady(*states.back());
    loop.runUntilIdle();
    EXPECT_TRUE(f.isCompleted() && !f.hasError());
    return std::static_pointer_cast<MpvlinkPlayer>(f.get());
  }

  LoadRequest request(const std::string& uri = kUri) {
    return LoadRequest{{UriAudioSourceMessage::Kind::progressive, "s", uri, std::nullopt}, std::nullopt, 0};
  }

  // libmpv opens the file and knows its length.
  void opened(FakeMpvState& s, double seconds = 180) {
    // Set before the loaded event, so a read made while that event is handled finds the length,
    // for example "180.000000". The property event after it reports the same length as a change.
    s.properties["duration"] = std::to_string(seconds);  // readable once the file is open
    s.fileLoaded();
    s.property("duration", seconds);
    loop.runUntilIdle();
  }

  // Flattens the traces for comparison: a stage with a detail becomes "route_invalidated:native
  // output changed", one without stays "issued".
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const auto& t : traces) out.push_back(t.stage + (t.detail ? ":" + *t.detail : ""));
    return out;
  }

  // Members are destroyed in reverse order, so the loop outlives the platform and its timers. The
  // registry and the flags stand before the platform because its constructor and factory use them.
  async::ManualEventLoop loop;
  async::testing::UncaughtTrap uncaught;
  WindowsRouteRegistry registry;
  bool factoryFails = false;
  bool holdStart = false;
  std::vector<std::shared_ptr<FakeMpvState>> states;
  QuenzaMpvlink platform;
  std::vector<WindowsRouteTrace> traces;
  // Declared after traces, which its listener writes to, so the subscription ends before that
  // vector is destroyed.
  async::Subscription sub;
};

TEST_F(MpvlinkTest, InitActivatesTheExactRouteAndAcknowledges) {
  auto p = ready();
  auto& s = *states[0];
  EXPECT_TRUE(p->routeActive());
  EXPECT_EQ(s.properties["audio-device"], kEndpoint);
  EXPECT_EQ(s.properties["cache-on-disk"], "no");
  EXPECT_EQ(s.properties["audio-fallback-to-null"], "yes");
  EXPECT_EQ(s.properties["audio-client-name"], "YOSK ZUV — Bar");
  EXPECT_EQ(s.properties["title"], "YOSK ZUV — Bar");
  EXPECT_EQ(s.properties["ytdl"], "no");
  for (const char* script : {"load-scripts", "load-stats-overlay", "load-osd-console", "load-auto-profiles"}) {
    EXPECT_EQ(s.properties[script], "no") << script;
  }
  EXPECT_EQ(s.properties["demuxer-lavf-o"].find("allowed_extensions"), std::string::npos);
  // "issued" comes from the fixture's issue() before init starts; the other two follow while init
  // runs. These are the three traces a successful start leaves.
  EXPECT_EQ(stages(), (std::vector<std::string>{"issued", "init_request", "endpoint_acknowledged"}));
  EXPECT_EQ(platform.playerCount(), 1u);
}

// The second request carries no activation key, yet the error names the player id, which shows
// that the id is checked first.
TEST_F(MpvlinkTest, ASecondInitForTheSameIdFailsBeforeTheRegistry) {
  ready();
  InitRequest again;
  again.id = "p1";
  auto f = platform.init(again);
  loop.runUntilIdle();
  try {
    // Rethrown rather than passed to textOf, because the error's type and code matter here as well
    // as its text.
    std::rethrow_exception(f.errorPtr());
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code(), "error");
    EXPECT_STREQ(e.what(), "Player p1 already exists!");
  }
  EXPECT_EQ(traces.size(), 3u);  // no "rejected" from the registry
}

// Each case spoils one step of the activation and expects the same clean-up: the handle destroyed,
// the player forgotten and a "rejected" trace whose detail is the kind of error, not its message.
TEST_F(MpvlinkTest, ActivationFailuresAreRejectedAndReleased) {
  struct Case {
    std::string name;
    std::function<void(FakeMpvState&)> arrange;
    bool listEndpoint;
    std::string message;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"endpoint never listed", [](FakeMpvState&) {}, false, "Timed out", "TimeoutError"},
      {"disk cache stays on", [](FakeMpvState& s) { s.readBack["cache-on-disk"] = "yes"; }, true,
       "Native disk caching must be disabled before source load.", "StateError"},
      {"fallback refused", [](FakeMpvState& s) { s.readBack["audio-fallback-to-null"] = "no"; }, true,
       "Native output fallback policy was not accepted.", "StateError"},
      {"other device selected", [](FakeMpvState& s) { s.readBack["audio-device"] = "auto"; }, true,
       "Native output did not select the requested route.", "StateError"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    traces.clear();
    std::string id = "p" + std::to_string(++n);
    auto f = platform.init(issue(id, "key" + id));
    auto& s = *states.back();
    // Has to precede becomeReady, since the player reads its settings back as soon as it can
    // activate the route.
    c.arrange(s);
    becomeReady(s, c.listEndpoint);
    loop.runUntilIdle();
    // Needed by the case whose endpoint is never listed, which fails when the 5 s endpointWait
    // ends. The read-back cases do not depend on it.
    loop.advance(5s);
    loop.runUntilIdle();
    ASSERT_TRUE(f.isCompleted());
    EXPECT_EQ(textOf(f.errorPtr()), c.message);
    EXPECT_TRUE(s.destroyed);
    EXPECT_EQ(platform.playerCount(), 0u);
    ASSERT_FALSE(traces.empty());
    EXPECT_EQ(traces.back().stage, "rejected");
    EXPECT_EQ(traces.back().detail, c.detail);
    // The disk cache setting is verified before the device is chosen, so this failure must leave
    // the device untouched.
    if (c.name == "disk cache stays on") {
      EXPECT_FALSE(s.wasSet("audio-device"));
    }
  }
}

// The failure settles without any clock advance. The activation is consumed before the factory is
// called, so the key is spent although no player came of it.
TEST_F(MpvlinkTest, AHandleThatCannotBeMadeFailsAtOnce) {
  factoryFails = true;
  auto f = platform.init(issue("p1", "k1"));
  loop.runUntilIdle();
  ASSERT_TRUE(f.isCompleted());
  EXPECT_EQ(textOf(f.errorPtr()), "The native player could not be created.");
  EXPECT_TRUE(registry.isConsumed("k1"));  // the activation stays consumed
}

// No libmpv event is posted here, so init stays pending until the default readyTimeout of 5 s has
// passed.
TEST_F(MpvlinkTest, AHandleThatNeverReportsIdleTimesOut) {
  auto f = platform.init(issue("p1", "k1"));
  loop.runUntilIdle();
  EXPECT_FALSE(f.isCompleted());
  loop.advance(5s);
  loop.runUntilIdle();
  ASSERT_TRUE(f.isCompleted());
  EXPECT_EQ(textOf(f.errorPtr()), "Timed out");
}

TEST_F(MpvlinkTest, TheHandleIsUsedOnlyOnceItWasMadeAndAFailedMakingIsRejected) {
  // While libmpv makes the core on its own thread, nothing is set, read or
  // commanded; the made handle comes up with every option and observation.
  struct Case {
    const char* name;
    std::optional<bool> made;  // none: never finishes
    std::string error;         // empty: the player becomes ready
  };
  const Case cases[] = {{"made", true, ""},
                        {"refused", false, "The native player could not be created."},
                        {"never made", std::nullopt, "Timed out"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    traces.clear();
    std::string id = "p" + std::to_string(++n);
    // Set before init because the factory copies the flag into the new state; changing it
    // afterwards would not affect that handle.
    holdStart = true;
    auto f = platform.init(issue(id, "key" + id));
    auto& s = *states.back();
    becomeReady(s);  // queued events are no sign of a made handle
    loop.runUntilIdle();
    loop.advance(1s);
    loop.runUntilIdle();
    EXPECT_FALSE(f.isCompleted());
    EXPECT_TRUE(s.sets.empty());
    EXPECT_TRUE(s.observed.empty());
    ASSERT_TRUE(s.finishStart);
    // Without a value the start is left hanging. The 1 s already passed and the 5 s below add up
    // to 6 s, beyond the 5 s readyTimeout. In the "made" case nothing is posted again, so the
    // earlier events must still take effect.
    if (c.made) s.finishStart(*c.made);
    loop.runUntilIdle();
    loop.advance(5s);
    loop.runUntilIdle();
    ASSERT_TRUE(f.isCompleted());
    if (c.error.empty()) {
      ASSERT_FALSE(f.hasError()) << textOf(f.errorPtr());
      EXPECT_EQ(s.properties["demuxer-max-bytes"], "1048576");
      EXPECT_EQ(s.properties["audio-device"], kEndpoint);
      EXPECT_EQ(s.observed.size(), 14u);
      EXPECT_EQ(traces.back().stage, "endpoint_acknowledged");
    } else {
      EXPECT_EQ(textOf(f.errorPtr()), c.error);
      EXPECT_FALSE(s.wasSet("audio-device"));
      EXPECT_TRUE(s.destroyed);
      EXPECT_EQ(traces.back().stage, "rejected");
    }
  }
  // Only the player from the "made" case is left; the two failed ones were removed.
  EXPECT_EQ(platform.playerCount(), 1u);
}

// The load future stays pending after loadfile is sent and settles once the file is open. The file
// is opened paused, so no sound can start before a play request.
TEST_F(MpvlinkTest, LoadOpensPausedAndResolvesWhenReady) {
  auto p = ready();
  auto& s = *states[0];
  std::vector<ProcessingStateMessage> seen;
  auto events = p->playbackEventMessageStream().listen([&](const PlaybackEventMessage& m) { seen.push_back(m.processingState); });
  auto f = p->load(request());
  loop.runUntilIdle();
  EXPECT_FALSE(f.isCompleted());
  EXPECT_EQ(s.properties["pause"], "yes");
  ASSERT_FALSE(s.commands.empty());
  EXPECT_EQ(s.commands.back(), (std::vector<std::string>{"loadfile", kUri, "replace"}));
  EXPECT_EQ(s.properties["stream-lavf-o"], "protocol_whitelist=[http,tcp]");
  opened(s);
  ASSERT_TRUE(f.isCompleted());
  // 180 s reported by libmpv become 180,000,000 microseconds.
  EXPECT_EQ(f.get().duration, Micros(180'000'000));
  EXPECT_EQ(p->processingState(), ProcessingStateMessage::ready);
  EXPECT_EQ(seen.front(), ProcessingStateMessage::loading);
}

// The refused cases include near misses: the loopback address over https, a host name that merely
// begins with that address, and a bare path. Scheme and host must therefore match as a whole, not
// by prefix.
TEST_F(MpvlinkTest, OnlyTheLoopbackProxyAndFilesMayBeOpened) {
  auto p = ready();
  auto& s = *states[0];
  struct Case { std::string uri; std::string whitelist; };
  const std::vector<Case> cases = {
      {"file:///home/u/.cache/yosk-zuv/quenza_cache/assets/a.wav", "protocol_whitelist=[file]"},
      {"http://127.0.0.1:80/id/x", "protocol_whitelist=[http,tcp]"},
      {"http://example.com/a.mp3", ""},
      {"https://127.0.0.1:80/id/x", ""},
      {"http://127.0.0.1.evil.example/id/x", ""},
      {"udp://127.0.0.1:9", ""},
      {"/etc/passwd", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    // Earlier accepted loads leave commands behind, so a refusal is shown by an unchanged count
    // rather than an empty list.
    auto before = s.commands.size();
    auto f = p->load(request(c.uri));
    loop.runUntilIdle();
    if (c.whitelist.empty()) {
      EXPECT_EQ(textOf(f.errorPtr()), "The source address is not allowed.");
      EXPECT_EQ(s.commands.size(), before);
    } else {
      EXPECT_EQ(s.properties["stream-lavf-o"], c.whitelist);
      // Completes the accepted load, so the next case does not supersede one that is still
      // waiting.
      opened(s);
    }
  }
}

// The waiting future fails as soon as the second load starts, before any file is open, and the
// opened file then settles the newer one. No caller is left waiting on a replaced source.
TEST_F(MpvlinkTest, ANewerLoadSupersedesTheWaitingOne) {
  auto p = ready();
  auto first = p->load(request());
  loop.runUntilIdle();
  auto second = p->load(request());
  loop.runUntilIdle();
  EXPECT_EQ(textOf(first.errorPtr()), "Source load was superseded.");
  opened(*states[0]);
  EXPECT_TRUE(second.isCompleted() && !second.hasError());
}

TEST_F(MpvlinkTest, PlayConfirmsTheOpenedOutputAndChecksItsHealth) {
  auto p = ready();
  auto& s = *states[0];
  auto l = p->load(request());
  opened(s);
  auto f = p->play({});
  loop.runUntilIdle();
  EXPECT_TRUE(f.isCompleted() && !f.hasError());
  EXPECT_EQ(s.properties["pause"], "no");
  EXPECT_TRUE(p->routeOpened());
  // With audio-fallback-to-null on, libmpv carries on with its null output when it cannot open a
  // device. Playback then seems to run in silence, and this read-back is what reveals it.
  s.readBack["current-ao"] = "null";
  // One healthPeriod, enough for the next check to see the lost output.
  loop.advance(100ms);
  EXPECT_FALSE(p->routeActive());
  EXPECT_EQ(p->processingState(), ProcessingStateMessage::idle);
  EXPECT_EQ(stages().back(), "route_invalidated:native output became unavailable");
}

// Play comes before load, so its future completes at once and the later load does the unpausing.
// That makes the load the one to report that the output never opened.
TEST_F(MpvlinkTest, APlayIntentBeforeReadyPlaysAfterItAndFailsWhenTheOutputNeverOpens) {
  auto p = ready();
  auto& s = *states[0];
  s.readBack["current-ao"] = "";
  auto played = p->play({});
  auto l = p->load(request());
  loop.runUntilIdle();
  EXPECT_TRUE(played.isCompleted());  // only the intent is recorded
  EXPECT_EQ(s.properties["pause"], "yes");
  opened(s);
  EXPECT_EQ(s.properties["pause"], "no");
  // The default is 20 reads, 50 ms apart. After 19 × 50 = 950 ms the load is still waiting; the
  // next 50 ms reach 1000 ms and it fails.
  loop.advance(19 * 50ms);
  EXPECT_FALSE(l.isCompleted());
  loop.advance(50ms);
  loop.runUntilIdle();
  EXPECT_EQ(textOf(l.errorPtr()), "The exact Windows output route did not open.");
  EXPECT_EQ(stages().back(), "route_invalidated:native output did not open");
}

TEST_F(MpvlinkTest, AChangedDeviceInvalidatesOnceAndOnlyPauseStillWorks) {
  auto p = ready();
  auto& s = *states[0];
  // Reporting the device already in use is no change. The next report invalidates the route, and
  // the one after it adds no second trace.
  s.property("audio-device", std::string(kEndpoint));
  s.property("audio-device", std::string("auto"));
  s.property("audio-device", std::string("pulse/yosk_test_b"));
  loop.runUntilIdle();
  EXPECT_EQ(stages(), (std::vector<std::string>{"issued", "init_request", "endpoint_acknowledged",
                                                "route_invalidated:native output changed"}));
  // Pause completes without a loop run even on an invalid route, so sound can still be stopped.
  EXPECT_TRUE(p->pause({}).isCompleted());
  struct Case { std::string name; std::function<std::exception_ptr()> call; };
  for (const auto& c : std::vector<Case>{
           {"play", [&] { return async::testing::settleError(loop, p->play({})); }},
           {"load", [&] { return async::testing::settleError(loop, p->load(request())); }},
           {"seek", [&] { return async::testing::settleError(loop, p->seek({Micros(1), std::nullopt})); }}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textOf(c.call()), "The Windows output route is invalid.");
  }
}

// The seek is held back while the length is unknown. A length of 0.5 s does not release a seek to
// 30 s, but 180 s does, and 30,000,000 microseconds go out as "30.000000" absolute seconds.
TEST_F(MpvlinkTest, ASeekBeforeTheDurationIsKnownWaitsForIt) {
  auto p = ready();
  auto& s = *states[0];
  auto l = p->load(request());
  loop.runUntilIdle();
  p->seek({Micros(30'000'000), std::nullopt});
  EXPECT_TRUE(s.commands.back()[0] == "loadfile");
  s.property("duration", 0.5);
  EXPECT_TRUE(s.commands.back()[0] == "loadfile");
  s.property("duration", 180.0);
  EXPECT_EQ(s.commands.back(), (std::vector<std::string>{"seek", "30.000000", "absolute"}));
  opened(s);
  EXPECT_TRUE(l.isCompleted());
}

// A libmpv error counts only when its text names the current source. One about another address
// leaves the player ready.
TEST_F(MpvlinkTest, ErrorsAboutOtherAddressesDoNotChangeTheState) {
  auto p = ready();
  auto& s = *states[0];
  auto l = p->load(request());
  opened(s);
  s.logError("stream", "Failed to open http://127.0.0.1:9/id/other.");
  EXPECT_EQ(p->processingState(), ProcessingStateMessage::ready);
  // The first load has already settled, so a second one is needed to have a future that can
  // receive the failure.
  auto l2 = p->load(request());
  loop.runUntilIdle();
  s.logError("stream", "Failed to open " + kUri + ".");
  loop.runUntilIdle();
  EXPECT_EQ(p->processingState(), ProcessingStateMessage::idle);
  // The address stays out of the error text.
  EXPECT_EQ(textOf(l2.errorPtr()), "Failed to open <source>.");
}

// The second call arrives before the loop has run, joins the disposal under way and succeeds with
// it. Once that has finished the id is unknown, and a further call fails.
TEST_F(MpvlinkTest, DisposePlayerOnceWaitsAndUnknownIdsFail) {
  ready();
  auto first = platform.disposePlayer({"p1"});
  auto second = platform.disposePlayer({"p1"});
  loop.runUntilIdle();
  EXPECT_TRUE(first.isCompleted() && !first.hasError());
  EXPECT_TRUE(second.isCompleted() && !second.hasError());
  EXPECT_TRUE(states[0]->destroyed);
  auto unknown = platform.disposePlayer({"p1"});
  loop.runUntilIdle();
  EXPECT_EQ(textOf(unknown.errorPtr()), "Player p1 doesn't exist.");
  ready("p2", "k2");
  ready("p3", "k3");
  auto all = platform.disposeAllPlayers({});
  loop.runUntilIdle();
  EXPECT_TRUE(all.isCompleted());
  EXPECT_EQ(platform.playerCount(), 0u);
}

// MpvlinkPlayer overrides neither operation, so the platform interface's own error is the answer.
// A player is disposed of through disposePlayer on the platform instead.
TEST_F(MpvlinkTest, TheUnimplementedOperationsStayUnimplemented) {
  auto p = ready();
  auto f = p->setSkipSilence({});
  auto d = p->dispose({});
  loop.runUntilIdle();
  EXPECT_EQ(textOf(f.errorPtr()), "setSkipSilence() has not been implemented.");
  EXPECT_EQ(textOf(d.errorPtr()), "dispose() has not been implemented.");
}

}  // namespace
}  // namespace yosk::quenza_mpvlink
