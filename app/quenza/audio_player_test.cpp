/*
 * Runs a real AudioPlayer on a manual event loop against a fake platform, and reads the outcome
 * from futures, the fake's call log and its recorded requests. The fixture installs the fake
 * before it creates the player, because the player takes the platform from a process-wide slot.
 * Futures settle only as the loop runs, so a test starts an operation, calls runUntilIdle() and
 * then looks at the result. Gates hold or fail a platform call by name, such as init or load,
 * which lets a test put a stop, seek or dispose in the middle of it.
 */
#include "quenza/audio_player.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/utils/errors.h"
#include "quenza/proxy_http_server.h"
#include "quenza_platform_interface/testing/fake_quenza_platform.h"

namespace yosk::quenza {
namespace {

using namespace std::chrono_literals;
using testing::FakeQuenzaPlatform;
using Duration = std::optional<Micros>;

// The defaults meet the rules that ActivationValidation checks: a key that is not empty, a
// lower-case `pulse/` prefix and a generation above zero. Tests pass other keys to tell
// activations apart in the recorded init requests.
WindowsAudioActivation activation(std::string key = "k1", std::int64_t generation = 1) {
  return {std::move(key), "pulse/yosk_test_a", generation};
}

// A file address is one the player accepts without its proxy, so tests using it do not depend on a
// port.
std::shared_ptr<AudioSource> source() { return AudioSource::uri("file:///music/track.flac"); }

// Null becomes a readable text, so comparing it with an expected message fails normally instead of
// rethrowing a null pointer.
std::string errorText(std::exception_ptr e) {
  return e ? async::testing::UncaughtTrap::message(e) : "(no error)";
}

template <class T>
std::exception_ptr failureOf(const async::Future<T>& f) {
  // EXPECT rather than ASSERT, since the ASSERT macros return without a value and cannot be used
  // in a function that returns one. A future still pending is reported here and then yields null.
  EXPECT_TRUE(f.isCompleted());
  return f.isCompleted() ? f.errorPtr() : nullptr;
}

class AudioPlayerTest : public ::testing::Test {
 protected:
  // The order matters: the new fake is installed, then the platform kept from an earlier use is
  // forgotten, and only then is a player created that could look it up.
  AudioPlayerTest() : platform(std::make_shared<FakeQuenzaPlatform>()) {
    QuenzaPlatform::setInstance(platform);
    AudioPlayer::resetPlatformForTesting();
    player = AudioPlayer::create();
  }
  // The loop must run after dispose() so that the disposal can finish while the fixture's members
  // still exist. Some tests have disposed the player already, so this may be the second call. The
  // kept platform is dropped last, so it does not carry over to the next test.
  ~AudioPlayerTest() override {
    auto f = player->dispose();
    loop.runUntilIdle();
    AudioPlayer::resetPlatformForTesting();
  }

  // Activates the player with its first source; returns the load's future.
  async::Future<Duration> activate(std::string key = "k1") {
    // The loop runs before returning, so the future is already complete unless a gate holds init
    // or load. Tests that only need an active player ignore the result.
    auto f = player->setAudioSourceWithWindowsActivation(source(), activation(std::move(key)));
    loop.runUntilIdle();
    return f;
  }

  // `from` is a log size taken earlier; entries before that index are left out.
  std::vector<std::string> logSince(std::size_t from) const {
    return {platform->log.begin() + static_cast<std::ptrdiff_t>(from), platform->log.end()};
  }

