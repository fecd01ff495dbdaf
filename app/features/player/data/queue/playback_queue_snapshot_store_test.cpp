// The stored queue and playhead over the real preferences store: the exact
// documents other versions of the app read, the window of a long channel,
// what a damaged or misshapen document reads as, and the per-player keys.
#include "features/player/data/queue/playback_queue_snapshot_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/testing/settle.h"
#include "features/player/data/queue/pending_playhead_restore.h"
#include "features/player/data/queue/playback_resume_store.h"
#include "features/player/data/queue/testing/queue_prefs_fixture.h"
#include "features/player/domain/testing/player_tracks.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using widgets::CoverGradient;

// Playlist name and channel id are filled in because the stored document carries both, so a
// decoded track can be compared whole. The accented name also shows that such text is stored as it
// stands, not as an escape.
PlayerTrack track(const std::string& id, std::chrono::microseconds duration = 0us) {
  auto t = testing::trackWithId(id, duration);
  t.playlistName = "Morning Café";
  t.channelId = "ch-1";
  return t;
}

// Ids run from t0 to t(count-1), so an id tells the index of its track and lines up with what
// range() builds.
std::vector<PlayerTrack> numbered(int count) {
  std::vector<PlayerTrack> out;
  for (int i = 0; i < count; ++i) out.push_back(track("t" + std::to_string(i)));
  return out;
}

std::vector<std::string> idsOf(const std::vector<PlayerTrack>& tracks) {
  std::vector<std::string> out;
  for (const auto& t : tracks) out.push_back(t.id);
  return out;
}

// The end is exclusive: range(0, 3) gives t0, t1 and t2, and range(500, 501) gives t500 alone.
std::vector<std::string> range(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back("t" + std::to_string(i));
  return out;
}

