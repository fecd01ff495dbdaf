// A child process commits manifest generations in a loop and is killed with
// SIGKILL at random moments; every time, the area must load as a whole
// generation (the last reported one, or the one in flight), never as damage.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/testing/crash_child.h"
#include "core/storage/testing/temp_dir.h"
#include "features/playback_host/storage/host_manifest_store.h"
#include "features/playback_host/storage/testing/host_area_fixtures.h"

namespace yosk::playback_host {
namespace {

using async::testing::settle;

TEST(HostManifestCrashTest, KilledCommitsAlwaysLeaveAWholeGeneration) {
  // All rounds share this folder, so each child builds on whatever its predecessor left, including
  // the remains of an interrupted write.
  storage::testing::TempDir dir;
  // The fixed seed repeats the drawn counts and delays, but the exact kill point still depends on
  // scheduling.
  std::mt19937 random(20261228);
  std::int64_t committed = 0;
  for (int round = 0; round < 300; ++round) {
    auto child = storage::testing::spawnCrashChild(YOSK_HOST_MANIFEST_CRASH_WRITER, dir.path().string());
    std::string pending;
    committed = storage::testing::readLastReportedNumber(child.out, std::uniform_int_distribution<int>(0, 2)(random), committed, pending);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random)));
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the writer stopped by itself";
    // The child may have reported more commits between the first read and the kill. Without this
    // second read, committed could trail the disk by more than one and the check below would fail.
    committed = storage::testing::readLastReportedNumber(child.out, -1, committed, pending);
    ::close(child.out);

    async::ManualEventLoop loop(std::chrono::system_clock::now());
    HostManifestStore store(dir.path());
    HostGenerationFiles files(dir.path());
    const auto result = settle(loop, store.load());
    const auto highest = HostGenerationFiles::highestManifestGeneration(settle(loop, files.listArtifacts()));
    // Both must be zero. With committed 0 and highest 1, the child died after its manifest
    // appeared but before the report was read, and that manifest must load.
    if (committed == 0 && highest == 0) {
      // Killed before its first manifest: at most descriptors or temporaries.
      EXPECT_FALSE(std::holds_alternative<HostManifestLoaded>(result)) << "round " << round;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<HostManifestLoaded>(result))
        << "round " << round << ": no whole generation after commit " << committed;
    const auto& loaded = std::get<HostManifestLoaded>(result);
    const auto generation = loaded.manifest.generation();
    // A commit may be complete on disk while its report is not out: after a reported 41, both 41
    // and 42 are right.
    ASSERT_TRUE(generation == committed || generation == committed + 1)
        << "round " << round << ": found " << generation << " after commit " << committed;
    EXPECT_EQ(generation, highest) << "round " << round << ": a newer generation did not load";
    const std::vector expected{testing::testDescriptor("p1", 1, "p1"), testing::crashDescriptor(generation)};
    EXPECT_EQ(loaded.descriptors, expected) << "round " << round;
    // Takes over an unreported generation too, so the next round compares against what the disk
    // really holds.
    committed = generation;
  }
  // Passing 300 in 300 rounds shows the writer kept making progress between kills.
  EXPECT_GT(committed, 300);
}

}  // namespace
}  // namespace yosk::playback_host
