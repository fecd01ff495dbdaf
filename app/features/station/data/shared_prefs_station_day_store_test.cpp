// The station day store over the real preferences store: a newer day of the
// same station is never replaced by an older one, clears keep other
// stations and other players, and unreadable values load as none.
#include "features/station/data/shared_prefs_station_day_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "features/player/data/queue/testing/queue_prefs_fixture.h"
#include "features/station/domain/testing/station_days.h"

namespace yosk::station {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::twoBlockDay;

// Runs the store on the fixture's virtual loop. The helpers finish each change before returning,
// so a test that needs overlapping mutations calls the store directly.
class StationDayStoreTest : public ::testing::Test, protected player::testing::QueuePrefsFixture {
 protected:
  // The preferences store writes its file a moment after a change.
  void land(const async::Future<void>& change) {
    loop.advance(std::chrono::seconds(1));
    // A failed assertion leaves only this helper, not the test that called it. The get() below
    // rethrows an error the change ended with.
    ASSERT_TRUE(change.isCompleted());
    change.get();
  }
  void save(const std::string& device, StationDay day) { land(store->save(device, std::move(day))); }
  void clear(const std::string& device, std::optional<std::string> only = std::nullopt) {
    land(store->clear(device, std::move(only)));
  }
  // "<station> v<version> <date>" of what a fresh store over the file reads.
  std::optional<std::string> storedAfterReopen(const std::string& device) {
    // Reopening replaces prefs, so the store is rebuilt on the new object; the test goes on with
    // that store afterwards.
    reopen();
    store = std::make_shared<SharedPrefsStationDayStore>(prefs, deviceLogger());
    const auto day = store->load(device);
    if (!day) return std::nullopt;
    return day->stationId + " v" + std::to_string(day->stationVersion) + " " + day->chainLocalDate;
  }

