// What the recorder writes while a player plays, seen in the real
// preferences store: which keys each call changes, the playhead's 5-second
// rule, the learned durations, and how often the file itself is replaced.
#include "features/player/data/queue/playback_queue_recorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/testing/settle.h"
#include "core/di/di.h"
#include "features/player/data/queue/queue_providers.h"
#include "features/player/data/queue/testing/queue_prefs_fixture.h"
#include "features/player/domain/testing/player_tracks.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The default duration of zero is the state that a learned duration may fill in.
PlayerTrack track(const std::string& id, std::chrono::microseconds duration = 0us) {
  auto t = testing::trackWithId(id, duration);
  t.playlistName = "Lounge";
  t.channelId = "ch-1";
  return t;
}

// Runs a recorder over a real snapshot store in the namespace dev-1, so the expectations name
// actual preference keys. The fixture base supplies the event loop and the record of changed keys.
class RecorderTest : public ::testing::Test, protected testing::QueuePrefsFixture {
 protected:
  // Lets the saves land, then names the keys they changed.
  std::vector<std::string> landed() {
    // The recorder starts its saves without handing back their futures, so the loop has to run
    // before the changes can be seen. Each call then reports only what changed since the one
    // before.
    loop.advance(1s);
    return takeChanged();
  }
  std::optional<PlaybackQueueSnapshot> stored() {
    auto f = store->read();
    return async::testing::settle(loop, f);
  }
  std::vector<std::chrono::microseconds> storedDurations() {
    std::vector<std::chrono::microseconds> out;
    // Used without a check, so a test may call this only while a non-empty queue is stored.
    const auto snapshot = stored();
    for (const auto& t : snapshot->tracks) out.push_back(t.duration);
    return out;
  }

  std::shared_ptr<PlaybackQueueSnapshotStore> store = std::make_shared<PlaybackQueueSnapshotStore>(
      ready(), deviceLogger(), std::string("dev-1"));
  // Declared after store, because members are initialised in declaration order and the recorder
  // takes its copy of the pointer from it.
  PlaybackQueueRecorder recorder{store};
  // Only b comes with a duration; a and c are open to learned ones.
  const std::vector<PlayerTrack> tracks = {track("a"), track("b", 200s), track("c")};
};

TEST_F(RecorderTest, SelectionsRewriteThePlayheadAtZeroButTheQueueOnlyWhenItChanged) {
  recorder.recordSelection("ch-1", false, "a", tracks);
  EXPECT_THAT(landed(), ElementsAre("set yosk.player.queue.dev-1", "set yosk.player.playhead.dev-1"));
  // The selection saved position zero, so 30 s is well past the step and is written.
  recorder.recordPosition(30s);
  EXPECT_THAT(landed(), ElementsAre("set yosk.player.playhead.dev-1"));

  // Three tracks fit the window, so selecting b does not rotate the list. The queue compares equal
  // and only the playhead is written, back at zero.
  recorder.recordSelection("ch-1", false, "b", tracks);
  EXPECT_THAT(landed(), ElementsAre("set yosk.player.playhead.dev-1"));
  EXPECT_EQ(raw("yosk.player.playhead.dev-1"), R"({"trackId":"b","positionMs":0})");

  // The channel id is part of the comparison, so the same tracks under another channel count as a
  // changed queue.
  recorder.recordSelection("ch-2", false, "b", tracks);
  EXPECT_THAT(landed(), ElementsAre("set yosk.player.queue.dev-1", "set yosk.player.playhead.dev-1"));
  EXPECT_EQ(stored()->channelId, "ch-2");
}

