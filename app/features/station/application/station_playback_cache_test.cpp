// The player's station chain through the playback cache into the real
// preferences store: a fetched chain is kept unless a newer one of the same
// station is stored, read back for its own station only, and cleared.
#include "features/station/application/station_playback_cache.h"

#include <gtest/gtest.h>

#include "features/player/data/queue/testing/queue_prefs_fixture.h"
#include "features/station/data/shared_prefs_station_day_store.h"
#include "features/station/domain/testing/station_days.h"

namespace yosk::station {
namespace {

using testing::twoBlockDay;

class StationPlaybackCacheTest : public ::testing::Test, protected player::testing::QueuePrefsFixture {
 protected:
  template <class T>
  T land(async::Future<T> f) {
    loop.advance(std::chrono::seconds(1));
    EXPECT_TRUE(f.isCompleted());
    if constexpr (std::is_void_v<T>) {
      f.get();
    } else {
      return f.get();
    }
  }
  // A fresh cache over what the file holds.
  std::shared_ptr<StationPlaybackCache> reopened() {
    reopen();
    store = std::make_shared<SharedPrefsStationDayStore>(prefs, deviceLogger());
    return cacheOver(store);
  }
  std::shared_ptr<StationPlaybackCache> cacheOver(std::shared_ptr<StationDayStore> s) {
    return std::make_shared<StationPlaybackCache>(
        [] { return std::optional<std::string>("dev-1"); },
        [s] { return async::Future<std::shared_ptr<StationDayStore>>::value(s); }, deviceLogger());
  }

  std::shared_ptr<StationDayStore> store = std::make_shared<SharedPrefsStationDayStore>(prefs, deviceLogger());
  std::shared_ptr<StationPlaybackCache> cache = cacheOver(store);
};

TEST_F(StationPlaybackCacheTest, AnOlderChainNeverReplacesANewerOneAndReadsAreForTheSameStation) {
  land(cache->persist(twoBlockDay("st-1", 7, "2025-03-15")));
  land(cache->persist(twoBlockDay("st-1", 7, "2025-03-14")));
  land(cache->persist(twoBlockDay("st-1", 6, "2025-03-16")));
  cache = reopened();
  const auto kept = land(cache->cachedFor("st-1"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->stationVersion, 7);
  EXPECT_EQ(kept->chainLocalDate, "2025-03-15");
  EXPECT_FALSE(land(cache->cachedFor("st-2")));

  land(cache->clear(std::string("st-2")));
  cache = reopened();
  EXPECT_TRUE(land(cache->cachedFor("st-1")));
  land(cache->clear());
  cache = reopened();
  EXPECT_FALSE(land(cache->cachedFor("st-1")));
}

}  // namespace
}  // namespace yosk::station
