/*
 * Runs the notifier on a manually driven event loop and checks what a test can see from outside:
 * the value it holds, the entries in preferences and the calls to the audio port. A recording port
 * takes the place of the pre-downloader. A test first sets up the repository, the stored entries
 * and the clock, then calls start(), and from then on changes the service's answer, the identity
 * or the time. Expectations on the audio calls cover the span since the log was last taken.
 */
#include "features/schedule/application/own_schedule.h"

#include <gtest/gtest.h>

#include "core/async/testing/settle.h"
#include "features/schedule/data/own_schedule_store.h"
#include "features/schedule/testing/log_lines.h"
#include "features/schedule/testing/schedule_fixture.h"
#include "features/station/data/shared_prefs_station_day_store.h"

namespace yosk::schedule {
namespace {

using namespace std::chrono;
using Strings = std::vector<std::string>;
using testing::scheduleSlot;

// Both calls log first and return a completed future, so audio work queued behind them is not held
// up by this port. The version is logged, not the channel, so two syncs of one version look alike.
class RecordingAudio final : public ScheduleAudioSyncPort {
 public:
  async::Future<void> sync(const DeviceSchedule& s) override {
    events.push_back("sync v" + std::to_string(s.version));
    return async::Future<void>::value();
  }
  async::Future<void> release() override {
    events.push_back("release");
    return async::Future<void>::value();
  }
  // The exchange leaves an empty log behind. Calling it without an expectation discards the calls
  // of the setup.
  Strings take() { return std::exchange(events, {}); }
  Strings events;
};

// The channel is a parameter so that a test can tell two copies of the same version apart.
DeviceSchedule versioned(std::int64_t version, std::string channel = "c1") {
  DeviceSchedule s;
  s.enabled = true;
  s.version = version;
  s.timezone = "Asia/Ho_Chi_Minh";
  s.entries = {scheduleSlot(127, 480, 720, std::move(channel))};
  return s;
}

class OwnScheduleTest : public ::testing::Test, public testing::ScheduleFixture {
 protected:
  OwnScheduleTest() { catalogue = {{"c1", testing::channelContext("c1")}, {"c2", testing::channelContext("c2")}}; }
  // Anything the first load should find has to be in place before this call. The loop runs until
  // idle, so the first refresh and its audio sync are done on return.
  void start() {
    container = std::make_unique<di::ProviderContainer>(overrides({scheduleAudioSyncPortProvider.overrideWithValue(
        std::static_pointer_cast<ScheduleAudioSyncPort>(audio))}));
    subscription = container->listen(ownScheduleProvider, [](const auto&, const auto&) {});
    loop.runUntilIdle();
  }
  std::optional<DeviceSchedule> value() { return container->read(ownScheduleProvider.notifier())->current(); }
  void refresh() { async::testing::settle(loop, container->read(ownScheduleProvider.notifier())->refresh()); }
  std::optional<std::string> stored(const std::string& key) { return preferences->getString(key); }

