// The downloads controller over the real cache and vault and a fake
// downloader: the queue, progress, cancel, retry, delete, the failure texts,
// a restart, and records whose track left the cache.
#include "features/player/data/downloads/downloads_controller.h"

#include <cerrno>

#include "core/network/http/transport_errors.h"
#include "core/storage/file_system_error.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/downloads/testing/downloads_fixture.h"

namespace yosk::player::downloads {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::downloadTrack;
using State = TrackDownloadState;
using Event = testing::RecordingDownloadReporter::Event;

// Calls of the fake downloader stay open until a test ends them with succeed(i) or fail(i). The
// index i counts fetches in the order they were made, not tracks, so one unexpected fetch shifts
// each later index.
class DownloadsControllerTest : public testing::DownloadsFixture {};

TEST_F(DownloadsControllerTest, JobsRunOneAtATimeAndEndPinnedRecordedAndReported) {
  start();
  // "a" is given twice on purpose: the duplicate must not become a second job, which the fetch
  // list at the end of the test would show as another "a".
  controller()->downloadAll({downloadTrack("a"), downloadTrack("b"), downloadTrack("a")});
  loop.runUntilIdle();
  EXPECT_EQ(status("a"), TrackDownloadStatus::downloading(0));
  EXPECT_EQ(status("b"), TrackDownloadStatus::queued());
  ASSERT_THAT(downloader->fetchedIds(), ElementsAre("a")) << "one job at a time";
  EXPECT_EQ(downloader->calls[0]->purpose, cache::EncryptedFetchPurpose::explicitDownload);
  EXPECT_EQ(downloader->calls[0]->quality, AudioQuality::mp3320) << "the download quality";

  downloader->succeed(0);
  // Letting the loop run after the success both finishes "a" and starts "b", so the checks below
  // see one completed job and one running job.
  loop.runUntilIdle();
  EXPECT_EQ(status("a"), TrackDownloadStatus::downloaded());
  EXPECT_THAT(manager->pinnedTrackIdsOf("dev-1"), ElementsAre("a"));
  EXPECT_EQ(manager->protectedBytes(), 0) << "the job's protection is released";
  EXPECT_THAT(listed(), ElementsAre("a"));
  EXPECT_THAT(reporter->events, ElementsAre(Event{"a", true, 1000}));
  ASSERT_THAT(downloader->fetchedIds(), ElementsAre("a", "b"));
  // The file on disk is read, not the controller's memory, because the file is what a restart has
  // to go by. It holds one record: "b" is still running and is recorded only once complete.
  const auto stored = DownloadsRegistry::decode(cache::testing::readText(registryFile()));
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].track, downloadTrack("a"));
  EXPECT_EQ((*stored)[0].quality, AudioQuality::mp3320);
  EXPECT_EQ((*stored)[0].bytes, 1000);

  // Asked for while "b" is running, so a wrongly accepted job would sit in the queue and start as
  // a third fetch once call 1 succeeds.
  controller()->download(downloadTrack("a"));
  downloader->succeed(1);
  loop.runUntilIdle();
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("a", "b")) << "a downloaded track is not fetched again";
  EXPECT_THAT(listed(), ElementsAre("a", "b"));
}