// The window starts at the current track and goes on from the head of the list once the end is
// reached, so what plays next is kept and what is cut lies just before the current track.
TEST(PersistedQueueTest, LongChannelsKeepAWindowOf500FromTheCurrentTrackWrappingToTheStart) {
  struct Case {
    const char* name;
    int length;
    std::string current;
    std::vector<std::string> expected;
  };
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // With 1200 tracks and t1000 current, 200 remain up to t1199, so 300 more come from the start,
  // t0 to t299. With 501 and the last one current, t500 is followed by t0 to t498 and only t499 is
  // dropped. Up to 500 tracks the list is neither cut nor rotated, even when the last track is the
  // current one.
  const std::vector<Case> cases = {
      {"short channel, whole list", 3, "t2", range(0, 3)},
      {"exactly 500, whole list", 500, "t499", range(0, 500)},
      {"1200 from index 1000", 1200, "t1000", join(range(1000, 1200), range(0, 300))},
      {"501 from the last track", 501, "t500", join(range(500, 501), range(0, 499))},
      {"current not in the list starts at the first", 800, "gone", range(0, 500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto queue = PersistedQueue::windowed("ch-1", c.current, numbered(c.length));
    EXPECT_EQ(queue.channelId, "ch-1");
    EXPECT_EQ(idsOf(queue.tracks), c.expected);
  }
}

TEST(PersistedQueueTest, SnapshotContextIsAChannelContextNamedAfterItsFirstTrack) {
  PlaybackQueueSnapshot snapshot{"ch-1", {track("a"), track("b")}, "b", 12s};
  // The snapshot starts at "b", so giving that track another playlist name proves that the channel
  // name comes from the first track and not from the one that will play.
  snapshot.tracks[1].playlistName = "Other";
  const auto context = snapshot.toContext();
  EXPECT_EQ(context.channelId, "ch-1");
  EXPECT_EQ(context.channelName, "Morning Café");
  EXPECT_EQ(context.tracks, snapshot.tracks);
  EXPECT_EQ(context.description, "");
  EXPECT_EQ(context.artworkUrl, std::nullopt);
  EXPECT_FALSE(context.isStationContext);
}

// Each call to store() builds a new object over the preferences the fixture holds at that moment.
// Cases therefore share state only through those preferences, and a store made before reopen()
// still writes to the old ones.
class SnapshotStoreTest : public ::testing::Test, protected testing::QueuePrefsFixture {
 protected:
  std::shared_ptr<PlaybackQueueSnapshotStore> store(std::optional<std::string> ns = std::nullopt) {
    return std::make_shared<PlaybackQueueSnapshotStore>(ready(), deviceLogger(), std::move(ns));
  }
  std::optional<PlaybackQueueSnapshot> read(std::optional<std::string> ns = std::nullopt) {
    // The store made here is released at the end of this statement, before the loop settles the
    // future. A read must therefore carry what it needs instead of reaching back into its store.
    auto f = store(std::move(ns))->read();
    return async::testing::settle(loop, f);
  }
  // Saves and waits until the write is on disk.
  void settleAll(std::vector<async::Future<void>> saves) {
    // Time on this loop moves only by hand. One second has to cover any delay before a write lands
    // and any write that waits for another, or the completion check below fails.
    loop.advance(1s);
    for (auto& f : saves) {
      // A failed ASSERT leaves only this helper; the test that called it goes on.
      ASSERT_TRUE(f.isCompleted());
      f.get();
    }
  }
};

TEST_F(SnapshotStoreTest, DocumentsAreCompactWithTheirKeysInOrderAndRoundTripThroughTheFile) {
  auto first = track("t1", 183'456'789us);  // stored as 183456 ms
  first.cover = CoverGradient::spa;
  first.artworkUrl = "https://img.example/t1.jpg";
  auto second = track("t2");
  second.cover = CoverGradient::gym;
  second.live = true;  // not stored: a decoded track is never live
  auto s = store();
  // The playhead is cut down to whole milliseconds, not rounded: 17'999'999us is stored as 17999,
  // where rounding would give 18000.
  settleAll({s->saveQueue({"ch-1", {first, second}}), s->savePlayhead("t2", 17'999'999us)});

  // The text is compared as a whole, so key order, the lack of spaces, an explicit null for no
  // artwork and 0 for no duration are all part of the format. Changing any of them breaks this
  // check even if the document still decodes.
  EXPECT_EQ(raw("yosk.player.queue"),
            R"({"channelId":"ch-1","tracks":[)"
            R"({"id":"t1","title":"Title of t1","artist":"Artist of t1","playlistName":"Morning Café",)"
            R"("channelId":"ch-1","cover":"spa","durationMs":183456,"artworkUrl":"https://img.example/t1.jpg"},)"
            R"({"id":"t2","title":"Title of t2","artist":"Artist of t2","playlistName":"Morning Café",)"
            R"("channelId":"ch-1","cover":"gym","durationMs":0,"artworkUrl":null}]})");
  EXPECT_EQ(raw("yosk.player.playhead"), R"({"trackId":"t2","positionMs":17999})");

  // Reopening builds new preferences from the files, so the read below cannot be answered from
  // values still held in memory.
  reopen();
  const auto snapshot = read();
  ASSERT_TRUE(snapshot);
  // The expected tracks hold only what survives storage: the first loses its last 789us, the
  // second its live flag.
  auto expectedFirst = first.withDuration(183'456ms);
  auto expectedSecond = second;
  expectedSecond.live = false;
  EXPECT_EQ(*snapshot, (PlaybackQueueSnapshot{"ch-1", {expectedFirst, expectedSecond}, "t2", 17'999ms}));
  EXPECT_THAT(takeLog(), IsEmpty());
}

TEST_F(SnapshotStoreTest, MisshapenDocumentsReadAsAbsentOrStartAtTheFirstTrackWithoutAWarning) {
  const std::string good =
      R"({"id":"t1","title":"T","artist":"A","playlistName":"P","channelId":"ch-1","cover":"dine","durationMs":5000,"artworkUrl":null})";
  const std::string goodQueue = R"({"channelId":"ch-1","tracks":[)" + good + "]}";
  struct Case {
    const char* name;
    std::optional<std::string> queue;
    std::optional<std::string> playhead;
    std::optional<std::pair<std::string, std::chrono::microseconds>> start;  // none: no snapshot
  };
  // Damage to the queue and damage to the playhead end differently. A wrong queue gives no
  // snapshot at all, and a single bad track is enough to reject the whole list. A wrong playhead
  // costs only the position: the queue is kept and starts at t1 from zero.
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, std::nullopt, std::nullopt},
      {"queue is not an object", "[1,2]", std::nullopt, std::nullopt},
      {"channel id is not text", R"({"channelId":7,"tracks":[)" + good + "]}", std::nullopt, std::nullopt},
      {"tracks is not an array", R"({"channelId":"ch-1","tracks":{}})", std::nullopt, std::nullopt},
      {"no tracks", R"({"channelId":"ch-1","tracks":[]})", std::nullopt, std::nullopt},
      {"one track lacks its title",
       R"({"channelId":"ch-1","tracks":[)" + good + R"(,{"id":"t2","artist":"A","playlistName":"P"}]})", std::nullopt,
       std::nullopt},
      {"one track has an empty id",
       R"({"channelId":"ch-1","tracks":[)" + good + R"(,{"id":"","title":"T","artist":"A","playlistName":"P"}]})",
       std::nullopt, std::nullopt},
      {"no playhead", goodQueue, std::nullopt, std::pair{std::string("t1"), 0us}},
      {"playhead names a track not in the queue", goodQueue, R"({"trackId":"t9","positionMs":4000})",
       std::pair{std::string("t1"), 0us}},
      {"negative position", goodQueue, R"({"trackId":"t1","positionMs":-1})", std::pair{std::string("t1"), 0us}},
      {"fractional position", goodQueue, R"({"trackId":"t1","positionMs":4000.5})", std::pair{std::string("t1"), 0us}},
      {"position as text", goodQueue, R"({"trackId":"t1","positionMs":"4000"})", std::pair{std::string("t1"), 0us}},
      {"playhead is not an object", goodQueue, R"("t1")", std::pair{std::string("t1"), 0us}},
      {"good playhead", goodQueue, R"({"trackId":"t1","positionMs":4000})", std::pair{std::string("t1"), 4000ms}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases run over the same preferences, so without this a case that stores no playhead
    // would pick up the one left by the case before it.
    settleAll({store()->clear()});
    // setRaw writes the text directly, past the store's encoder, which is how documents the store
    // would not produce get in.
    if (c.queue) setRaw("yosk.player.queue", *c.queue);
    if (c.playhead) setRaw("yosk.player.playhead", *c.playhead);
    const auto snapshot = read();
    if (!c.start) {
      EXPECT_EQ(snapshot, std::nullopt);
    } else {
      ASSERT_TRUE(snapshot);
      EXPECT_EQ(snapshot->startTrackId, c.start->first);
      EXPECT_EQ(snapshot->startPosition, c.start->second);
    }
    // Valid JSON of the wrong shape is treated as nothing stored, so it stays out of the log; only
    // text that does not parse earns a warning.
    EXPECT_THAT(takeLog(), IsEmpty());
  }
}

TEST_F(SnapshotStoreTest, TrackFieldsThatAreMissingOrUnknownTakeTheirDefaults) {
  // Track "a" has the four required texts, but its channel id is missing and the rest is unusable:
  // an unknown cover name, a fractional duration and a number for the artwork. Each falls back by
  // itself and the track is kept. Track "b" shows the same fields read when they are well formed.
  setRaw(
      "yosk.player.queue",
      R"({"channelId":"ch-1","tracks":[)"
      R"({"id":"a","title":"T","artist":"A","playlistName":"P","cover":"beach","durationMs":1.5,"artworkUrl":7},)"
      R"({"id":"b","title":"T","artist":"A","playlistName":"P","channelId":"ch-2","cover":"pool","durationMs":2500,"artworkUrl":"u"}]})");
  const auto snapshot = read();
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->tracks.size(), 2u);
  const auto& a = snapshot->tracks[0];
  // A missing channel id stays empty; it is not filled in from the queue's own "ch-1".
  EXPECT_EQ(a.channelId, "");
  EXPECT_EQ(a.cover, CoverGradient::night);
  EXPECT_EQ(a.duration, 0us);
  EXPECT_EQ(a.artworkUrl, std::nullopt);
  const auto& b = snapshot->tracks[1];
  EXPECT_EQ(b.channelId, "ch-2");
  EXPECT_EQ(b.cover, CoverGradient::pool);
  EXPECT_EQ(b.duration, 2500ms);
  EXPECT_EQ(b.artworkUrl, "u");
  EXPECT_FALSE(b.live);
}

TEST_F(SnapshotStoreTest, TextThatIsNotJsonInEitherKeyFailsTheReadWithAWarning) {
  const std::string goodQueue =
      R"({"channelId":"ch-1","tracks":[{"id":"t1","title":"T","artist":"A","playlistName":"P"}]})";
  struct Case {
    const char* name;
    std::string queue;
    std::optional<std::string> playhead;
  };
  // The second case has a good queue, yet a playhead that does not parse fails the whole read.
  // That is stricter than for a playhead that parses but has the wrong shape, which only moves the
  // start to the first track.
  const std::vector<Case> cases = {
      {"queue cut short", R"({"channelId":"ch-1","tracks":[{"id")", std::nullopt},
      {"playhead cut short", goodQueue, R"({"trackId":"t1",)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settleAll({store()->clear()});
    setRaw("yosk.player.queue", c.queue);
    if (c.playhead) setRaw("yosk.player.playhead", *c.playhead);
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_THAT(takeLog(), ElementsAre("W player.queueSnapshot failed to read queue snapshot"));
    // Left as it is: the next save replaces it.
    EXPECT_EQ(raw("yosk.player.queue"), c.queue);
  }
}

TEST_F(SnapshotStoreTest, EveryKeyOfAPlayerCarriesItsNamespaceAfterADotEvenAnEmptyOne) {
  struct Case {
    std::optional<std::string> ns;
    std::string suffix;
  };
  // No namespace and an empty one are different players: the first uses the plain key, the second
  // the key with a bare dot at its end. Treating them alike would make the two share one queue.
  const std::vector<Case> cases = {{std::nullopt, ""}, {std::string("dev-1"), ".dev-1"}, {std::string(""), "."}};
  for (const auto& c : cases) {
    SCOPED_TRACE("suffix '" + c.suffix + "'");
    auto queue = store(c.ns);
    PlaybackResumeStore resume(ready(), deviceLogger(), c.ns);
    // Both stores of a player are run side by side, since their five keys must carry the same
    // suffix for one player's data to stay together.
    settleAll({queue->saveQueue({"ch-1", {track("t1")}}), queue->savePlayhead("t1", 6s), resume.save({"ch-1", "t1"}),
               resume.saveIntent(PlaybackIntent::playing)});
    // takeChanged() also empties the list, so the check after the clears sees the removals alone.
    // The order matters in both: queue before playhead, and channel before track before intent.
    EXPECT_THAT(takeChanged(),
                ElementsAre("set yosk.player.queue" + c.suffix, "set yosk.player.playhead" + c.suffix,
                            "set yosk.player.lastChannelId" + c.suffix, "set yosk.player.lastTrackId" + c.suffix,
                            "set yosk.player.playIntent" + c.suffix));
    EXPECT_EQ(read(c.ns)->startPosition, 6s);
    settleAll({queue->clear(), resume.clear()});
    EXPECT_THAT(
        takeChanged(),
        ElementsAre("remove yosk.player.queue" + c.suffix, "remove yosk.player.playhead" + c.suffix,
                    "remove yosk.player.lastChannelId" + c.suffix, "remove yosk.player.lastTrackId" + c.suffix,
                    "remove yosk.player.playIntent" + c.suffix));
  }
  EXPECT_THAT(PlaybackQueueSnapshotStore::storageKeys("dev-1"),
              ElementsAre("yosk.player.queue.dev-1", "yosk.player.playhead.dev-1"));
  EXPECT_THAT(PlaybackQueueSnapshotStore::storageKeys(""), ElementsAre("yosk.player.queue.", "yosk.player.playhead."));
  // Nothing may remain once each player has cleared its keys; a key written under one suffix and
  // removed under another would show up here.
  EXPECT_THAT(durable->getAll(), IsEmpty());
}

TEST_F(SnapshotStoreTest, ResumePointsNeedBothIdsToBeSavedOrRead) {
  PlaybackResumeStore resume(ready(), deviceLogger(), std::string("dev-1"));
  // This hides the fixture's read(), which reads the queue snapshot, for the rest of the test.
  auto read = [&] {
    auto f = resume.read();
    return async::testing::settle(loop, f);
  };
  // Half a point is dropped before it reaches the preferences, so no key is touched and an earlier
  // complete point would stay in place.
  settleAll({resume.save({"ch-1", ""}), resume.save({"", "t1"})});
  EXPECT_THAT(takeChanged(), IsEmpty());
  EXPECT_EQ(read(), std::nullopt);

  settleAll({resume.save({"ch-1", "t1"})});
  reopen();
  PlaybackResumeStore reopened(ready(), deviceLogger(), std::string("dev-1"));
  auto again = reopened.read();
  EXPECT_EQ(async::testing::settle(loop, again), (ResumePoint{"ch-1", "t1"}));

  // Only the channel id is emptied while the track id is still stored, which shows that reading
  // checks both and does not rely on save() having refused such a point.
  setRaw("yosk.player.lastChannelId.dev-1", "");
  auto emptied = reopened.read();
  EXPECT_EQ(async::testing::settle(loop, emptied), std::nullopt);
  EXPECT_THAT(takeLog(), IsEmpty());
}

TEST_F(SnapshotStoreTest, ThePlayIntentSurvivesAReopenAndAnythingElseStoredReadsAsNone) {
  auto readBack = [&] {
    // Reopening replaces the preferences object, so the reader here, and the writer in each pass
    // of the loop below, must be built afresh to work on the current one.
    reopen();
    PlaybackResumeStore reopened(ready(), deviceLogger(), std::string("dev-1"));
    auto f = reopened.readIntent();
    return async::testing::settle(loop, f);
  };
  EXPECT_EQ(readBack(), std::nullopt);
  for (const auto intent : {PlaybackIntent::playing, PlaybackIntent::paused}) {
    PlaybackResumeStore writer(ready(), deviceLogger(), std::string("dev-1"));
    settleAll({writer.saveIntent(intent)});
    EXPECT_EQ(readBack(), intent);
  }
  EXPECT_EQ(raw("yosk.player.playIntent.dev-1"), "paused");
  // The stored word is matched exactly, so a difference in case alone makes it read as no intent.
  setRaw("yosk.player.playIntent.dev-1", "PLAYING");
  EXPECT_EQ(readBack(), std::nullopt);
  EXPECT_THAT(takeLog(), IsEmpty());

  // The future has already failed, so each operation waiting on it takes its error path.
  const auto broken = async::Future<std::shared_ptr<storage::SharedPreferences>>::error(
      std::runtime_error("store unavailable"));
  PlaybackResumeStore unavailable(broken, deviceLogger(), std::string("dev-1"));
  auto reading = unavailable.readIntent();
  settleAll({unavailable.saveIntent(PlaybackIntent::playing)});
  EXPECT_EQ(async::testing::settle(loop, reading), std::nullopt);
  EXPECT_THAT(takeLog(), ElementsAre("W player.resume failed to read play intent", "W player.resume failed to save play intent"));
}

TEST_F(SnapshotStoreTest, EveryOperationLogsItsOwnFailureAndCompletesNormally) {
  const auto broken = async::Future<std::shared_ptr<storage::SharedPreferences>>::error(
      std::runtime_error("store unavailable"));
  PlaybackQueueSnapshotStore queue(broken, deviceLogger(), std::string("dev-1"));
  PlaybackResumeStore resume(broken, deviceLogger(), std::string("dev-1"));
  // The reads are started before the writes, and the expected log lists their warnings first.
  // Moving these calls changes the order checked below.
  auto reading = queue.read();
  auto resumeReading = resume.read();
  settleAll({queue.saveQueue({"ch-1", {track("t1")}}), queue.savePlayhead("t1", 0us), queue.clear(),
             resume.save({"ch-1", "t1"}), resume.clear()});
  EXPECT_EQ(async::testing::settle(loop, reading), std::nullopt);
  EXPECT_EQ(async::testing::settle(loop, resumeReading), std::nullopt);
  EXPECT_THAT(
      takeLog(),
      ElementsAre("W player.queueSnapshot failed to read queue snapshot", "W player.resume failed to read resume point",
                  "W player.queueSnapshot failed to save queue", "W player.queueSnapshot failed to save playhead",
                  "W player.queueSnapshot failed to clear", "W player.resume failed to save resume point",
                  "W player.resume failed to clear resume point"));
}

TEST_F(SnapshotStoreTest, AQueueThatCannotBeEncodedIsLoggedAndLeavesTheStoredOne) {
  auto s = store();
  settleAll({s->saveQueue({"ch-1", {track("t1")}})});
  const auto before = raw("yosk.player.queue");
  auto bad = track("t2");
  // JSON text has to be UTF-8, so encoding fails and the stored document must stay exactly as it
  // was, not be emptied or half replaced.
  bad.title = "\xff\xfe";  // not UTF-8
  settleAll({s->saveQueue({"ch-1", {bad}})});
  EXPECT_THAT(takeLog(), ElementsAre("W player.queueSnapshot failed to save queue"));
  EXPECT_EQ(raw("yosk.player.queue"), before);
}

TEST_F(SnapshotStoreTest, TheRestoredPositionGoesToTheFirstLoadOfTheRestoredTrackOnly) {
  auto s = store();
  settleAll({s->saveQueue({"ch-1", {track("t1"), track("t2")}}), s->savePlayhead("t2", 42s)});
  reopen();
  const auto snapshot = read();
  ASSERT_TRUE(snapshot);

  struct Case {
    const char* name;
    std::vector<std::string> loads;
    std::vector<std::optional<std::chrono::microseconds>> restored;
  };
  // The first take() uses up the armed position whichever track it names. Loading t1 first gives
  // none and also drops the 42s, so a later load of t2 starts from the beginning.
  const std::vector<Case> cases = {
      {"first load is the restored track", {"t2", "t2"}, {42s, std::nullopt}},
      {"first load is another track", {"t1", "t2"}, {std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PendingPlayheadRestore pending;
    pending.arm(snapshot->startTrackId, snapshot->startPosition);
    std::vector<std::optional<std::chrono::microseconds>> restored;
    for (const auto& id : c.loads) restored.push_back(pending.take(id));
    EXPECT_EQ(restored, c.restored);
  }
  PendingPlayheadRestore pending;
  pending.arm("t2", 42s);
  // Arming again replaces what was armed before; if the 42s were kept, t2 would jump there
  // although the newer start asked for zero.
  pending.arm("t2", 0us);  // a start at zero has nothing to restore
  EXPECT_EQ(pending.take("t2"), std::nullopt);
}

}  // namespace
}  // namespace yosk::player
