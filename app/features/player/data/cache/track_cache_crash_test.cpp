// A child process promotes downloads into the track cache in a loop and is
// killed with SIGKILL at random moments; every time, the cache must load
// with only whole containers: each entry's file has the length its header
// implies and every chunk opens under the vault's key.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "core/async/manual_event_loop.h"
#include "core/logging/app_logger.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/storage/file_io.h"
#include "core/storage/secure_storage_platform.h"
#include "core/storage/testing/crash_child.h"
#include "core/storage/testing/temp_dir.h"
#include "features/player/data/cache/testing/cache_entry_check.h"
#include "features/player/data/cache/track_cache_manager.h"

namespace yosk::player::cache {
namespace {

namespace fs = std::filesystem;

using Child = storage::testing::CrashChild;

Child spawnPromoter(const std::string& root) {
  return storage::testing::spawnCrashChild(YOSK_CACHE_CRASH_PROMOTER, root);
}

int readPromotions(int fd, int wanted, std::string& pending) {
  return storage::testing::readReportedLines(fd, wanted, pending, [](const std::string&) {});
}

TEST(TrackCacheCrashTest, KilledPromotersLeaveOnlyWholeContainersTheirKeysOpen) {
  storage::testing::TempDir dir;
  auto logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("test"));
  auto sink = std::make_shared<logging::testing::RecordingLogSink>();
  logger->addSink(sink);
  logging::AppLogger::install(logger);
  std::mt19937 random(20260105);
  int promotions = 0;
  int entriesChecked = 0;
  // A fixed number of kills. Each round first waits for zero, one or two
  // promotions to finish, so the work between kills does not depend on how
  // fast the machine is (sanitizers, load); then a promotion takes a few tens
  // of milliseconds of syncs here, so the kill falls anywhere in the start-up
  // or the next promotion.
  for (int round = 0; round < 250; ++round) {
    Child child = spawnPromoter(dir.path().string());
    std::string pending;
    const int awaited = std::uniform_int_distribution<int>(0, 2)(random);
    // One read may bring more lines than were awaited.
    const int seen = readPromotions(child.out, awaited, pending);
    if (seen < awaited) ::kill(child.pid, SIGKILL);
    ASSERT_GE(seen, awaited) << "round " << round << ": the promoter stopped";
    promotions += seen;
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60'000)(random)));
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "round " << round << ": the promoter stopped by itself";
    promotions += readPromotions(child.out, -1, pending);
    ::close(child.out);

    async::ManualEventLoop loop(std::chrono::system_clock::now());
    auto storage = std::make_shared<storage::SealedFileSecureStorage>(dir / "app", dir / "keys");
    auto opened = openContentKeyVault(storage);
    loop.runUntilIdle();
    auto vault = opened.get();
    auto loaded = TrackCacheManager::load(dir / "app" / TrackCacheManager::kFolderName, vault, 400'000);
    loop.runUntilIdle();
    auto cache = loaded.get();
    ASSERT_FALSE(vault->isDegraded()) << "round " << round;
    for (const auto& id : cache->trackIds()) {
      ++entriesChecked;
      ASSERT_EQ(testing::entryFault(*cache, *vault, id), "") << "round " << round << ": " << id;
    }
    for (const auto& name : storage::fileio::listRegularFiles(cache->folder())) {
      ASSERT_FALSE(name.ends_with(".tmp")) << "round " << round << ": " << name << " was not swept";
      ASSERT_FALSE(name.starts_with("index.json.unreadable")) << "round " << round << ": the index was torn";
    }
    for (const auto& r : sink->records) {
      ASSERT_LT(r.level, logging::LogLevel::warn) << "round " << round << ": " << r.tag << " " << r.message;
    }
    sink->records.clear();
  }
  logging::AppLogger::uninstall();
  EXPECT_GT(entriesChecked, 250);
  RecordProperty("promotions", promotions);
  RecordProperty("entries_checked", entriesChecked);
}

}  // namespace
}  // namespace yosk::player::cache
