// The downloads screen's port over a real cache and the player's downloads
// controller with a fake downloader: the entries and statuses as the
// controller keeps them, each failure kind as the screen shows it, the
// cache's used and limit bytes, and the actions reaching the controller and
// the playback launcher.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/network/http/transport_errors.h"
#include "features/downloads/presentation/binding/bound_downloads_actions.h"
#include "features/downloads/presentation/binding/bound_downloads_screen_source.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/downloads/downloads_playback_launcher.h"
#include "features/player/data/downloads/testing/downloads_fixture.h"
#include "features/player/presentation/screens/testing/holding_local_action_runner.h"

namespace yosk::downloads {
namespace {

namespace pd = player::downloads;
using ::testing::ElementsAre;
using pd::testing::downloadTrack;

// Keeps the order of the entries, which the tests check along with the ids.
std::vector<std::string> idsOf(const DownloadsSnapshot& snapshot) {
  std::vector<std::string> ids;
  for (const auto& e : snapshot.entries) ids.push_back(e.track.id);
  return ids;
}

// Puts the screen's source and actions on the container that the downloads fixture builds, so that
// tests act on one side and look at the other.
class BoundDownloadsTest : public pd::testing::DownloadsFixture {
 protected:
  // Overrides have to be passed in here, since start takes them before the source and the actions
  // are made from the container. Running the loop at the end lets the cache load, so the limit is
  // known when a test begins.
  void bind(std::vector<di::Override> extra = {}) {
    start(std::move(extra));
    source = std::make_unique<BoundDownloadsScreenSource>(*container);
    actions = std::make_unique<BoundDownloadsActions>(*container);
    loop.runUntilIdle();
  }
  void TearDown() override {
    // Both hold a reference to the container and have to go before the fixture tears down what
    // they refer to.
    actions.reset();
    source.reset();
    DownloadsFixture::TearDown();
  }

  std::unique_ptr<BoundDownloadsScreenSource> source;
  std::unique_ptr<BoundDownloadsActions> actions;
};

TEST_F(BoundDownloadsTest, FollowsTheControllersEntriesStatusesAndTheCache) {
  bind();
  // Collects what the stream delivers; the test asks only that something arrived, as the number of
  // snapshots is not fixed.
  std::vector<DownloadsSnapshot> heard;
  auto sub = source->changes().listen([&](const DownloadsSnapshot& s) { heard.push_back(s); });
  EXPECT_TRUE(source->current().entries.empty());
  EXPECT_EQ(source->current().usedBytes, 0);
  // The limit is already the fixture's capacity although nothing is stored, which shows that the
  // cache was picked up during bind.
  EXPECT_EQ(source->current().limitBytes, capacity);

  ASSERT_EQ(settle(actions->downloadAll({downloadTrack("a"), downloadTrack("b"), downloadTrack("c")})), "none");
  EXPECT_THAT(idsOf(source->current()), ElementsAre("a", "b", "c"));
  // One download runs at a time here: a has started at progress 0 and b waits behind it.
  EXPECT_EQ(source->current().statusOf("a"), DownloadStatus::downloading(0));
  EXPECT_EQ(source->current().statusOf("b"), DownloadStatus::queued());
  EXPECT_FALSE(heard.empty());

  // The index counts the downloader's calls from 0, so this finishes a, and b starts in its place.
  downloader->succeed(0);
  loop.runUntilIdle();
  // The finished one first, then the jobs: b runs, c waits.
  EXPECT_THAT(idsOf(source->current()), ElementsAre("a", "b", "c"));
  EXPECT_EQ(source->current().entries.front().status, DownloadStatus::downloaded());
  EXPECT_EQ(source->current().entries.front().track.title, "Title a");
  EXPECT_EQ(source->current().statusOf("b"), DownloadStatus::downloading(0));
  // Used is what the cache holds, against its limit.
  EXPECT_GT(source->current().usedBytes, 0);
  EXPECT_EQ(source->current().usedBytes, manager->totalBytes());

  // Covers both ways out of the list: c leaves while still waiting and a after it has finished.
  // Only b, which is running, remains.
  ASSERT_EQ(settle(actions->cancel("c")), "none");
  ASSERT_EQ(settle(actions->deleteDownload("a")), "none");
  EXPECT_THAT(idsOf(source->current()), ElementsAre("b"));
  EXPECT_EQ(source->current().statusOf("a"), DownloadStatus::none());
  // Compared with the cache itself, so the figure has to follow the deletion too.
  EXPECT_EQ(source->current().usedBytes, manager->totalBytes());
}

// Each of the controller's failure kinds as the screen's, with the
// controller's message and actionable flag.
TEST_F(BoundDownloadsTest, AFailureReachesTheScreenAsItsKind) {
  // Nests the cause inside a download exception. The full-cache case arrives this way and the
  // other two arrive bare, so the kind has to be found at either depth. The parameter is generic
  // so that the cause keeps its own type when it is stored.
  const auto wrapped = [](auto cause) {
    return std::make_exception_ptr(player::cache::TrackDownloadException("download of t failed", std::make_exception_ptr(cause)));
  };
  struct Case {
    const char* name;
    std::exception_ptr error;
    DownloadFailureKind kind;
    bool actionable;
  };
  // The user can act on the first two failures, but not on an error of an unknown sort.
  const std::vector<Case> cases = {
      {"full cache", wrapped(player::cache::CacheStorageExhaustedException()), DownloadFailureKind::storageFull, true},
      {"offline", std::make_exception_ptr(network::SocketError("connection refused")),
       DownloadFailureKind::noConnection, true},
      {"other", std::make_exception_ptr(StateError("odd")), DownloadFailureKind::other, false},
  };
  bind();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string id = std::string("t") + std::to_string(i);
    ASSERT_EQ(settle(actions->download(downloadTrack(id))), "none");
    // The last call belongs to the track just requested: each earlier one has already failed, so
    // nothing is ahead of it in the queue.
    downloader->fail(downloader->calls.size() - 1, cases[i].error);
    loop.runUntilIdle();
    const auto status = source->current().statusOf(id);
    EXPECT_EQ(status.kind, DownloadStatus::Kind::failed) << cases[i].name;
    EXPECT_EQ(status.failure, cases[i].kind) << cases[i].name;
    EXPECT_EQ(status.actionable, cases[i].actionable) << cases[i].name;
    // Checked against the controller's own message instead of a fixed text, so rewording it does
    // not break this test.
    EXPECT_EQ(status.message, controller()->statusOf(id).message) << cases[i].name;
  }
  // Failed downloads stay on the screen, in the order they were requested.
  EXPECT_THAT(idsOf(source->current()), ElementsAre("t0", "t1", "t2"));