  // The fixture base is constructed before this member, so prefs is ready here.
  std::shared_ptr<SharedPrefsStationDayStore> store =
      std::make_shared<SharedPrefsStationDayStore>(prefs, deviceLogger());
};

TEST_F(StationDayStoreTest, ANewerDayOfTheSameStationIsNeverReplacedByAnOlderOne) {
  struct Case {
    const char* name;
    StationDay stored;
    StationDay saved;
    // Whether the second save must reach the preferences at all.
    bool writes;
  };
  const std::vector<Case> cases = {
      {"lower version", twoBlockDay("S", 5), twoBlockDay("S", 4), false},
      {"higher version", twoBlockDay("S", 3), twoBlockDay("S", 4), true},
      {"another station, lower version", twoBlockDay("S", 9), twoBlockDay("T", 1), true},
      {"earlier chain", twoBlockDay("S", 5, "2025-03-15"), twoBlockDay("S", 5, "2025-03-14"), false},
      {"same chain", twoBlockDay("S", 5, "2025-03-15"), twoBlockDay("S", 5, "2025-03-15"), true},
      {"later chain", twoBlockDay("S", 5, "2025-03-14"), twoBlockDay("S", 5, "2025-03-15"), true},
      {"newer version, earlier chain", twoBlockDay("S", 5, "2025-03-15"), twoBlockDay("S", 6, "2025-03-14"), true},
  };
  const auto describe = [](const StationDay& d) {
    return d.stationId + " v" + std::to_string(d.stationVersion) + " " + d.chainLocalDate;
  };
  for (const auto& c : cases) {
    // Without this, the day left by one case could block the next one's setup: "same chain" leaves
    // version 5 of 2025-03-15, which would refuse the 2025-03-14 day that "later chain" stores
    // first.
    clear("dev-1");
    save("dev-1", c.stored);
    // Drops the changes recorded so far, so the next check sees the second save alone.
    takeChanged();
    save("dev-1", c.saved);
    // The recorded change is what tells a rewrite from a skip in "same chain", where the stored
    // content is equal either way.
    EXPECT_EQ(takeChanged(), c.writes ? std::vector<std::string>{"set yosk_station_day_v2:dev-1"}
                                      : std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(storedAfterReopen("dev-1"), describe(c.writes ? c.saved : c.stored)) << c.name;
  }
}

TEST_F(StationDayStoreTest, TheDayIsStoredUnderTheDevicesKeyAndReadsBackEqual) {
  auto day = twoBlockDay("S", 5);
  // A negative offset with a fraction of a second shows that both the sign and the milliseconds
  // survive the JSON.
  day.serverClockOffset = std::chrono::milliseconds(-1500);
  save("dev-1", day);
  EXPECT_THAT(takeChanged(), ElementsAre("set yosk_station_day_v2:dev-1"));
  // Compares the exact stored text, so a change of key or formatting fails here even if the day
  // would still read back equal.
  EXPECT_EQ(raw("yosk_station_day_v2:dev-1"), day.toJson().dump());
  reopen();
  store = std::make_shared<SharedPrefsStationDayStore>(prefs, deviceLogger());
  EXPECT_EQ(store->load("dev-1"), day);
  EXPECT_FALSE(store->load("dev-2"));
}

TEST_F(StationDayStoreTest, ClearingKeepsAnotherStationWhenAskedAndOtherPlayersAlways) {
  save("dev-1", twoBlockDay("T", 2));
  save("dev-2", twoBlockDay("S", 2));
  // The device holds T, so a clear limited to S must leave it alone.
  clear("dev-1", "S");
  EXPECT_EQ(storedAfterReopen("dev-1"), "T v2 2025-03-14");
  clear("dev-1", "T");
  EXPECT_EQ(storedAfterReopen("dev-1"), std::nullopt);

  save("dev-1", twoBlockDay("T", 2));
  // Without a station the clear removes whatever is stored, here T again.
  clear("dev-1");
  EXPECT_EQ(storedAfterReopen("dev-1"), std::nullopt);
  // The day of dev-2 has now outlived three clears of dev-1, one of which had no station limit.
  EXPECT_EQ(storedAfterReopen("dev-2"), "S v2 2025-03-14");

  // Unreadable text belongs to no known station, so even the clear limited to S removes it.
  setRaw(SharedPrefsStationDayStore::storageKey("dev-1"), "not json");
  clear("dev-1", "S");
  EXPECT_FALSE(raw(SharedPrefsStationDayStore::storageKey("dev-1")));
}

TEST_F(StationDayStoreTest, AnUnreadableValueLoadsAsNoneWithItsWarningAndIsOverwritten) {
  // A complete day in which only the schema number is changed, so nothing else can cause its
  // rejection. Its version 9 also matters: if it were decoded, the save of version 1 below would
  // be skipped as older.
  auto unversioned = twoBlockDay("S", 9).toJson();
  unversioned["schemaVersion"] = 1;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "W station.store station day store: failed to decode persisted JSON"},
      {"[1,2]", "W station.store station day store: failed to decode persisted JSON"},
      {unversioned.dump(), "W station.store station day store: corrupt or unversioned payload, treating as no station"},
  };
  const auto key = SharedPrefsStationDayStore::storageKey("dev-1");
  for (const auto& [text, warning] : cases) {
    setRaw(key, text);
    // Empties the log so that the check below sees only the warning from this load.
    takeLog();
    EXPECT_FALSE(store->load("dev-1")) << text;
    EXPECT_THAT(takeLog(), ElementsAre(warning)) << text;
    // The save finds nothing it can compare with, so it overwrites the bad text. It decodes that
    // text too and so logs the warning once more.
    save("dev-1", twoBlockDay("S", 1));
    EXPECT_EQ(store->load("dev-1"), twoBlockDay("S", 1)) << text;
  }
  // Removes the warning left by the last save in the loop; otherwise the empty-log check below
  // would fail.
  takeLog();
  // An empty value counts as missing, not as damaged, so it loads as none without a warning.
  setRaw(key, "");
  EXPECT_FALSE(store->load("dev-1"));
  EXPECT_THAT(takeLog(), IsEmpty());
}

TEST_F(StationDayStoreTest, ASaveQueuedBehindAClearComparesWithWhatTheClearLeft) {
  save("dev-1", twoBlockDay("S", 7));
  // Both changes are queued before the loop moves. If the save compared at call time, it would
  // find version 7 and drop version 3; comparing on its turn, it finds the key already cleared and
  // writes.
  auto cleared = store->clear("dev-1", std::nullopt);
  auto saved = store->save("dev-1", twoBlockDay("S", 3));
  land(cleared);
  land(saved);
  EXPECT_EQ(storedAfterReopen("dev-1"), "S v3 2025-03-14");
}

}  // namespace
}  // namespace yosk::station