  std::shared_ptr<RecordingAudio> audio = std::make_shared<RecordingAudio>();
  std::unique_ptr<di::ProviderContainer> container;
  // Declared after the container and therefore destroyed before it.
  std::optional<di::ProviderSubscription> subscription;
};

// The two service copies name different channels, so the channel id shows which copy is held. A
// refused copy must leave the stored text as it was and cause no audio sync.
TEST_F(OwnScheduleTest, AnOlderServiceCopyNeverReplacesANewerOne) {
  repository->schedule = versioned(9, "c1");
  start();
  EXPECT_EQ(value()->version, 9);
  EXPECT_EQ(audio->take(), (Strings{"sync v9"}));
  const auto storedNine = stored(SharedPrefsOwnScheduleStore::storageKey("dev-1"));

  repository->schedule = versioned(7, "c2");
  refresh();
  EXPECT_EQ(value()->entries[0].channelId, "c1");
  EXPECT_EQ(stored(SharedPrefsOwnScheduleStore::storageKey("dev-1")), storedNine);
  EXPECT_TRUE(audio->take().empty());

  // An equal version replaces the state.
  repository->schedule = versioned(9, "c2");
  refresh();
  // Both copies are version 9, so the version could not show the replacement; the channel id does.
  EXPECT_EQ(value()->entries[0].channelId, "c2");
  EXPECT_EQ(audio->take(), (Strings{"sync v9"}));
}

// The legacy entry has the higher version, 99 against 5, so it would win if it were compared at
// all. The repository is offline, so the value can come from the stored copy alone.
TEST_F(OwnScheduleTest, StartsFromTheStoredCopyAndDropsTheLegacyKey) {
  async::testing::settle(loop, preferences->setString("yosk_own_schedule_v1", versioned(99).toJson().dump()));
  async::testing::settle(loop, preferences->setString(SharedPrefsOwnScheduleStore::storageKey("dev-1"),
                                                      versioned(5).toJson().dump()));
  repository->offline = true;
  start();
  EXPECT_EQ(value()->version, 5);
  EXPECT_FALSE(stored("yosk_own_schedule_v1"));
  EXPECT_EQ(testing::countMessages(*sink, "own schedule refresh failed; keeping the last known copy"), 1);
  EXPECT_EQ(audio->take(), (Strings{"sync v5"}));
}

// The entries of dev-2 lie beside those of dev-1 under the same kinds of key. A wipe that went by
// kind and not by device would take them too.
TEST_F(OwnScheduleTest, SignOutRemovesOnlyThisPlayersData) {
  repository->schedule = versioned(4);
  async::testing::settle(loop, preferences->setString(SharedPrefsOwnScheduleStore::storageKey("dev-2"), "{}"));
  async::testing::settle(loop, preferences->setString(station::SharedPrefsStationDayStore::storageKey("dev-1"), "{}"));
  async::testing::settle(loop, preferences->setString(station::SharedPrefsStationDayStore::storageKey("dev-2"), "{}"));
  start();
  ASSERT_TRUE(stored(SharedPrefsOwnScheduleStore::storageKey("dev-1")));
  ASSERT_TRUE(stored("yosk_schedule_channel_cache_v1.dev-1"));
  // Drops the sync caused by the first load, so the last expectation sees the sign-out's calls
  // alone.
  audio->take();

  async::testing::settle(loop, container->read(network::deviceTokenControllerProvider.notifier())->clear());
  loop.runUntilIdle();
  EXPECT_FALSE(value());
  EXPECT_FALSE(stored(SharedPrefsOwnScheduleStore::storageKey("dev-1")));
  EXPECT_FALSE(stored(station::SharedPrefsStationDayStore::storageKey("dev-1")));
  EXPECT_FALSE(stored("yosk_schedule_channel_cache_v1.dev-1"));
  EXPECT_TRUE(stored(SharedPrefsOwnScheduleStore::storageKey("dev-2")));
  EXPECT_TRUE(stored(station::SharedPrefsStationDayStore::storageKey("dev-2")));
  EXPECT_EQ(audio->take(), (Strings{"release"}));
}

// The device id is dev-1 before and after the change, so comparing ids would miss it. Being
// offline keeps version 4 from simply being fetched again, which would hide whether the old copy
// was dropped.
TEST_F(OwnScheduleTest, ANewPairingOrTokenOfTheSameDeviceStartsFromAnEmptyStore) {
  for (const char* saved : {"pairing", "token"}) {
    SCOPED_TRACE(saved);
    // Set before start() in each round, so the second round does not inherit a token store changed
    // by an earlier one.
    tokens = std::make_shared<network::testing::MemoryTokenStore>("token-1");
    repository->offline = false;
    repository->schedule = versioned(4);
    start();
    ASSERT_EQ(value()->version, 4);
    ASSERT_TRUE(stored(SharedPrefsOwnScheduleStore::storageKey("dev-1")));
    audio->take();

    // The same device paired again, or given a new token; the service cannot be asked now.
    repository->offline = true;
    if (saved == std::string("pairing")) {
      auto again = testing::pairedAs("dev-1");
      again.pairedAt = network::UtcTime(std::chrono::sys_days{std::chrono::year{2026} / 12 / 1});
      async::testing::settle(loop, container->read(network::pairedDeviceControllerProvider.notifier())->save(again));
    } else {
      async::testing::settle(loop, container->read(network::deviceTokenControllerProvider.notifier())->save("token-2"));
    }
    loop.runUntilIdle();
    EXPECT_FALSE(value());
    EXPECT_FALSE(stored(SharedPrefsOwnScheduleStore::storageKey("dev-1")));
    EXPECT_EQ(audio->take(), (Strings{"release"}));
    // The subscription is given up before the container it came from; the next round creates both
    // again.
    subscription.reset();
    container.reset();
  }
}

TEST_F(OwnScheduleTest, LocalMidnightReplansTheDay) {
  // 16:59:30Z is 23:59:30 in Ho Chi Minh City.
  loop.setWallTime(async::ManualEventLoop::defaultWallStart() + hours(7) + minutes(59) + seconds(30));
  repository->schedule = versioned(2);
  start();
  EXPECT_EQ(audio->take(), (Strings{"sync v2"}));
  // Moves the local time to 00:00:30 of the next day, so the same version is synced again for the
  // new day.
  loop.advance(seconds(60));
  EXPECT_EQ(audio->take(), (Strings{"sync v2"}));
  // Now 00:05:30 on the same local day: minutes pass, but the day planned for stays the same.
  loop.advance(minutes(5));
  EXPECT_TRUE(audio->take().empty());

  // A disabled schedule is not replanned.
  auto disabled = versioned(3);
  disabled.enabled = false;
  repository->schedule = disabled;
  refresh();
  audio->take();
  // A full day crosses another local midnight, which would replan an enabled schedule.
  loop.advance(hours(24));
  EXPECT_TRUE(audio->take().empty());
}

// The gate holds the first request inside the repository while b and c arrive. Both are covered by
// one further request, so the service is asked twice, not three times.
TEST_F(OwnScheduleTest, RequestsDuringARefreshCauseOneMore) {
  repository->schedule = versioned(1);
  start();
  repository->asked.clear();
  auto own = container->read(ownScheduleProvider.notifier());
  repository->gate.emplace();
  auto a = own->refresh();
  loop.runUntilIdle();
  ASSERT_EQ(repository->asked.size(), 1u);
  auto b = own->refresh();
  auto c = own->refresh();
  loop.runUntilIdle();
  EXPECT_FALSE(a.isCompleted());
  repository->gate->complete();
  // Removed before the loop runs again, so the follow-up refresh finds no gate.
  repository->gate.reset();
  async::testing::settle(loop, a);
  async::testing::settle(loop, b);
  async::testing::settle(loop, c);
  EXPECT_EQ(repository->asked.size(), 2u);
}

}  // namespace
}  // namespace yosk::schedule