TEST_F(DownloadsControllerTest, ProgressFollowsTheBytesTheDownloaderHasWritten) {
  start();
  controller()->download(downloadTrack("a"));  // 10 s at 320 kbit/s: about 400 000 bytes
  loop.runUntilIdle();
  // The fake writes no bytes, so the test writes the partial file itself, under a temporary name
  // that the manager gives out for this track.
  const auto partial = manager->uniqueTemporaryFileFor("a");
  cache::testing::writeText(partial, std::string(100'000, 'x'));
  loop.advance(DownloadsController::kProgressInterval);
  // 100 000 of the estimated 400 000 bytes give 0.25. The size is looked at on a timer, so the
  // status moves only after the interval has passed.
  EXPECT_EQ(status("a"), TrackDownloadStatus::downloading(0.25));
  // 500 000 bytes are more than the estimate and would give 1.25. The estimate comes from duration
  // and bit rate, so a real file can exceed it, and the value is capped at 0.99.
  cache::testing::writeText(partial, std::string(500'000, 'x'));
  loop.advance(DownloadsController::kProgressInterval);
  EXPECT_EQ(status("a"), TrackDownloadStatus::downloading(0.99)) << "never full before the end";
  storage::fileio::removeIfExists(partial);
  downloader->succeed(0);
  loop.runUntilIdle();
  EXPECT_EQ(status("a"), TrackDownloadStatus::downloaded());
}

TEST_F(DownloadsControllerTest, CancelStopsARunningOrQueuedJobAndLeavesNothingBehind) {
  start();
  controller()->downloadAll({downloadTrack("a"), downloadTrack("b"), downloadTrack("c")});
  loop.runUntilIdle();
  // "b" is cancelled first, while it still waits behind "a". When the cancel of "a" frees the
  // slot, the next job has to be "c", and "b" must never reach the downloader.
  controller()->cancel("b");
  controller()->cancel("a");
  loop.runUntilIdle();
  // The test never completes call 0. The cancellation token is how a running fetch learns that it
  // should stop, and the queue moves on to "c" without an answer from that call.
  EXPECT_TRUE(downloader->calls[0]->cancellation->isCancellationRequested());
  EXPECT_EQ(status("a"), TrackDownloadStatus::none());
  EXPECT_EQ(status("b"), TrackDownloadStatus::none());
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("a", "c"));
  EXPECT_THAT(logOf("downloads"), IsEmpty()) << "a cancel is no failure";

  controller()->cancel("c");
  loop.runUntilIdle();
  EXPECT_THAT(listed(), IsEmpty());
  EXPECT_THAT(manager->pinnedTrackIdsOf("dev-1"), IsEmpty());
  // A cancelled job has to give back its protection just as a successful one does; otherwise these
  // bytes would stay counted as protected.
  EXPECT_EQ(manager->protectedBytes(), 0);
  EXPECT_THAT(reporter->events, IsEmpty());
}

TEST_F(DownloadsControllerTest, EachCauseOfAFailureShowsItsText) {
  struct Case {
    std::string name;
    std::exception_ptr error;
    DownloadFailureKind kind;
  };
  // Puts the cause inside a TrackDownloadException, so the controller has to look through the
  // wrapper to choose a kind. The "service unavailable" and "bare" cases go in unwrapped, which
  // covers errors that arrive directly.
  const auto wrapped = [](auto cause) {
    return std::make_exception_ptr(cache::TrackDownloadException("download of t failed", std::make_exception_ptr(cause)));
  };
  // The exception type alone does not decide the kind. FileSystemError means full storage with
  // ENOSPC but not with EACCES, and ConnectError means no connection with unavailable but not with
  // notFound.
  const std::vector<Case> cases = {
      {"full cache", wrapped(cache::CacheStorageExhaustedException()), DownloadFailureKind::storageFull},
      {"full disk", wrapped(storage::FileSystemError("write", "/x", ENOSPC)), DownloadFailureKind::storageFull},
      {"socket", wrapped(network::SocketError("connection refused")), DownloadFailureKind::noConnection},
      {"time-out", wrapped(TimeoutError("the audio body stalled")), DownloadFailureKind::noConnection},
      {"service unavailable", std::make_exception_ptr(ConnectError(ConnectCode::unavailable, "down")),
       DownloadFailureKind::noConnection},
      {"not found", wrapped(ConnectError(ConnectCode::notFound, "no such track")), DownloadFailureKind::other},
      {"http 404", wrapped(cache::AudioHttpFailure(404)), DownloadFailureKind::other},
      {"other file error", wrapped(storage::FileSystemError("write", "/x", EACCES)), DownloadFailureKind::other},
      {"bare", std::make_exception_ptr(StateError("odd")), DownloadFailureKind::other},
  };
  start();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto id = "t" + std::to_string(i);
    controller()->download(downloadTrack(id));
    loop.runUntilIdle();
    // Case i is call i only because each case makes exactly one fetch. A failed job that started
    // again by itself would take the next index and break the cases after it.
    downloader->fail(i, cases[i].error);
    loop.runUntilIdle();
    EXPECT_EQ(status(id), TrackDownloadStatus::failed(cases[i].kind)) << cases[i].name;
  }
  EXPECT_EQ(TrackDownloadStatus::failed(DownloadFailureKind::storageFull).message,
            "Storage is full. Delete downloads or raise the storage limit.");
  EXPECT_TRUE(TrackDownloadStatus::failed(DownloadFailureKind::storageFull).actionable);
  EXPECT_EQ(TrackDownloadStatus::failed(DownloadFailureKind::noConnection).message,
            "No connection. The download is retried when the network is back.");
  EXPECT_TRUE(TrackDownloadStatus::failed(DownloadFailureKind::noConnection).actionable);
  EXPECT_EQ(TrackDownloadStatus::failed(DownloadFailureKind::other).message, "This track could not be downloaded.");
  EXPECT_FALSE(TrackDownloadStatus::failed(DownloadFailureKind::other).actionable);
  EXPECT_THAT(listed(), IsEmpty());
}

TEST_F(DownloadsControllerTest, ConnectionFailuresAreRetriedOnceEachTimeTheNetworkIsBackAndOthersOnRetry) {
  start();
  controller()->downloadAll({downloadTrack("net"), downloadTrack("bad")});
  loop.runUntilIdle();
  downloader->fail(0, std::make_exception_ptr(network::SocketError("offline")));
  loop.runUntilIdle();
  // This exception carries no cause, so the failure counts as "other" and has to wait for an
  // explicit retry.
  downloader->fail(1, std::make_exception_ptr(cache::TrackDownloadException("download of bad failed")));
  loop.runUntilIdle();

  controller()->notifyConnectivityRestored();
  loop.runUntilIdle();
  ASSERT_THAT(downloader->fetchedIds(), ElementsAre("net", "bad", "net")) << "only the connection failure";
  downloader->fail(2, std::make_exception_ptr(network::SocketError("still offline")));
  loop.runUntilIdle();
  // A minute passes without a new restoration, to show that no timer starts the failed job again.
  loop.advance(1min);
  EXPECT_EQ(downloader->calls.size(), 3u) << "once per restoration, no retry loop";
  EXPECT_EQ(status("net").failure, DownloadFailureKind::noConnection);

  controller()->notifyConnectivityRestored();
  loop.runUntilIdle();
  ASSERT_EQ(downloader->calls.size(), 4u);
  downloader->succeed(3);
  // "net" has only just succeeded as call 3, so the retried "bad" follows it as call 4. The retry
  // of an id that never failed must add nothing to the fetch list.
  controller()->retry("bad");
  controller()->retry("never-failed");
  loop.runUntilIdle();
  ASSERT_THAT(downloader->fetchedIds(), ElementsAre("net", "bad", "net", "net", "bad"));
  downloader->succeed(4);
  loop.runUntilIdle();
  EXPECT_THAT(listed(), ElementsAre("net", "bad"));
}

TEST_F(DownloadsControllerTest, JobsWaitWhileAdmissionIsClosed) {
  start();
  downloader->closeAdmission();
  controller()->download(downloadTrack("a"));
  // Closed admission is not a failure: after ten seconds the job is still queued and the
  // downloader has not been asked once.
  loop.advance(10s);
  EXPECT_THAT(downloader->fetchedIds(), IsEmpty());
  EXPECT_EQ(status("a"), TrackDownloadStatus::queued());
  downloader->reopenAdmission();
  // One poll interval after reopening is enough for the waiting job to start, with no call to the
  // controller.
  loop.advance(DownloadsController::kAdmissionPollInterval);
  ASSERT_THAT(downloader->fetchedIds(), ElementsAre("a"));

  // Closed while it ran: the refusal puts it back at the head of the queue.
  controller()->download(downloadTrack("b"));
  // Admission closes before the error is delivered, so the controller meets the failure with the
  // downloader closed and queues "a" again instead of marking it failed.
  downloader->closeAdmission();
  downloader->fail(0, std::make_exception_ptr(cache::TrackDownloadException("track downloads are closed for maintenance")));
  loop.advance(5s);
  EXPECT_EQ(status("a"), TrackDownloadStatus::queued());
  EXPECT_EQ(downloader->calls.size(), 1u);
  downloader->reopenAdmission();
  loop.advance(DownloadsController::kAdmissionPollInterval);
  // A second "a" and no "b" proves the place in the queue: the interrupted job goes ahead of the
  // one that was already waiting.
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("a", "a"));
}

TEST_F(DownloadsControllerTest, DeleteDropsTheRecordAndPinAndRemovesWhatNoOneElseHolds) {
  start();
  // The tracks fall into three groups: the default channel "ch-1", channel "ch-2", and "loose",
  // which has no channel id and is therefore grouped by the name "Mix".
  controller()->downloadAll({downloadTrack("a"), downloadTrack("shared"), downloadTrack("read"),
                             downloadTrack("b", "ch-2"), downloadTrack("loose", "", "Mix")});
  // Jobs run one at a time, so call i exists only after the loop has dealt with the success of
  // call i - 1. That is why the loop runs before each succeed().
  for (std::size_t i = 0; i < 5; ++i) {
    loop.runUntilIdle();
    downloader->succeed(i);
  }
  loop.runUntilIdle();
  ASSERT_THAT(listed(), ElementsAre("a", "shared", "read", "b", "loose"));
  // A second player pins the same file. Deleting the download for "dev-1" may then drop only its
  // own pin, and the file has to stay.
  ASSERT_EQ(settle(manager->pin("dev-2", "shared")), "none");
  reporter->events.clear();

  ASSERT_EQ(settle(controller()->deleteDownload("a")), "none");
  EXPECT_FALSE(manager->has("a"));
  EXPECT_EQ(status("a"), TrackDownloadStatus::none());
  EXPECT_THAT(reporter->events, ElementsAre(Event{"a", false, 1000}));

  ASSERT_EQ(settle(controller()->deleteDownload("shared")), "none");
  EXPECT_TRUE(manager->has("shared")) << "another player keeps it";
  EXPECT_THAT(manager->pinnedTrackIdsOf("dev-2"), ElementsAre("shared"));

  // A track being read stays until nothing reads any track.
  auto reading = manager->protect("read");
  loop.runUntilIdle();
  ASSERT_EQ(settle(controller()->deleteDownload("read")), "none");
  EXPECT_TRUE(manager->has("read"));
  ASSERT_EQ(settle(reading.get()->dispose()), "none");
  // Promoting an unrelated track is simply a change of the cache. Releasing the protection does
  // not have to remove "read" by itself; this later change must do it at the latest.
  ASSERT_EQ(promote("other", 1), "none");
  EXPECT_FALSE(manager->has("read")) << "removed at the next change of the cache";

  ASSERT_EQ(settle(controller()->deleteGroup({"", "Mix"})), "none");
  EXPECT_THAT(listed(), ElementsAre("b"));
  EXPECT_THAT(manager->pinnedTrackIdsOf("dev-1"), ElementsAre("b"));
  EXPECT_FALSE(manager->has("loose"));
  // "shared" and "read" are reported as removed although their files outlived the delete. The
  // event follows this player's download, not the file.
  EXPECT_THAT(reporter->events, ElementsAre(Event{"a", false, 1000}, Event{"shared", false, 1000},
                                            Event{"read", false, 1000}, Event{"loose", false, 1000}));
  EXPECT_EQ(DownloadsRegistry::decode(cache::testing::readText(registryFile()))->size(), 1u);
}

TEST_F(DownloadsControllerTest, DeleteGroupAlsoStopsTheGroupsJobs) {
  start();
  controller()->downloadAll({downloadTrack("a"), downloadTrack("b"), downloadTrack("c", "ch-2")});
  loop.runUntilIdle();
  downloader->succeed(0);
  loop.runUntilIdle();
  // The group holds "a", which is complete, and "b", which is running, so one call has to delete a
  // record and cancel a job. "c" belongs to "ch-2" and must still start.
  ASSERT_EQ(settle(controller()->deleteGroup({"ch-1", ""})), "none");
  EXPECT_TRUE(downloader->calls[1]->cancellation->isCancellationRequested());
  EXPECT_EQ(status("b"), TrackDownloadStatus::none());
  EXPECT_THAT(listed(), IsEmpty());
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("a", "b", "c"));
}