TEST_F(RecorderTest, ThePlayheadIsRewrittenOnlyAfterMovesOfFiveSecondsEitherWay) {
  // Sets the last saved position to zero, from which the first step of 12 s is measured.
  recorder.recordSelection("ch-1", false, "a", tracks);
  (void)landed();
  struct Step {
    std::chrono::microseconds position;
    std::optional<std::int64_t> writtenMs;
  };
  // clang-format off
  const std::vector<Step> steps = {
      {12s, 12000},
      {16'900ms, std::nullopt},       // 4.9 s on
      {17s, 17000},                   // 5 s on
      {21'999'999us, std::nullopt},
      {40s, 40000},                   // a seek forward
      {35'000'001us, std::nullopt},   // a seek back by less than 5 s
      {35s, 35000},
      {30'000'500us, std::nullopt},
      {29'999'500us, 29999},          // whole milliseconds, truncated
  };
  // clang-format on
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.position.count()) + " us");
    const auto before = raw("yosk.player.playhead.dev-1");
    // The steps depend on their order, as each is compared with the last written position and not
    // with the step before it. After 35 s is written, 30.0005 s is 4.9995 s away and skipped,
    // while 29.9995 s is 5.0005 s away and written.
    recorder.recordPosition(step.position);
    const auto changed = landed();
    if (step.writtenMs) {
      EXPECT_THAT(changed, ElementsAre("set yosk.player.playhead.dev-1"));
      EXPECT_EQ(raw("yosk.player.playhead.dev-1"),
                R"({"trackId":"a","positionMs":)" + std::to_string(*step.writtenMs) + "}");
    } else {
      EXPECT_THAT(changed, IsEmpty());
      EXPECT_EQ(raw("yosk.player.playhead.dev-1"), before);
    }
  }
}

TEST_F(RecorderTest, AMinuteOfPositionTicksReplacesThePreferencesFileOncePerFiveSeconds) {
  recorder.recordSelection("ch-1", false, "a", tracks);
  loop.advance(1s);
  EXPECT_EQ(primaryReplacements, 1);  // the queue and the playhead in one write
  // Reset so that the write made by the selection is not counted among those of the ticks.
  primaryReplacements = 0;
  (void)takeChanged();
  // 300 ticks of 200 ms make 60 s. Every 25th tick lies exactly 5 s from the last saved position,
  // which gives 12 writes, the last of them at 60000 ms.
  for (int tick = 1; tick <= 300; ++tick) {  // 200 ms ticks
    loop.advance(200ms);
    recorder.recordPosition(tick * 200ms);
  }
  // The final tick has only started its save, so the loop runs on before the counts are read.
  loop.advance(1s);
  EXPECT_EQ(primaryReplacements, 12);
  EXPECT_EQ(takeChanged().size(), 12u);
  reopen();
  EXPECT_EQ(raw("yosk.player.playhead.dev-1"), R"({"trackId":"a","positionMs":60000})");
}

TEST_F(RecorderTest, LearnedDurationsFillInOnlyTracksStoredWithoutOne) {
  recorder.recordDuration("a", 100s);  // nothing recorded yet: ignored
  recorder.recordSelection("ch-1", false, "a", tracks);
  (void)landed();

  // The value is remembered, but only tracks with a duration of zero are filled in, so the queue
  // stays equal and nothing is written.
  recorder.recordDuration("b", 999s);  // b already has its duration
  recorder.recordDuration("c", 0s);    // not a duration
  EXPECT_THAT(landed(), IsEmpty());
  // The zero for a shows that the 100 s offered before the selection was dropped, not kept for
  // later.
  EXPECT_EQ(storedDurations(), (std::vector<std::chrono::microseconds>{0s, 200s, 0s}));

  recorder.recordDuration("c", 150s);
  EXPECT_THAT(landed(), ElementsAre("set yosk.player.queue.dev-1"));
  EXPECT_EQ(storedDurations(), (std::vector<std::chrono::microseconds>{0s, 200s, 150s}));
  // The recorder's last queue holds 150 s for c, so 151 s changes nothing in it, yet it replaces
  // the learned value that the next selection uses.
  recorder.recordDuration("c", 151s);  // c is stored with one now
  EXPECT_THAT(landed(), IsEmpty());

  // A later selection of the list as the channel gives it (c without a
  // duration) takes the latest duration learned for c.
  recorder.recordSelection("ch-1", false, "c", tracks);
  // The given list has c at zero, which is filled with 151 s. That differs from the stored 150 s,
  // so the queue is written along with the playhead.
  EXPECT_THAT(landed(), ElementsAre("set yosk.player.queue.dev-1", "set yosk.player.playhead.dev-1"));
  EXPECT_EQ(storedDurations(), (std::vector<std::chrono::microseconds>{0s, 200s, 151s}));
}