  ASSERT_EQ(settle(actions->retry("t2")), "none");
  // Nothing else is running, so the retried track goes straight to downloading and skips the
  // queued state.
  EXPECT_EQ(source->current().statusOf("t2"), DownloadStatus::downloading(0));
}

TEST_F(BoundDownloadsTest, AGroupIsDeletedByItsTracksAndPlayedThroughTheLauncher) {
  // Keeps each action until the test releases or fails it, which makes the time before playback
  // starts observable.
  auto runner = std::make_shared<player::testing::HoldingLocalActionRunner>();
  // The launcher's own test plays; here the runner only holds the play.
  bind({pd::downloadsPlaybackLauncherProvider.overrideWithValue(
      std::make_shared<pd::DownloadsPlaybackLauncher>(runner, nullptr))});
  // Tracks a and c share ch-1 while b is alone in ch-2. They download in the order given, so call
  // 0 is a and call 1 is b.
  actions->downloadAll({downloadTrack("a", "ch-1"), downloadTrack("b", "ch-2"), downloadTrack("c", "ch-1")});
  loop.runUntilIdle();
  downloader->succeed(0);
  loop.runUntilIdle();
  downloader->succeed(1);
  loop.runUntilIdle();
  // c still runs: deleting its group stops it too.
  ASSERT_EQ(source->current().statusOf("c"), DownloadStatus::downloading(0));

  // The finished a is found through the list and the running c through the pending tracks; both
  // give the key of ch-1, so b in ch-2 is untouched.
  ASSERT_EQ(settle(actions->deleteGroup({"a", "c"})), "none");
  EXPECT_THAT(idsOf(source->current()), ElementsAre("b"));
  EXPECT_EQ(source->current().statusOf("c"), DownloadStatus::none());

  // Describes the group that is left, in the form the screen passes it: channel id, name and
  // tracks.
  player::PlaybackContext context;
  context.channelId = "ch-2";
  context.channelName = "Lounge";
  context.tracks = {downloadTrack("b", "ch-2")};
  auto played = actions->playGroup(context);
  loop.runUntilIdle();
  ASSERT_EQ(runner->held(), 1u);
  // The action stays open for as long as the runner holds the play.
  EXPECT_FALSE(played.isCompleted());
  // An error from the runner has to come back through the launcher to the caller with its message
  // intact.
  runner->failNext(std::make_exception_ptr(StateError("the support session kept the player")));
  EXPECT_EQ(settle(played), "the support session kept the player");
}

}  // namespace
}  // namespace yosk::downloads