  // Members are destroyed in reverse order, so the loop outlives the fixture's hold on the player
  // and the fake.
  async::ManualEventLoop loop;
  async::testing::UncaughtTrap uncaught;
  std::shared_ptr<FakeQuenzaPlatform> platform;
  std::shared_ptr<AudioPlayer> player;
};

// Without a native player and without an activation, a source is refused before any init is sent.
// Once one activation has succeeded, further sources load on the same native player.
TEST_F(AudioPlayerTest, FirstSourceActivatesOnceThenLoadsWithoutActivation) {
  auto refused = player->setAudioSource(source());
  loop.runUntilIdle();
  EXPECT_EQ(errorText(failureOf(refused)), "This AudioPlayer requires Windows activation at first source load.");
  EXPECT_TRUE(platform->inits.empty());

  auto f = activate();
  EXPECT_EQ(f.get(), Micros(180'000'000));
  EXPECT_TRUE(player->nativeActive());
  ASSERT_EQ(platform->inits.size(), 1u);
  const auto& init = platform->inits[0];
  EXPECT_EQ(init.id, player->playerId());
  EXPECT_EQ(init.windowsActivationKey, "k1");
  EXPECT_EQ(init.windowsOutputEndpointId, "pulse/yosk_test_a");
  EXPECT_EQ(init.windowsRoutingGeneration, 1);
  EXPECT_TRUE(init.useLazyPreparation);
  // The whole log is compared, so the refused call must have left no entry. The settings precede
  // the load, so the source starts with them already applied.
  EXPECT_EQ(platform->log, (std::vector<std::string>{"disposeAllPlayers", "init", "setVolume(1.00)", "setSpeed(1.00)",
                                                     "setPitch", "setLoopMode", "setShuffleMode", "load"}));
  EXPECT_EQ(player->playbackEvent().processingState, ProcessingState::ready);

  auto again = player->setAudioSource(source());
  loop.runUntilIdle();
  EXPECT_EQ(again.get(), Micros(180'000'000));
  EXPECT_EQ(platform->inits.size(), 1u);
  EXPECT_EQ(player->registeredSourceCount(), 1u);  // the earlier source was forgotten
}

TEST_F(AudioPlayerTest, ActivationValidation) {
  struct Case { WindowsAudioActivation a; std::string message; std::string name; };
  // The second row differs from the valid endpoint only in its capital P, and the third only in
  // the missing prefix. The endpoint error carries no argument name, hence the empty string.
  const std::vector<Case> cases = {
      {{"", "Pulse/x", 0}, "must not be empty", "key"},
      {{"k", "Pulse/yosk_test_a", 1}, "outputEndpointId must be an exact WASAPI endpoint ID", ""},
      {{"k", "yosk_test_a", 1}, "outputEndpointId must be an exact WASAPI endpoint ID", ""},
      {{"k", "pulse/yosk_test_a", 0}, "must be positive", "routingGeneration"},
  };
  // One player serves all rows: a refused activation must leave nothing behind, or the next row
  // would get a different error from the one it expects. Each error arrives through the future,
  // not as a throw from the call.
  for (const auto& c : cases) {
    auto f = player->setAudioSourceWithWindowsActivation(source(), c.a);
    loop.runUntilIdle();
    try {
      std::rethrow_exception(failureOf(f));
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.name(), c.name);
    } catch (...) {
      ADD_FAILURE() << "other error";
    }
    EXPECT_FALSE(player->nativeActive());
  }
  EXPECT_TRUE(platform->inits.empty());
}

// Both calls are made before the loop runs, and the held init keeps the first unfinished. The
// second must fail while that init is still held, and the first must then complete as if nothing
// had happened.
TEST_F(AudioPlayerTest, ASecondActivationIsRefusedEvenBeforeTheFirstEnds) {
  platform->gates.hold("init");
  auto first = player->setAudioSourceWithWindowsActivation(source(), activation("k1"));
  auto second = player->setAudioSourceWithWindowsActivation(source(), activation("k2"));
  loop.runUntilIdle();
  EXPECT_EQ(errorText(failureOf(second)), "A routed native player already exists; do not replace its route.");
  platform->gates.release("init");
  loop.runUntilIdle();
  EXPECT_EQ(first.get(), Micros(180'000'000));
  EXPECT_EQ(platform->inits.size(), 1u);
}

// stop() arrives while init is held. When the init then succeeds, its request has been overtaken,
// so the new native player is disposed and the source future fails with code `abort`.
TEST_F(AudioPlayerTest, ADeactivationOvertakingTheInitAbortsIt) {
  platform->gates.hold("init");
  auto first = player->setAudioSourceWithWindowsActivation(source(), activation());
  loop.runUntilIdle();
  auto stopped = player->stop();
  platform->gates.release("init");
  loop.runUntilIdle();
  try {
    std::rethrow_exception(failureOf(first));
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code(), "abort");
    EXPECT_STREQ(e.what(), "Loading interrupted");
  }
  EXPECT_TRUE(stopped.isCompleted());
  EXPECT_FALSE(player->nativeActive());
  EXPECT_TRUE(platform->players.empty());  // the overtaken native player was disposed
}

