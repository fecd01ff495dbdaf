// A child process writes preferences in a loop and is killed with SIGKILL at
// random moments; every time, the store must open with the last or the
// previous committed values, never a corrupt, torn or empty state.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "core/async/manual_event_loop.h"
#include "core/storage/durable_windows_preferences_store.h"
#include "core/storage/testing/crash_child.h"
#include "core/storage/testing/preferences_test_support.h"
#include "core/storage/testing/temp_dir.h"

namespace yosk::storage {
namespace {

using Child = storage::testing::CrashChild;

Child spawnWriter(const std::string& folder) {
  return storage::testing::spawnCrashChild(YOSK_PREFS_CRASH_WRITER, folder);
}

TEST(PreferencesCrashTest, KilledWritersNeverLoseTheLastOrPreviousCommit) {
  testing::TempDir dir;
  testing::PreferencesLog log;
  // The fixed seed repeats the drawn delays from run to run, though where the kill lands still
  // depends on scheduling.
  std::mt19937 random(20261227);
  std::int64_t committed = 0;
  int recoveredWrites = 0;
  for (int round = 0; round < 200; ++round) {
    Child child = spawnWriter(dir.path().string());
    std::string pending;
    // Varying both this count and the pause below spreads the kills over different phases of the
    // writer's work.
    const int waitFor = std::uniform_int_distribution<int>(0, 3)(random);
    committed = testing::readLastReportedNumber(child.out, waitFor, committed, pending);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    // A writer that exited by itself would mean that this round tested no kill at all.
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the writer stopped by itself";
    // Reads again now that the child is dead, to pick up numbers reported between the first read
    // and the kill. Without this, committed could lag and the range check below would fail.
    committed = testing::readLastReportedNumber(child.out, -1, committed, pending);
    ::close(child.out);

    async::ManualEventLoop loop(std::chrono::system_clock::now());
    auto opened = DurableWindowsPreferencesStore::open(dir.path());
    loop.runUntilIdle();
    auto store = opened.get();
    const PreferenceMap values = store->getAll();
    const auto* counter = values.find("app.counter");
    // One message about an interrupted write is expected after a kill and is counted; any other
    // logged line fails the test.
    for (const auto& line : log.take()) {
      if (line == "W recovered an interrupted write (promoted: true)") {
        ++recoveredWrites;
      } else {
        ADD_FAILURE() << "round " << round << ": " << line;
      }
    }
    // A missing counter is acceptable only while no commit has been seen yet.
    if (committed == 0 && counter == nullptr) continue;
    ASSERT_NE(counter, nullptr) << "round " << round << ": empty after commit " << committed;
    const std::int64_t n = std::get<std::int64_t>(*counter);
    // The kill can fall between a commit and its report. After a reported 41 the store may hold 41
    // or 42; 40 would be a lost commit.
    ASSERT_TRUE(n == committed || n == committed + 1)
        << "round " << round << ": found " << n << " after commit " << committed;
    // The mirror and the pad are derived from the counter, so a mix of two writes would show here.
    // For n = 600 the pad has 4096 + 88 = 4184 characters.
    EXPECT_EQ(std::get<std::string>(*values.find("app.mirror")), std::to_string(n));
    EXPECT_EQ(std::get<std::string>(*values.find("app.pad")).size(), 4096u + n % 512);
    EXPECT_EQ(store->primaryState(), PrimaryFileState::trusted);
    // Carries on from the value found, which may be one ahead of the last report.
    committed = n;
  }
  // More commits than rounds are required, so a writer that hardly ever gets to commit cannot pass
  // unnoticed.
  EXPECT_GT(committed, 200);
  RecordProperty("recovered_interrupted_writes", recoveredWrites);
}

}  // namespace
}  // namespace yosk::storage
