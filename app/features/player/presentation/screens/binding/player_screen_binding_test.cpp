// The screens' port bound to a player's providers: the state follows the
// now-playing notifier, volume, play modes and output monitor; each control
// reaches its operation through the local action runner; the container's
// disposal ends the source and leaves later controls inert.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/async/testing/recorder.h"
#include "features/player/application/audio_output_monitor.h"
#include "features/player/application/testing/now_playing_rig.h"
#include "features/player/application/volume_controller.h"
#include "features/player/presentation/screens/binding/player_screen_binding_providers.h"
#include "features/player/presentation/screens/player_screen_actions.h"
#include "features/player/presentation/screens/testing/holding_local_action_runner.h"

namespace yosk::player {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;
using platform::AudioOutputStatus;
using testing::idsOf;

// Counts every request to open the picker and answers true, unless `failure` is set, in which case
// the future completes with that error.
class PickerPlatform : public testing::FakeOutputPlatform {
 public:
  // The count goes up before `failure` is looked at, so a failed attempt is counted too. The
  // failure test relies on this to tell an error of the platform from a runner that never ran the
  // action.
  async::Future<bool> showPicker() override {
    ++pickers;
    if (failure) return async::Future<bool>::error(failure);
    return async::Future<bool>::value(true);
  }
  int pickers = 0;
  std::exception_ptr failure;
};

// Fixture that joins the rig's player to the screens' port and records what the port delivers. A
// test calls bind() itself, so that it can first add overrides or prepare its table of cases.
class PlayerScreenBindingTest : public testing::NowPlayingRig {
 protected:
  // The member initialisers have run by the time this body does, so `picker` already exists when
  // the rig's output is replaced with it.
  PlayerScreenBindingTest() { output = picker; }

  // Starts the player on a, b, c (a playing) and binds the screens' port.
  void bind() {
    // The player is started before the source is read and listened to, so `delivered` holds only
    // what happens after the start.
    startedWith({"a", "b", "c"});
    source = container->read(playerScreenSourceProvider);
    controls = container->read(playerControlsProvider);
    runner = container->read(localActionRunnerProvider);
    actions = std::make_unique<PlayerScreenActions>(*controls, *runner,
                                                    container->read(logging::deviceRuntimeLoggerProvider));
    // The third callback runs when the stream ends; it is the only thing that sets `ended`.
    changes = source->changes().listen([this](const PlayerScreenState& s) { delivered.push_back(s); }, {},
                                       [this] { ended = true; });
    // Drops the records of the start, so that takeLog() reports only what the test itself caused.
    sink->records.clear();
  }
  // Hands over the recorded states and leaves the list empty, so each call covers just the time
  // since the one before.
  std::vector<PlayerScreenState> takeDelivered() { return std::exchange(delivered, {}); }
  std::vector<std::string> takeLog() { return sink->takeSummaries(); }
  std::shared_ptr<VolumeController> volume() { return container->read(volumeControllerProvider.notifier()); }
  std::shared_ptr<PlaybackOptionsController> options() {
    return container->read(playerPlaybackOptionsProvider.notifier());
  }
  std::shared_ptr<AudioOutputMonitor> monitor() { return container->read(audioOutputMonitorProvider.notifier()); }