// Here init is long done and the stop overtakes the load itself. The message is the same as for an
// overtaken init, but the type is PlayerInterruptedException instead of PlatformError, which
// matters to callers that catch by type.
TEST_F(AudioPlayerTest, ALoadOvertakenInsideThePlatformIsInterrupted) {
  activate();
  platform->gates.hold("load");
  auto second = player->setAudioSource(source());
  loop.runUntilIdle();
  auto stopped = player->stop();
  platform->gates.release("load");
  loop.runUntilIdle();
  try {
    std::rethrow_exception(failureOf(second));
  } catch (const PlayerInterruptedException& e) {
    EXPECT_STREQ(e.what(), "Loading interrupted");
  } catch (...) {
    ADD_FAILURE() << "other error";
  }
}

// A volume set while inactive reaches no native player; it is remembered and sent between init and
// load. The same must happen again for the next native player, after a stop.
TEST_F(AudioPlayerTest, SettingsAreReplayedIntoEveryNewNativePlayer) {
  auto v = player->setVolume(0.5);
  loop.runUntilIdle();
  EXPECT_TRUE(v.isCompleted());  // the idle player answers
  activate("k1");
  EXPECT_NE(std::find(platform->log.begin(), platform->log.end(), "setVolume(0.50)"), platform->log.end());
  auto s = player->stop();
  loop.runUntilIdle();
  EXPECT_FALSE(player->nativeActive());
  // Taken after the stop has finished, so the log slice starts at the second init and does not
  // contain the disposal of the first player.
  auto from = platform->log.size();
  auto again = player->setAudioSourceWithWindowsActivation(source(), activation("k2", 2));
  loop.runUntilIdle();
  EXPECT_TRUE(again.isCompleted());
  EXPECT_EQ(logSince(from), (std::vector<std::string>{"init", "setVolume(0.50)", "setSpeed(1.00)", "setPitch",
                                                      "setLoopMode", "setShuffleMode", "load"}));
  EXPECT_EQ(platform->inits.back().windowsActivationKey, "k2");
}

// A numeric platform code is parsed, so "42" becomes 42, while a code that is not a number, such
// as "error", becomes 9999999. A StateError passes through with its type and text unchanged.
TEST_F(AudioPlayerTest, PlatformErrorsAreTranslated) {
  activate();
  struct Case { std::exception_ptr error; std::function<void(std::exception_ptr)> check; };
  const std::vector<Case> cases = {
      {std::make_exception_ptr(PlatformError("42", "numbered")),
       [](std::exception_ptr e) {
         try { std::rethrow_exception(e); } catch (const PlayerException& p) {
           EXPECT_EQ(p.code(), 42);
           EXPECT_EQ(p.message(), "numbered");
           EXPECT_STREQ(p.what(), "(42) numbered");
         } catch (...) { ADD_FAILURE(); }
       }},
      {std::make_exception_ptr(PlatformError("error", "worded")),
       [](std::exception_ptr e) {
         try { std::rethrow_exception(e); } catch (const PlayerException& p) {
           EXPECT_EQ(p.code(), 9999999);
         } catch (...) { ADD_FAILURE(); }
       }},
      {std::make_exception_ptr(StateError("The Windows output route is invalid.")),
       [](std::exception_ptr e) {
         try { std::rethrow_exception(e); } catch (const StateError& s) {
           EXPECT_STREQ(s.what(), "The Windows output route is invalid.");
         } catch (...) { ADD_FAILURE(); }
       }},
  };
  for (const auto& c : cases) {
    // Each row puts its own error on the gate. As a failed later load keeps the native player, the
    // next row can load without a new activation.
    platform->gates.alwaysFail("load", c.error);
    auto f = player->setAudioSource(source());
    loop.runUntilIdle();
    c.check(failureOf(f));
    EXPECT_TRUE(player->nativeActive());  // a later load's failure keeps the player active
  }
}

// Unlike a later load, a failed first load takes the native player down with it. The activation is
// used up by then, so play() cannot bring the player back and asks for a new one.
TEST_F(AudioPlayerTest, AFailedInitialLoadDeactivatesFirst) {
  platform->gates.alwaysFail("load", std::make_exception_ptr(PlatformError("error", "no")));
  auto f = activate();
  EXPECT_NE(failureOf(f), nullptr);
  EXPECT_FALSE(player->nativeActive());
  EXPECT_TRUE(platform->players.empty());
  auto p = player->play();
  loop.runUntilIdle();
  EXPECT_EQ(errorText(failureOf(p)), "Native activation requires a WindowsAudioActivation from the first source operation.");
}

