/*
 * Drives the applier on a manual event loop against a fake player, two map-backed lookups and a
 * store in memory. The player's calls and the volume changes land in one event list, so the tests
 * compare exact sequences as well as results. The occurrence store is read back to see what a
 * later application would find.
 */
#include "features/schedule/application/scheduled_slot_applier.h"

#include <gtest/gtest.h>

#include <map>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/testing/recording_log_sink.h"
#include "features/schedule/testing/fake_slot_player.h"
#include "features/schedule/testing/log_lines.h"
#include "features/schedule/testing/memory_preferences_store.h"

namespace yosk::schedule {
namespace {

using Strings = std::vector<std::string>;

// The six tracks come in alphabetical order, so an unshuffled start shows as kPlainOrder.
player::PlaybackContext context(const std::string& channel) {
  player::PlaybackContext c;
  c.channelId = channel;
  c.channelName = channel;
  for (const char* id : {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"}) {
    player::PlayerTrack t;
    t.id = id;
    t.channelId = channel;
    c.tracks.push_back(t);
  }
  return c;
}

// A slot for all seven days (mask 127) from 09:00 to 11:00. With channel c1 its entry key is kKey;
// shuffle and volume are not part of that key.
ScheduleEntry slot(std::string channel, bool shuffle, std::optional<int> volume = {}) {
  ScheduleEntry e;
  e.dowMask = 127;
  e.startMinute = 540;
  e.endMinute = 660;
  e.channelId = std::move(channel);
  e.shuffle = shuffle;
  e.volume = volume;
  return e;
}

// Orders of alpha..foxtrot computed outside this code base from FNV-1a.
const std::string kMondayOrder = "[foxtrot,echo,charlie,delta,alpha,bravo]";
// The same slot a day later: the date is part of the occurrence id, so the order differs from
// Monday's.
const std::string kTuesdayOrder = "[alpha,foxtrot,echo,charlie,delta,bravo]";
const std::string kPlainOrder = "[alpha,bravo,charlie,delta,echo,foxtrot]";

class ApplierTest : public ::testing::Test {
 protected:
  ApplierTest() {
    logger->addSink(sink);
    ScheduledSlotApplierDeps deps(logger->scoped(logging::singleDeviceProcessProvenance()));
    deps.player = player;
    // A miss is a value without content, while cacheFails gives an error. The applier goes on to
    // the network after both, but logs a failed lookup only for the error.
    deps.cachedLookup = [this](const std::string& id) {
      lookups.push_back("cache " + id);
      if (cacheFails) return async::Future<std::optional<player::PlaybackContext>>::error(std::runtime_error("corrupt"));
      auto it = cache.find(id);
      return async::Future<std::optional<player::PlaybackContext>>::value(
          it == cache.end() ? std::nullopt : std::optional(it->second));
    };
    deps.networkLookup = [this](const std::string& id) {
      lookups.push_back("network " + id);
      if (!network.count(id)) return async::Future<std::optional<player::PlaybackContext>>::error(std::runtime_error("offline"));
      // Raises the hold while the content is still being delivered, so run passes its first check
      // and stops at the second.
      if (holdWhileResolving) held = true;
      return async::Future<std::optional<player::PlaybackContext>>::value(network.at(id));
    };
    deps.cancelled = [this] { return held; };
    // Recorded among the player's own events, so that a test can see the volume come before the
    // channel.
    deps.setVolume = [this](int percent) { player->events.push_back("volume " + std::to_string(percent)); };
    deps.occurrenceStore = [this] { return async::Future<std::shared_ptr<ShuffledOccurrenceStore>>::value(store); };
    applier = std::make_unique<ScheduledSlotApplier>(std::move(deps));
  }
  bool apply(const ScheduleEntry& e, const std::string& date) { return async::testing::settle(loop, applier->apply(e, date)); }
  std::optional<std::string> recorded() { return store->read(); }

  async::ManualEventLoop loop;
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::singleDeviceProcessProvenance());
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<testing::FakeSlotPlayer> player = std::make_shared<testing::FakeSlotPlayer>();
  std::shared_ptr<ShuffledOccurrenceStore> store =
      std::make_shared<SharedPrefsShuffledOccurrenceStore>(testing::memoryPreferences(), "occ");
  // c1 is in both maps, c2 only on the network and c3 in neither, which selects the path through
  // resolve.
  std::map<std::string, player::PlaybackContext> cache{{"c1", context("c1")}};
  std::map<std::string, player::PlaybackContext> network{{"c1", context("c1")}, {"c2", context("c2")}};
  bool cacheFails = false;
  bool held = false;
  bool holdWhileResolving = false;
  Strings lookups;
  // Declared last and so destroyed first, while the fields its callbacks reach through this still
  // exist.
  std::unique_ptr<ScheduledSlotApplier> applier;
};

const std::string kKey = "127|540|660|c1";

TEST_F(ApplierTest, ShuffledOccurrenceIsDealtOnce) {
  EXPECT_TRUE(apply(slot("c1", true), "2026-01-05"));
  EXPECT_EQ(player->take(), (Strings{"apply c1 reseat " + kMondayOrder, "mark c1 " + kKey}));
  EXPECT_EQ(recorded(), "2026-01-05|" + kKey);
  // The minute evaluation after a remote command: only the same order is adopted.
  player->playing = true;
  EXPECT_TRUE(apply(slot("c1", true), "2026-01-05"));
  EXPECT_EQ(player->take(), (Strings{"adopt " + kMondayOrder, "mark c1 " + kKey}));
  // The next day deals anew.
  player->playing = false;
  // Paused on purpose: were c1 still playing, the new occurrence would only be recorded and no
  // order dealt.
  EXPECT_TRUE(apply(slot("c1", true), "2026-01-06"));
  EXPECT_EQ(player->take(), (Strings{"apply c1 reseat " + kTuesdayOrder, "mark c1 " + kKey}));
}

// Covers shuffledStart by stored id, channel and playing flag. For 2026-01-05, the same id on c1
// adopts the order and on c9 applies it again; the id of 2026-01-04 on c1 is only recorded while
// playing, but deals a new order when paused.
TEST_F(ApplierTest, ShuffledStartAfterARestartOrOnTheSameChannel) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string channel;
    bool playing;
    Strings events;
    std::string recordedAfter;
  } cases[] = {
      {"restored on that channel", "2026-01-05|" + kKey, "c1", true, {"adopt " + kMondayOrder, "mark c1 " + kKey},
       "2026-01-05|" + kKey},
      {"restored on another channel", "2026-01-05|" + kKey, "c9", true,
       {"apply c1 reseat " + kMondayOrder, "mark c1 " + kKey}, "2026-01-05|" + kKey},
      // The previous slot played the same channel: the music goes on, only the occurrence is recorded.
      {"same channel already playing", "2026-01-04|" + kKey, "c1", true, {"mark c1 " + kKey}, "2026-01-05|" + kKey},
      {"same channel, paused", "2026-01-04|" + kKey, "c1", false, {"apply c1 reseat " + kMondayOrder, "mark c1 " + kKey},
       "2026-01-05|" + kKey},
  };
  // Player and store carry over from case to case, so each one sets its whole starting state and
  // drops leftover events with take().
  for (const auto& c : cases) {
    if (c.stored) async::testing::settle(loop, store->write(*c.stored));
    player->channel = c.channel;
    player->playing = c.playing;
    player->take();
    EXPECT_TRUE(apply(slot("c1", true), "2026-01-05")) << c.name;
    EXPECT_EQ(player->take(), c.events) << c.name;
    EXPECT_EQ(recorded(), c.recordedAfter) << c.name;
  }
}