TEST_F(DownloadsControllerTest, ADownloadSurvivesARestart) {
  start();
  controller()->download(downloadTrack("a"));
  loop.runUntilIdle();
  downloader->succeed(0);
  loop.runUntilIdle();

  restartPlayer();
  EXPECT_THAT(listed(), ElementsAre("a"));
  EXPECT_EQ(status("a"), TrackDownloadStatus::downloaded());
  EXPECT_THAT(manager->pinnedTrackIdsOf("dev-1"), ElementsAre("a"));
  // The call list starts empty after the restart, so an empty list means that the recorded
  // download was found in the cache and not fetched again.
  EXPECT_THAT(downloader->calls, IsEmpty());
}

TEST_F(DownloadsControllerTest, ADownloadWhoseTrackLeftTheCacheIsFetchedAgain) {
  start();
  controller()->downloadAll({downloadTrack("a"), downloadTrack("b")});
  loop.runUntilIdle();
  downloader->succeed(0);
  loop.runUntilIdle();
  downloader->succeed(1);
  loop.runUntilIdle();

  // The engine removes a file it could not decrypt.
  ASSERT_EQ(settle(manager->remove("a")), "none");
  // Nobody told the controller about the removal. It has to notice the change of the cache, take
  // "a" off the list and queue it again on its own.
  EXPECT_THAT(listed(), ElementsAre("b"));
  EXPECT_EQ(status("a").state, State::downloading);
  ASSERT_THAT(downloader->fetchedIds(), ElementsAre("a", "b", "a"));
  downloader->succeed(2);
  loop.runUntilIdle();
  EXPECT_THAT(listed(), ElementsAre("a", "b")) << "in download order";
  // The pins have another order than the list: "a" lost its pin with its file and was pinned again
  // after "b", while its record kept its first place.
  EXPECT_THAT(manager->pinnedTrackIdsOf("dev-1"), ElementsAre("b", "a"));

  // A file lost while the player was not running.
  stop();
  // The file goes while nothing is running, so no change of the cache can announce it. The loss
  // has to be found by comparing the records with the cache at the next start.
  storage::fileio::removeIfExists(manager->fileFor("b"));
  restartPlayer();
  EXPECT_THAT(listed(), ElementsAre("a"));
  ASSERT_THAT(downloader->fetchedIds(), ElementsAre("b"));
  // Giving the lost download up drops it.
  reporter->events.clear();
  controller()->cancel("b");
  loop.runUntilIdle();
  EXPECT_EQ(status("b"), TrackDownloadStatus::none());
  EXPECT_EQ(DownloadsRegistry::decode(cache::testing::readText(registryFile()))->size(), 1u);
  // The new fetch of "b" never finished, so the 1000 bytes in the event are those of the old
  // record.
  EXPECT_THAT(reporter->events, ElementsAre(Event{"b", false, 1000}));
}