// The activation with k1 is stopped while its init is held, then k2 starts. The late failure of k1
// must fail only its own future; if its cleanup touched the shared activation state, k2 would end
// up inactive.
TEST_F(AudioPlayerTest, AFailedInitLeavesTheNewerActivationAlone) {
  platform->gates.hold("init");
  auto first = player->setAudioSourceWithWindowsActivation(source(), activation("k1"));
  loop.runUntilIdle();
  auto stop = player->stop();
  loop.runUntilIdle();
  auto second = player->setAudioSourceWithWindowsActivation(source(), activation("k2", 2));
  loop.runUntilIdle();
  // The first init fails after the newer activation is already under way.
  platform->gates.failOldest("init", std::make_exception_ptr(PlatformError("windows_route_mismatch", "m")));
  loop.runUntilIdle();
  EXPECT_TRUE(first.hasError());
  platform->gates.release("init");
  loop.runUntilIdle();
  EXPECT_EQ(second.get(), Micros(180'000'000));
  EXPECT_TRUE(player->nativeActive());
}

TEST_F(AudioPlayerTest, AnIdleEventDeactivatesAndPlayingDoesNotStayTrue) {
  activate();
  auto playing = player->play();
  loop.runUntilIdle();
  EXPECT_TRUE(playing.isCompleted());
  EXPECT_TRUE(player->playing());
  // An idle event coming from the platform counts as a deactivation: the native player is
  // disposed, which is the last entry in the log.
  platform->last->emit(ProcessingStateMessage::idle);
  loop.runUntilIdle();
  EXPECT_FALSE(player->nativeActive());
  EXPECT_EQ(platform->log.back(), "disposePlayer");
  // Pausing ends the first play, so the last check below is about the second one: a play that
  // fails for lack of an activation must not leave `playing` true.
  player->pause();
  auto p = player->play();
  loop.runUntilIdle();
  EXPECT_EQ(errorText(failureOf(p)), "Native activation requires a WindowsAudioActivation from the first source operation.");
  EXPECT_FALSE(player->playing());
}

// A seek during loading completes without error but has no effect, so the position stays at 0. The
// same seek after the load is sent to the platform in microseconds: 30 s becomes 30000000.
TEST_F(AudioPlayerTest, SeekWhileLoadingIsDropped) {
  platform->gates.hold("load");
  auto f = player->setAudioSourceWithWindowsActivation(source(), activation());
  loop.runUntilIdle();
  EXPECT_EQ(player->playbackEvent().processingState, ProcessingState::loading);
  auto s = player->seek(30s);
  loop.runUntilIdle();
  EXPECT_TRUE(s.isCompleted());
  EXPECT_EQ(player->position(), Micros(0));
  platform->gates.release("load");
  loop.runUntilIdle();
  auto s2 = player->seek(30s);
  loop.runUntilIdle();
  EXPECT_EQ(player->position(), Micros(30'000'000));
  EXPECT_EQ(platform->log.back(), "seek(30000000)");
}

// Disposal must wait for the init under way, because the native player it produces still has to be
// disposed. The waiting source future fails with its own message instead of staying pending.
TEST_F(AudioPlayerTest, DisposeDuringInitWaitsAndFailsThePendingSource) {
  platform->gates.hold("init");
  auto f = player->setAudioSourceWithWindowsActivation(source(), activation());
  loop.runUntilIdle();
  auto d = player->dispose();
  loop.runUntilIdle();
  EXPECT_FALSE(d.isCompleted());
  platform->gates.release("init");
  loop.runUntilIdle();
  EXPECT_TRUE(d.isCompleted());
  EXPECT_EQ(errorText(failureOf(f)), "AudioPlayer was disposed during activation.");
  EXPECT_TRUE(platform->players.empty());
}

// The init that dispose() waits for fails here. The disposal must not pass that error on or stop
// halfway: it still closes the streams and forgets the sources.
TEST_F(AudioPlayerTest, DisposeGoesOnAfterAFailedInit) {
  platform->gates.hold("init");
  auto f = player->setAudioSourceWithWindowsActivation(source(), activation());
  loop.runUntilIdle();
  bool durationClosed = false;
  auto sub = player->durationStream().listen([](const Duration&) {}, {}, [&] { durationClosed = true; });
  auto d = player->dispose();
  platform->gates.fail("init", std::make_exception_ptr(PlatformError("error", "no handle")));
  loop.runUntilIdle();
  EXPECT_TRUE(d.isCompleted());
  EXPECT_FALSE(d.hasError());
  EXPECT_TRUE(durationClosed);
  EXPECT_EQ(player->registeredSourceCount(), 0u);
}

