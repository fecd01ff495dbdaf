/*
 * Plants the same kinds of leftovers for one or two players, runs a purge and then looks at the
 * disk, the preferences, the cache's pins and retention, and the log. The collaborators are the
 * fixture's own cache manager and preferences, so the assertions read the state the purge changed.
 * One test swaps in a retention release that fails, to see the count and the warning.
 */
#include "features/playback_host/lifecycle/local_removed_device_state_purge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/storage/device_runtime_storage.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"
#include "features/player/data/downloads/removed_player_downloads.h"
#include "features/schedule/testing/memory_preferences_store.h"

namespace yosk::playback_host {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;

class RemovedDevicePurgeTest : public player::cache::testing::TrackCacheFixture {
 protected:
  void SetUp() override { ASSERT_EQ(load(), "none"); }

  fs::path runtimeRoot() const { return appSupport() / storage::kDeviceRuntimeFolderName; }
  fs::path folderOf(const std::string& id) const { return runtimeRoot() / storage::deviceRuntimeStorageSegment(id); }
  // Everything a player leaves: its folder, its keys, a pin and retained schedule audio.
  void plant(const std::string& id, const std::string& track) {
    // A file inside each of two subfolders means an empty-directory removal would not be enough;
    // the folder must go recursively.
    for (const char* child : {"downloads", "reporting"}) {
      fs::create_directories(folderOf(id) / child);
      std::ofstream(folderOf(id) / child / "state.json") << "{}";
    }
    for (const auto& key : LocalRemovedDeviceStatePurge::preferenceKeys(id)) settle(preferences->setString(key, "v"));
    ASSERT_EQ(promote(track, 1), "none");
    ASSERT_EQ(settle(manager->pin(id, track)), "none");
    ASSERT_EQ(settle(manager->setRetention(id, {track})), "none");
  }
  // Without an argument the cache's own retention release is used; a test passes a function to
  // make that one step fail. The lambdas capture a copy of the manager handle, so they do not
  // depend on this call's locals.
  LocalRemovedDeviceStatePurge purge(std::function<async::Future<void>(const std::string&)> releaseRetention = nullptr) {
    auto cache = manager;
    if (!releaseRetention) releaseRetention = [cache](const std::string& owner) { return cache->releaseRetention(owner); };
    return LocalRemovedDeviceStatePurge({
        .runtimeRoot = runtimeRoot(),
        .preferences = async::Future<std::shared_ptr<storage::SharedPreferences>>::value(preferences),
        .releasePins = [cache](const std::string& owner) { return player::downloads::purgeRemovedPlayerDownloads(cache, owner); },
        .releaseRetention = std::move(releaseRetention),
    });
  }
  // Searches from the newest record back, so a test that purges several times gets the summary of
  // its latest purge. An empty string means none was logged.
  std::string lastInfo() {
    for (auto it = sink->records.rbegin(); it != sink->records.rend(); ++it) {
      if (it->level == logging::LogLevel::info && it->tag == LocalRemovedDeviceStatePurge::kLogTag) return it->message;
    }
    return "";
  }

  std::shared_ptr<storage::SharedPreferences> preferences = schedule::testing::memoryPreferences();
};

// The literal keys pin each store's format, and ElementsAre also pins the order. A store that
// changes its key breaks this test, a reminder that keys already stored under the old name would
// no longer be found by a purge.
TEST_F(RemovedDevicePurgeTest, TheKeysAreEachStoresOwn) {
  EXPECT_THAT(LocalRemovedDeviceStatePurge::preferenceKeys("dev-1"),
              ElementsAre("yosk_station_day_v2:dev-1", "yosk_own_schedule_v1:dev-1", "telemetry_consent.dev-1",
                          "yosk.player.queue.dev-1", "yosk.player.playhead.dev-1"));
}

// The two players hold different tracks, so a release that ignored the owner would show up as the
// loss of "b" or of dev-2's retention.
TEST_F(RemovedDevicePurgeTest, RemovesExactlyThePlayersFolderKeysPinsAndRetainedAudio) {
  plant("dev-1", "a");
  plant("dev-2", "b");

  ASSERT_EQ(settle(purge().purge("dev-1")), "none");

  EXPECT_FALSE(fs::exists(folderOf("dev-1")));
  EXPECT_TRUE(fs::exists(folderOf("dev-2") / "downloads" / "state.json"));
  EXPECT_TRUE(fs::exists(folderOf("dev-2") / "reporting" / "state.json"));
  for (const auto& key : LocalRemovedDeviceStatePurge::preferenceKeys("dev-1")) EXPECT_FALSE(preferences->containsKey(key)) << key;
  for (const auto& key : LocalRemovedDeviceStatePurge::preferenceKeys("dev-2")) EXPECT_TRUE(preferences->containsKey(key)) << key;
  EXPECT_TRUE(manager->pinnedTrackIdsOf("dev-1").empty());
  EXPECT_THAT(manager->pinnedTrackIdsOf("dev-2"), ElementsAre("b"));
  EXPECT_EQ(manager->retentionOwners(), (std::set<std::string>{"dev-2"}));
  EXPECT_EQ(lastInfo(), "removed the local state of dev-1");
}

// With nothing planted the count must stay at 0, since an absent folder or key is no failure. With
// only the retention refusing, the count is 1 and the folder and keys are gone all the same.
TEST_F(RemovedDevicePurgeTest, CountsWhatItCouldNotRemoveAndStillDoesTheRest) {
  const struct {
    const char* name;
    bool planted;
    bool retentionFails;
    std::string summary;
  } cases[] = {
      {"nothing stored", false, false, "removed the local state of dev-1"},
      {"retention cannot be released", true, true, "removed the local state of dev-1; 1 item(s) left behind"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.planted) plant("dev-1", "a");
    std::function<async::Future<void>(const std::string&)> refusing = [](const std::string&) {
      return async::Future<void>::error(StateError("index is read-only"));
    };
    // A null function makes the helper fall back to the real release, which is what the first case
    // runs with.
    ASSERT_EQ(settle(purge(c.retentionFails ? refusing : nullptr).purge("dev-1")), "none");
    EXPECT_EQ(lastInfo(), c.summary);
    EXPECT_FALSE(fs::exists(folderOf("dev-1")));
    EXPECT_FALSE(preferences->containsKey("telemetry_consent.dev-1"));
    if (c.retentionFails) {
      EXPECT_THAT(sink->summaries(),
                  Contains("W playback_host.removal removed dev-1, but could not remove its retained schedule audio"));
    }
  }
}

}  // namespace
}  // namespace yosk::playback_host