TEST_F(ApplierTest, VolumeBeforeTheChannelAlsoWhenAlreadyOnIt) {
  player->channel = "c1";
  player->playing = true;
  // An unshuffled slot doesn't look at the snapshot: the channel is applied again though it is
  // already playing, without a reseat and without touching the occurrence store.
  EXPECT_TRUE(apply(slot("c1", false, 30), "2026-01-05"));
  EXPECT_EQ(player->take(), (Strings{"volume 30", "apply c1 " + kPlainOrder, "mark c1 " + kKey}));
}

TEST_F(ApplierTest, ContentFromCacheFirstThenNetworkElseSkipped) {
  EXPECT_TRUE(apply(slot("c2", false), "2026-01-05"));
  EXPECT_EQ(lookups, (Strings{"cache c2", "network c2"}));
  lookups.clear();
  cacheFails = true;
  EXPECT_TRUE(apply(slot("c1", false), "2026-01-05"));
  EXPECT_EQ(lookups, (Strings{"cache c1", "network c1"}));
  EXPECT_EQ(testing::countMessages(*sink, "schedule: content lookup failed for c1"), 1);

  player->take();
  // Volume 40 is never set, because run gives up on missing content before it reaches the volume.
  EXPECT_FALSE(apply(slot("c3", false, 40), "2026-01-05"));
  EXPECT_TRUE(player->take().empty());
  EXPECT_EQ(testing::countMessages(*sink, "schedule: no playable content for c3 — skipping slot"), 1);

  // The channel did not take: no mark, false.
  player->refuseChannel = true;
  // The player is still on c1 from the application above, so after the refusal its channel isn't
  // c2 and run returns before the mark.
  EXPECT_FALSE(apply(slot("c2", false), "2026-01-06"));
  EXPECT_EQ(player->take(), (Strings{"apply c2 " + kPlainOrder}));
}

TEST_F(ApplierTest, HoldAbandonsBeforeTouchingThePlayer) {
  held = true;
  EXPECT_FALSE(apply(slot("c1", false, 30), "2026-01-05"));
  EXPECT_TRUE(lookups.empty());
  held = false;
  // The hold begins while the content is resolved.
  holdWhileResolving = true;
  // c2 is missing from the cache, so the lookup reaches the network double, which raises the hold.
  // Neither volume 30 nor the channel gets to the player.
  EXPECT_FALSE(apply(slot("c2", false, 30), "2026-01-05"));
  EXPECT_TRUE(player->take().empty());
}

// Two calls made during a restore must end in one set of events; separate applications would each
// leave their own mark. The expected adopt also shows when the snapshot is taken: one from the
// time of the call would not have the player on c1 and would give a reseat instead.
TEST_F(ApplierTest, SameOccurrenceSharesOneApplicationAndWaitsForTheRestore) {
  async::Promise<void> restore;
  player->pending = restore.future();
  auto first = applier->apply(slot("c1", true), "2026-01-05");
  auto second = applier->apply(slot("c1", true), "2026-01-05");
  loop.runUntilIdle();
  EXPECT_TRUE(player->take().empty());
  // The snapshot is taken after the restore: the restored player is on c1.
  player->channel = "c1";
  player->playing = true;
  // Stored before the restore completes, since shuffledStart reads the store only after that. With
  // the id known and the player on c1, only the order is adopted.
  async::testing::settle(loop, store->write("2026-01-05|" + kKey));
  restore.complete();
  EXPECT_TRUE(async::testing::settle(loop, first));
  EXPECT_TRUE(async::testing::settle(loop, second));
  EXPECT_EQ(player->take(), (Strings{"adopt " + kMondayOrder, "mark c1 " + kKey}));
}

}  // namespace
}  // namespace yosk::schedule