TEST_F(AudioPlayerTest, PositionAdvancesWithTheClockAndStopsAtTheDuration) {
  activate();
  player->play();
  loop.runUntilIdle();
  loop.advance(2s);
  EXPECT_EQ(player->position(), Micros(2'000'000));
  // 2 s and 200 s would make 202 s, but the position is held at the 180 s duration.
  loop.advance(200s);
  EXPECT_EQ(player->position(), Micros(180'000'000));
  player->pause();
  auto at = player->position();
  loop.advance(5s);
  EXPECT_EQ(player->position(), at);
}

TEST_F(AudioPlayerTest, PositionTickerPeriodFollowsTheDuration) {
  struct Case { std::optional<Micros> duration; Micros period; };
  // The expected periods agree with the duration divided by 800 and kept between 16 ms and 200 ms:
  // 180 s gives 225 and is cut to 200, 120 s gives 150, and 10 s gives 12.5 and is raised to 16.
  // An unknown duration uses the shortest period.
  const std::vector<Case> cases = {
      {Micros(180'000'000), 200ms}, {Micros(120'000'000), 150ms}, {Micros(10'000'000), 16ms}, {std::nullopt, 16ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duration ? c.duration->count() : -1);
    auto p = AudioPlayer::create();
    // Set before the activation, so that the fake player made during init already reports this
    // row's duration when it loads.
    platform->configure = [&](testing::FakeAudioPlayerPlatform& fake) { fake.loadDuration = c.duration; };
    auto f = p->setAudioSourceWithWindowsActivation(source(), activation("key" + std::to_string(c.period.count())));
    loop.runUntilIdle();
    std::vector<Micros> seen;
    auto sub = p->positionStream().listen([&](const Micros& m) { seen.push_back(m); });
    p->play();
    loop.runUntilIdle();
    // Drops the values published while starting, so that five periods must yield exactly five
    // ticks.
    seen.clear();
    loop.advance(c.period * 5);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1] - seen[0], std::chrono::duration_cast<Micros>(c.period));
    // Paused: only playback events move it.
    p->pause();
    loop.runUntilIdle();
    seen.clear();
    loop.advance(1s);
    EXPECT_TRUE(seen.empty());
    p->seek(7s);
    loop.runUntilIdle();
    EXPECT_EQ(seen, std::vector<Micros>{Micros(7'000'000)});
    p->dispose();
    loop.runUntilIdle();
  }
}

// A stream source that answers nothing; only its registration matters here.
class SilentStream : public StreamAudioSource {
 public:
  async::Future<StreamAudioResponse> request(std::optional<std::int64_t>, std::optional<std::int64_t>) override {
    return async::Future<StreamAudioResponse>::value(StreamAudioResponse{});
  }
};

// Six stream sources are set in turn, yet one registration and one proxy handler remain, and the
// first source no longer points to the player. Disposal then removes the last handler and stops
// the proxy.
TEST_F(AudioPlayerTest, OnlyTheCurrentSourceStaysRegistered) {
  auto first = std::make_shared<SilentStream>();
  auto f = player->setAudioSourceWithWindowsActivation(first, activation());
  loop.runUntilIdle();
  ASSERT_FALSE(f.hasError());
  // The platform does not see the stream itself, only a loopback address made of the proxy's port
  // and the source's id.
  EXPECT_EQ(platform->last->loads.back().audioSource.uri,
            "http://127.0.0.1:" + std::to_string(player->proxy().port()) + "/id/" + first->id());
  for (int i = 0; i < 5; ++i) {
    auto next = player->setAudioSource(std::make_shared<SilentStream>());
    loop.runUntilIdle();
  }
  EXPECT_EQ(player->registeredSourceCount(), 1u);
  EXPECT_EQ(player->proxy().handlerCount(), 1u);
  EXPECT_EQ(first->player(), nullptr);
  player->dispose();
  loop.runUntilIdle();
  EXPECT_EQ(player->proxy().handlerCount(), 0u);
  EXPECT_FALSE(player->proxy().running());
}