  async::testing::UncaughtTrap uncaught;
  std::shared_ptr<PickerPlatform> picker = std::make_shared<PickerPlatform>();
  // Members are destroyed in reverse order: the subscription and `actions` go before the controls,
  // the runner and the source they were made from.
  std::shared_ptr<PlayerScreenSource> source;
  std::shared_ptr<PlayerControls> controls;
  std::shared_ptr<LocalActionRunner> runner;
  std::unique_ptr<PlayerScreenActions> actions;
  async::Subscription changes;
  std::vector<PlayerScreenState> delivered;
  bool ended = false;
};

// Reads the state without any delivery: current() must be complete as soon as the port is bound.
TEST_F(PlayerScreenBindingTest, TheFirstStateIsThePlayersState) {
  bind();
  const auto s = source->current();
  ASSERT_TRUE(s.track);
  EXPECT_EQ(s.track->id, "a");
  EXPECT_EQ(idsOf(s.queue), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(s.currentIndex, 0u);
  EXPECT_EQ(s.intent, PlaybackIntent::playing);
  EXPECT_TRUE(s.audible);
  EXPECT_TRUE(s.settled);
  EXPECT_EQ(s.loopMode, VenueLoopMode::all);
  EXPECT_FALSE(s.shuffle);
  EXPECT_EQ(s.volume, (PlayerVolume{1.0, false}));
  EXPECT_EQ(s.outputStatus, AudioOutputStatus::available);
}

// One step of a sequence played on a single player. An empty `check` turns the step into a test
// for silence.
struct FollowCase {
  const char* name;
  std::function<void()> change;
  // Checks the state after the change; none: nothing may be delivered.
  std::function<void(const PlayerScreenState&)> check;
};

// The steps build on each other, so their order matters. For example, "mute" expects 0.4 because
// "a level" set 40 before it, and "the same level again" is a repeat only because it follows that
// step.
TEST_F(PlayerScreenBindingTest, TheStateFollowsEveryProviderAndUnchangedValuesDeliverNothing) {
  // The table can be built before bind() because the lambdas capture `this` and look up the
  // notifier, engine and controllers only when a step runs.
  const std::vector<FollowCase> cases = {
      {"a seek", [this] { notifier()->seek(42s); }, [](const auto& s) { EXPECT_EQ(s.position, 42s); }},
      {"the engine's duration", [this] { engine->emitDuration(200s); },
       [](const auto& s) { EXPECT_EQ(s.duration, std::optional<std::chrono::microseconds>(200s)); }},
      {"the same duration again", [this] { engine->emitDuration(200s); }, nullptr},
      {"a pause", [this] { notifier()->pause(); },
       [](const auto& s) { EXPECT_EQ(s.intent, PlaybackIntent::paused); }},
      {"a queue jump", [this] { notifier()->selectQueueIndex(2); },
       [](const auto& s) {
         // A failed ASSERT returns from this lambda only: it guards the dereference below, and the
         // loop still goes on to the next step.
         ASSERT_TRUE(s.track);
         EXPECT_EQ(s.track->id, "c");
         EXPECT_EQ(s.currentIndex, 2u);
       }},
      {"a level", [this] { async::detach(volume()->setLevel(40)); },
       [](const auto& s) { EXPECT_EQ(s.volume, (PlayerVolume{0.4, false})); }},
      {"the same level again", [this] { async::detach(volume()->setLevel(40)); }, nullptr},
      {"mute", [this] { async::detach(volume()->toggleMute()); },
       [](const auto& s) { EXPECT_EQ(s.volume, (PlayerVolume{0.4, true})); }},
      {"loop one", [this] { async::detach(options()->setLoopMode(VenueLoopMode::one)); },
       [](const auto& s) { EXPECT_EQ(s.loopMode, VenueLoopMode::one); }},
      {"the same loop mode again", [this] { async::detach(options()->setLoopMode(VenueLoopMode::one)); },
       nullptr},
      {"shuffle on", [this] { async::detach(notifier()->setShuffle(true)); },
       [](const auto& s) {
         // The shuffled order is not fixed here, so the check asks only that the current index
         // points at the track that is playing.
         EXPECT_TRUE(s.shuffle);
         ASSERT_TRUE(s.currentIndex);
         ASSERT_TRUE(s.track);
         EXPECT_EQ(s.queue.at(*s.currentIndex).id, s.track->id);
       }},
      {"the output goes",
       [this] {
         // The status is changed before check() is called, so that the check finds the new value.
         picker->status = AudioOutputStatus::unavailable;
         async::detach(monitor()->check());
       },
       [](const auto& s) { EXPECT_EQ(s.outputStatus, AudioOutputStatus::unavailable); }},
      {"the same output status again", [this] { async::detach(monitor()->check()); }, nullptr},
  };
  bind();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the change: it is what a silent step must still equal, and the start of the
    // chain of comparisons for the others.
    const auto before = source->current();
    c.change();
    loop.runUntilIdle();
    // This local hides the rig's `seen`, which the next test uses for the published now-playing
    // states.
    const auto seen = takeDelivered();
    if (!c.check) {
      EXPECT_THAT(seen, IsEmpty());
      EXPECT_EQ(source->current(), before);
      continue;
    }
    ASSERT_FALSE(seen.empty());
    // Every delivery is a change, and the last one is the current state.
    auto previous = before;
    // Neighbours are compared, not the whole list. From A, the deliveries B, C pass because A
    // differs from B and B from C; B, B would fail on the second.
    for (const auto& s : seen) {
      EXPECT_NE(s, previous);
      previous = s;
    }
    EXPECT_EQ(seen.back(), source->current());
    c.check(source->current());
  }
  // None of the changes may close the stream.
  EXPECT_FALSE(ended);
}

// The screens' state leaves out the error, so a now-playing change that touches nothing else must
// be swallowed on the way.
TEST_F(PlayerScreenBindingTest, ANowPlayingChangeTheScreensDoNotShowDeliversNothing) {
  bind();
  loop.advance(NowPlayingNotifier::kStallTimeout);  // the first stall reloads the track
  loop.runUntilIdle();
  ASSERT_TRUE(testing::holds<PlaybackStalled>(now().error));
  const auto firstStall = now().error;
  // Throws away what the first stall delivered; only the second stall is measured.
  takeDelivered();
  const auto before = source->current();
  // Counts what the notifier has published so far. The count must grow after the second stall,
  // otherwise an empty delivery would prove only that nothing happened.
  const auto published = seen.size();

  // Another stall of the same track: only the error is new.
  loop.advance(NowPlayingNotifier::kStallTimeout);
  loop.runUntilIdle();
  ASSERT_GT(seen.size(), published);
  EXPECT_NE(now().error, firstStall);
  EXPECT_THAT(takeDelivered(), IsEmpty());
  EXPECT_EQ(source->current(), before);
}

// Calls the derivation directly with each form of the async value, so no container or loop is
// needed.
TEST(DerivePlayerScreenStateTest, SettledOnlyForDataThatIsNotLoading) {
  NowPlaying now;
  now.track = testing::track("a");
  // A queue of one track with index 0, which is why the size expected below is 1 or 0.
  now.queue = {{*now.track}, 0};
  now.intent = PlaybackIntent::playing;
  const auto failure = std::make_exception_ptr(StateError("no channel"));
  // `shown` and `settled` are separate because a value can carry earlier data while it is loading
  // or failed: "refreshing" still shows the track but is not settled.
  struct Case {
    const char* name;
    NowPlayingAsyncValue value;
    bool shown;
    bool settled;
  };
  const std::vector<Case> cases = {
      {"loading", NowPlayingAsyncValue::loading(), false, false},
      {"data", NowPlayingAsyncValue::data(now), true, true},
      {"refreshing", NowPlayingAsyncValue::data(now).toLoading(), true, false},
      {"failed", NowPlayingAsyncValue::error(failure), false, false},
      {"failed again", NowPlayingAsyncValue::data(now).withError(failure), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // None of these values matches those of the started player in the first test (1.0 unmuted,
    // loop all, no shuffle, available), so a result that ignored its arguments would stand out.
    const auto s = derivePlayerScreenState(c.value, {0.3, true}, {VenueLoopMode::off, true},
                                           AudioOutputStatus::unsupported);
    EXPECT_EQ(s.track.has_value(), c.shown);
    EXPECT_EQ(s.queue.size(), c.shown ? 1u : 0u);
    // With no data to show, the intent falls back to paused.
    EXPECT_EQ(s.intent, c.shown ? PlaybackIntent::playing : PlaybackIntent::paused);
    EXPECT_EQ(s.settled, c.settled);
    // The rest never depends on the now-playing state.
    EXPECT_EQ(s.volume, (PlayerVolume{0.3, true}));
    EXPECT_EQ(s.loopMode, VenueLoopMode::off);
    EXPECT_TRUE(s.shuffle);
    EXPECT_EQ(s.outputStatus, AudioOutputStatus::unsupported);
  }
}

// One press and the effect it must have on the player, run in sequence like the steps of
// FollowCase.
struct ControlCase {
  const char* name;
  std::function<void()> press;
  std::function<void()> check;
};

// Each press starts from the result of the one before: next goes from a to b, previous back to a,
// and the jump to c. The loop cycle gives `one` because the player starts on `all`.
TEST_F(PlayerScreenBindingTest, EachControlReachesItsOperation) {
  const std::vector<ControlCase> cases = {
      {"next", [this] { actions->next(); }, [this] { EXPECT_EQ(currentId(), "b"); }},
      {"previous", [this] { actions->previous(); }, [this] { EXPECT_EQ(currentId(), "a"); }},
      {"queue jump", [this] { actions->selectQueueIndex(2); }, [this] { EXPECT_EQ(currentId(), "c"); }},
      {"seek", [this] { actions->seek(30s); },
       [this] {
         // The engine's record is emptied before each press, so this also proves that one press
         // makes exactly one seek.
         EXPECT_THAT(engine->takeCalls(), ElementsAre("seek 30s"));
         EXPECT_EQ(now().position, 30s);
       }},
      {"pause", [this] { actions->togglePlay(); },
       [this] { EXPECT_EQ(now().intent, PlaybackIntent::paused); }},
      {"play", [this] { actions->togglePlay(); },
       [this] { EXPECT_EQ(now().intent, PlaybackIntent::playing); }},
      {"loop cycle", [this] { actions->cycleLoopMode(); },
       [this] { EXPECT_EQ(container->read(playerPlaybackOptionsProvider).loopMode, VenueLoopMode::one); }},
      {"shuffle", [this] { actions->toggleShuffle(); },
       [this] { EXPECT_TRUE(container->read(playerPlaybackOptionsProvider).shuffleEnabled); }},
      {"mute", [this] { actions->toggleMute(); },
       [this] {
         // Muting shows in two places: the flag in the controller's state and a level of 0.0 at
         // the engine.
         EXPECT_TRUE(container->read(volumeControllerProvider).muted);
         EXPECT_EQ(engine->volumeLevel, 0.0);
       }},
      // A drag while muted unmutes: the engine follows the slider.
      {"volume drag", [this] { actions->setVolume(30); },
       [this] {
         // The slider's 30 percent becomes the level 0.3, and the muted flag left by the previous
         // step is gone.
         EXPECT_EQ(container->read(volumeControllerProvider), (PlayerVolume{0.3, false}));
         EXPECT_EQ(engine->volumeLevel, 0.3);
       }},
      {"volume commit", [this] { actions->commitVolume(55); },
       [this] {
         EXPECT_EQ(container->read(volumeControllerProvider), (PlayerVolume{0.55, false}));
         EXPECT_EQ(engine->volumeLevel, 0.55);
       }},
      {"output picker", [this] { actions->showOutputPicker({}); }, [this] { EXPECT_EQ(picker->pickers, 1); }},
      {"output check",
       [this] {
         picker->status = AudioOutputStatus::unavailable;
         actions->checkOutput();
       },
       [this] { EXPECT_EQ(source->current().outputStatus, AudioOutputStatus::unavailable); }},
  };
  bind();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Called for its side effect of clearing the record of engine calls.
    engine->takeCalls();
    c.press();
    loop.runUntilIdle();
    c.check();
  }
  // Time moves on before the log and the uncaught errors are read, so that a delayed write that
  // fails would still be noticed.
  loop.advance(1s);  // the settings' writes
  loop.runUntilIdle();
  EXPECT_THAT(takeLog(), IsEmpty());
  EXPECT_THAT(uncaught.errors, IsEmpty());
}

// Two sources of failure, the runner and the operation behind it, must end in the same warning and
// must not surface as uncaught errors.
TEST_F(PlayerScreenBindingTest, AFailingControlOrRunnerIsLoggedAsAPlayerWarning) {
  auto holding = std::make_shared<testing::HoldingLocalActionRunner>();
  // Added before bind(), which reads the runner; the cast gives the override the provider's own
  // value type.
  extraOverrides.push_back(localActionRunnerProvider.overrideWithValue(
      std::static_pointer_cast<LocalActionRunner>(holding)));
  bind();
  ASSERT_EQ(runner, holding);

  // The runner refuses: the player is not reached.
  actions->next();
  // The held action is failed instead of run, so the current track stays a.
  holding->failNext(std::make_exception_ptr(StateError("support session holds the player")));
  loop.runUntilIdle();
  EXPECT_EQ(currentId(), "a");
  EXPECT_THAT(takeLog(), ElementsAre("W player.ui local playback action failed"));

  // The platform fails the picker.
  picker->failure = std::make_exception_ptr(std::runtime_error("no sound settings"));
  bool answered = false;
  // The callback is for an answer, true or false. An error gives none, so `answered` has to stay
  // false.
  actions->showOutputPicker([&](bool) { answered = true; });
  // Lets the held action run this time, so the request gets as far as the platform, as the picker
  // count of 1 confirms.
  holding->runNext();
  loop.runUntilIdle();
  EXPECT_EQ(picker->pickers, 1);
  EXPECT_FALSE(answered);
  EXPECT_THAT(takeLog(), ElementsAre("W player.ui local playback action failed"));
  EXPECT_THAT(uncaught.errors, IsEmpty());
}

TEST_F(PlayerScreenBindingTest, AfterTheContainerIsDisposedTheSourceHasEndedAndControlsDoNothing) {
  bind();
  // Kept from before the disposal, to compare with what the source still returns afterwards.
  const auto last = source->current();
  container->dispose();
  // The end of the stream is checked once the loop has run, so a notice that arrives later than
  // dispose() itself is covered.
  loop.runUntilIdle();
  EXPECT_TRUE(ended);

  // Forgets the engine calls made up to and during the disposal; from here on there must be none.
  engine->takeCalls();
  std::vector<std::string> outcomes;
  // Calls the controls directly and not through `actions`, because the test needs the returned
  // futures.
  const std::vector<std::pair<const char*, std::function<async::Future<void>()>>> calls = {
      {"togglePlay", [&] { return controls->togglePlay(); }},
      {"next", [&] { return controls->next(); }},
      {"previous", [&] { return controls->previous(); }},
      {"seek", [&] { return controls->seek(10s); }},
      {"selectQueueIndex", [&] { return controls->selectQueueIndex(1); }},
      {"cycleLoopMode", [&] { return controls->cycleLoopMode(); }},
      {"toggleShuffle", [&] { return controls->toggleShuffle(); }},
      {"setVolume", [&] { return controls->setVolume(20); }},
      {"commitVolume", [&] { return controls->commitVolume(20); }},
      {"toggleMute", [&] { return controls->toggleMute(); }},
      {"checkOutput", [&] { return controls->checkOutput(); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    auto done = call();
    loop.runUntilIdle();
    // Doing nothing still means completing: a future left open would keep its caller waiting for
    // good.
    ASSERT_TRUE(done.isCompleted());
    EXPECT_FALSE(done.hasError());
  }
  // Kept out of the table because it returns a bool. The answer is false and the platform is not
  // asked.
  auto opened = controls->showOutputPicker();
  loop.runUntilIdle();
  ASSERT_TRUE(opened.isCompleted());
  EXPECT_FALSE(opened.get());
  EXPECT_EQ(picker->pickers, 0);
  EXPECT_THAT(engine->takeCalls(), IsEmpty());
  // Nothing was delivered since bind(), so the disposal closes the stream without a last state.
  EXPECT_THAT(delivered, IsEmpty());
  EXPECT_EQ(source->current(), last);
  EXPECT_THAT(takeLog(), IsEmpty());
  EXPECT_THAT(uncaught.errors, IsEmpty());
}

}  // namespace
}  // namespace yosk::player