TEST_F(DownloadsControllerTest, AFailedReportIsLoggedAndTheDownloadStands) {
  reporter->fail = true;
  start();
  controller()->download(downloadTrack("a"));
  loop.runUntilIdle();
  downloader->succeed(0);
  loop.runUntilIdle();
  EXPECT_THAT(listed(), ElementsAre("a"));
  EXPECT_THAT(logOf("downloads"), ElementsAre("W download event was not reported"));
}

TEST_F(DownloadsControllerTest, WithoutADownloaderEveryJobFailsAndTheListStillLoads) {
  // Set before start(), so the controller meets the error when it first needs a downloader. The
  // job must end as failed rather than stay queued, and the list must still load.
  downloaderError = std::make_exception_ptr(StateError("no downloader"));
  start();
  controller()->download(downloadTrack("a"));
  loop.runUntilIdle();
  EXPECT_EQ(status("a"), TrackDownloadStatus::failed(DownloadFailureKind::other));
  EXPECT_THAT(listed(), IsEmpty());
  EXPECT_THAT(logOf("downloads"), ElementsAre("W the track downloader is not available"));
}

TEST_F(DownloadsControllerTest, AfterAnAudioClearEveryDownloadIsForgottenAndNothingIsFetchedAgain) {
  start();
  controller()->downloadAll({downloadTrack("a"), downloadTrack("b"), downloadTrack("c")});
  for (std::size_t i = 0; i < 2; ++i) {
    loop.runUntilIdle();
    downloader->succeed(i);
  }
  loop.runUntilIdle();
  ASSERT_EQ(status("c").state, State::downloading);
  reporter->events.clear();

  // The clear closes admission, empties the cache, then forgets the records.
  downloader->closeAdmission();
  // Admission has to be closed by now. As long as records exist, a track that leaves the cache is
  // fetched again, so an open downloader could refill the cache during the clear.
  ASSERT_EQ(settle(manager->clearAll()), "none");
  auto forgetting = controller()->forgetAllDownloads();
  ASSERT_EQ(settle(forgetting), "none");
  std::vector<std::pair<std::string, std::int64_t>> removed;
  // The forgotten records are handed back with their sizes, so the caller can report them. "c" is
  // not among them because it never completed.
  for (const auto& d : forgetting.get()) removed.emplace_back(d.track.id, d.bytes);
  EXPECT_THAT(removed, ElementsAre(std::pair<std::string, std::int64_t>{"a", 1000},
                                   std::pair<std::string, std::int64_t>{"b", 1000}));
  downloader->reopenAdmission();
  // A minute is far more than the controller needs to see the open admission, so an interrupted or
  // lost job left in the queue would show up as a fourth fetch.
  loop.advance(1min);
  EXPECT_THAT(listed(), IsEmpty());
  for (const char* id : {"a", "b", "c"}) EXPECT_EQ(status(id), TrackDownloadStatus::none()) << id;
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("a", "b", "c"));
  EXPECT_THAT(reporter->events, IsEmpty()) << "the clear reports them";
  EXPECT_THAT(*DownloadsRegistry::decode(cache::testing::readText(registryFile())), IsEmpty());
}

TEST_F(DownloadsControllerTest, ReadingAStatusAloneStartsTheController) {
  start();
  controller()->download(downloadTrack("a"));
  loop.runUntilIdle();
  downloader->succeed(0);
  loop.runUntilIdle();
  stop();
  restart();
  // This container overrides only the storage namespace and the cache, and nothing here reads the
  // controller directly. The status must come from the stored record, with the controller started
  // by the status provider.
  container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
      storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>("dev-1")),
      cache::trackCacheManagerProvider.overrideWith(
          [this](di::Ref) { return async::Future<std::shared_ptr<cache::TrackCacheManager>>::value(manager); })});
  // The subscription is kept in a variable because the status provider is disposed of once nothing
  // watches it, and the controller needs the loop to run before the status is known.
  auto watching = container->listen(trackDownloadStatusProvider("a"), [](const auto&, const auto&) {});
  loop.runUntilIdle();
  EXPECT_EQ(status("a"), TrackDownloadStatus::downloaded());
}

}  // namespace
}  // namespace yosk::player::downloads