TEST_F(AudioPlayerTest, TheDecoderIsGivenOnlyFilesAndThisPlayersOwnProxy) {
  auto stream = std::make_shared<SilentStream>();
  auto first = player->setAudioSourceWithWindowsActivation(stream, activation());
  loop.runUntilIdle();
  ASSERT_FALSE(first.hasError());
  const std::string port = std::to_string(player->proxy().port());
  ProxyHttpServer another;  // another player's proxy, a local service like any other
  another.start();
  struct Case { std::string uri; bool allowed; };
  // Host, port and the slash after the port must all match. Appending "0" turns a port such as
  // 4000 into 40000, which a plain prefix comparison would accept, and `localhost` is refused
  // although it usually names the same machine.
  const std::vector<Case> cases = {
      {"http://127.0.0.1:" + port + "/id/" + stream->id(), true},
      {"file:///music/track.flac", true},
      {"http://127.0.0.1:" + std::to_string(another.port()) + "/id/x", false},
      {"http://127.0.0.1:6379/", false},
      {"http://127.0.0.1:" + port + "0/id/x", false},
      {"http://127.0.0.1:" + port, false},
      {"http://localhost:" + port + "/id/x", false},
      {"tcp://127.0.0.1:" + port + "/", false},
      {"https://example.com/a.mp3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    // Comparing the number of loads before and after shows that a refused address never gets as
    // far as the platform.
    auto loads = platform->last->loads.size();
    auto f = player->setAudioSource(AudioSource::uri(c.uri));
    loop.runUntilIdle();
    if (c.allowed) {
      EXPECT_FALSE(f.hasError());
      ASSERT_EQ(platform->last->loads.size(), loads + 1);
      EXPECT_EQ(platform->last->loads.back().audioSource.uri, c.uri);
    } else {
      EXPECT_EQ(errorText(failureOf(f)), "The source address is not allowed.");
      EXPECT_EQ(platform->last->loads.size(), loads);
    }
    // A refusal leaves the native player active, so the next row needs no activation.
    EXPECT_TRUE(player->nativeActive());
  }
  another.stop();
}

// A source whose setup fails, as an asset that cannot be read does.
class UnreadableSource : public UriAudioSource {
 public:
  UnreadableSource() : UriAudioSource(Kind::progressive, "asset:///assets/missing.wav", std::nullopt) {}
  // Runs the AudioSource part of the setup first, then reports the failure through the returned
  // future instead of throwing.
  async::Future<void> setup(AudioPlayer& player) override {
    AudioSource::setup(player);
    return async::Future<void>::error(std::runtime_error("Unable to load asset: missing.wav"));
  }
};

TEST_F(AudioPlayerTest, AFailedFirstSourceLeavesThePlayerIdle) {
  struct Case { std::string name; std::shared_ptr<AudioSource> source; std::string error; };
  // Both rows carry a valid activation but fail for a reason in the source: one in its own setup,
  // the other at the address check.
  const std::vector<Case> cases = {
      {"setup fails", std::make_shared<UnreadableSource>(), "Unable to load asset: missing.wav"},
      {"address refused", AudioSource::uri("http://127.0.0.1:6379/"), "The source address is not allowed."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = AudioPlayer::create();
    std::vector<ProcessingState> states;
    auto sub = p->processingStateStream().listen([&](const ProcessingState& s) { states.push_back(s); });
    auto f = p->setAudioSourceWithWindowsActivation(c.source, activation("key" + std::to_string(++n)));
    loop.runUntilIdle();
    EXPECT_EQ(errorText(failureOf(f)), c.error);
    EXPECT_FALSE(p->nativeActive());
    EXPECT_EQ(p->playbackEvent().processingState, ProcessingState::idle);
    ASSERT_FALSE(states.empty());
    // The last published state must be idle. Were it still loading, the seek below would be
    // dropped, as SeekWhileLoadingIsDropped shows.
    EXPECT_EQ(states.back(), ProcessingState::idle);
    // No longer loading: a seek is taken again.
    auto s = p->seek(30s);
    loop.runUntilIdle();
    EXPECT_EQ(p->position(), Micros(30'000'000));
    p->dispose();
    loop.runUntilIdle();
  }
}

// A platform error arrives through the listener's error callback, not as an event, and its message
// is kept.
TEST_F(AudioPlayerTest, PlatformStreamErrorsReachThePlaybackEventStream) {
  activate();
  std::vector<std::string> errors;
  auto sub = player->playbackEventStream().listen([](const PlaybackEvent&) {},
                                                  [&](std::exception_ptr e) { errors.push_back(errorText(e)); });
  platform->last->emitError(std::make_exception_ptr(std::runtime_error("decoder said no")));
  loop.runUntilIdle();
  EXPECT_EQ(errors, std::vector<std::string>{"decoder said no"});
}

}  // namespace
}  // namespace yosk::quenza