TEST_F(RecorderTest, StationsAndEmptyListsPauseRecordingUntilTheNextChannelSelection) {
  recorder.recordSelection("ch-1", false, "a", tracks);
  (void)landed();
  for (const bool station : {true, false}) {
    SCOPED_TRACE(station ? "station context" : "empty list");
    if (station) {
      recorder.recordSelection("block-1@3", true, "s1", {track("s1")});
    } else {
      recorder.recordSelection("ch-1", false, "a", {});
    }
    // Both calls would cause a write if the recorder were enabled: 50 s is past the step, and a is
    // stored without a duration.
    recorder.recordPosition(50s);
    recorder.recordDuration("a", 100s);
    EXPECT_THAT(landed(), IsEmpty());
    EXPECT_EQ(stored()->channelId, "ch-1");  // nothing forgotten
  }
  recorder.recordSelection("ch-1", false, "a", tracks);
  recorder.recordPosition(6s);
  // Pausing keeps the last queue, so the same list is not written again. It also shows that the
  // 100 s for a was not learned. The two playhead writes are the selection's zero and then 6 s.
  EXPECT_THAT(landed(), ElementsAre("set yosk.player.playhead.dev-1", "set yosk.player.playhead.dev-1"));
}

TEST_F(RecorderTest, ClearEmptiesTheKeysAndStopsRecordingYetASelectionRightAfterItIsKept) {
  recorder.recordDuration("a", 0s);
  recorder.recordSelection("ch-1", false, "a", tracks);
  (void)landed();
  // Teaches the recorder a duration for c, so that the end of the test can show that clear()
  // dropped it.
  recorder.recordDuration("c", 150s);
  (void)landed();
  auto cleared = recorder.clear();
  // Far enough to be written, were the recorder still enabled.
  recorder.recordPosition(30s);
  EXPECT_THAT(landed(), ElementsAre("remove yosk.player.queue.dev-1", "remove yosk.player.playhead.dev-1"));
  EXPECT_TRUE(cleared.isCompleted());
  EXPECT_EQ(stored(), std::nullopt);

  // The learned durations went too, and the changes reach the store in call order.
  auto again = recorder.clear();
  // Called while the removals are still pending. The same tracks are written again because clear()
  // also forgot the last queue.
  recorder.recordSelection("ch-1", false, "b", tracks);
  EXPECT_THAT(landed(), ElementsAre("remove yosk.player.queue.dev-1", "remove yosk.player.playhead.dev-1",
                                    "set yosk.player.queue.dev-1", "set yosk.player.playhead.dev-1"));
  const auto snapshot = stored();
  ASSERT_TRUE(snapshot);
  // Had the removals landed after the new saves, there would be no snapshot to read here.
  EXPECT_EQ(snapshot->startTrackId, "b");
  EXPECT_EQ(storedDurations(), (std::vector<std::chrono::microseconds>{0s, 200s, 0s}));
}

TEST_F(RecorderTest, APlayerRuntimeGetsStoresOverItsOwnNamespaceAndLogger) {
  // The container below is given no preferences of its own, so the process-wide platform store is
  // replaced for this test.
  storage::PreferencesStorePlatform::setInstance(noting);
  storage::SharedPreferences::resetInstance();
  {
    // Scoped so that the container is destroyed before the process-wide setup is put back.
    di::ProviderContainer player(
        {storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>("dev-7")),
         logging::deviceRuntimeLoggerProvider.overrideWithValue(deviceLogger())});
    player.read(playbackQueueRecorderProvider)->recordSelection("ch-1", false, "a", tracks);
    auto resumed = player.read(playbackResumeStoreProvider)->save({"ch-1", "a"});
    // All four keys end in the overridden namespace dev-7, and they appear in the order of the two
    // calls.
    EXPECT_THAT(landed(), ElementsAre("set yosk.player.queue.dev-7", "set yosk.player.playhead.dev-7",
                                      "set yosk.player.lastChannelId.dev-7", "set yosk.player.lastTrackId.dev-7"));
  }
  // This state outlives the test, so it is put back for whatever runs next in the process.
  storage::PreferencesStorePlatform::setInstance(nullptr);
  storage::SharedPreferences::resetInstance();
}

}  // namespace
}  // namespace yosk::player
