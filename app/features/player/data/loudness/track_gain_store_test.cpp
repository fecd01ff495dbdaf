// Track gains over the real preferences store: what is stored decides, a
// stored entry gives way only to a newer measurement, and the stored text is
// exactly the JSON other versions of the app read.
#include "features/player/data/loudness/track_gain_store.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/storage/durable_windows_preferences_store.h"
#include "core/storage/testing/temp_dir.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;

// 2026-01-05T09:00:00Z
const TrackGainTime kT = std::chrono::time_point_cast<std::chrono::microseconds>(
    std::chrono::sys_days(std::chrono::year(2026) / 1 / 5) + 9h);

TrackGainEntry timed(double gain, TrackGainTime at, std::int64_t version = 1) { return {gain, version, at}; }
TrackGainEntry untimed(double gain, std::int64_t version) { return {gain, version, std::nullopt}; }

// Runs the store over real preferences in a temporary directory, on a loop the test moves by hand.
// open() can be called again to build new objects over the same directory, as a restart of the app
// would.
class TrackGainStoreTest : public ::testing::Test {
 protected:
  TrackGainStoreTest() {
    logger->addSink(sink);
    open();
  }

  void open() {
    auto opened = storage::DurableWindowsPreferencesStore::open(dir.path());
    // The open has to finish before get() can take its result, and it moves on only when the loop
    // runs.
    loop.runUntilIdle();
    prefsStore = opened.get();
    prefs = std::make_shared<storage::SharedPreferences>(prefsStore);
    store = std::make_shared<SharedPrefsTrackGainStore>(prefs, logger->scoped(logger->provenance()));
  }
  // Writes what the store reads, as a damaged or older value would be.
  void storeRaw(const std::string& trackId, const std::string& text) {
    // Goes past the store and its mutation chain, so supersedes has no say and the text replaces
    // whatever was there.
    auto f = prefs->setString(trackGainKey(trackId), text);
    loop.runUntilIdle();
  }
  std::optional<std::string> raw(const std::string& trackId) { return prefs->getString(trackGainKey(trackId)); }
  // Records and waits until the write has landed on disk.
  void record(const std::string& trackId, const TrackGainEntry& entry) {
    auto f = store->record(trackId, entry);
    loop.advance(1s);
    // A failed ASSERT leaves only this helper, so the test itself goes on, marked as failed. get()
    // then rethrows an error from the write.
    ASSERT_TRUE(f.isCompleted());
    f.get();
  }
  std::vector<std::string> takeLog() { return sink->takeSummaries(); }

  // The loop and the directory stand above the stores, so they exist before them and are destroyed
  // after them.
  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::shared_ptr<storage::DurableWindowsPreferencesStore> prefsStore;
  std::shared_ptr<storage::SharedPreferences> prefs;
  std::shared_ptr<SharedPrefsTrackGainStore> store;
};

TEST(TrackGainEntryTest, SupersedesByTimeFirstThenByAnalyserVersion) {
  struct Case {
    const char* name;
    TrackGainEntry next, stored;
    bool replaces;
  };
  // When both entries have a time, the version has no say: version 9 loses to version 1 if it was
  // measured a second earlier. A time also wins over none, even one a day before kT with version 1
  // against version 9. Versions count only when neither entry has a time.
  const std::vector<Case> cases = {
      {"later time", timed(-3, kT + 1s), timed(-6, kT), true},
      {"equal time", timed(-3, kT), timed(-6, kT), true},
      {"a second earlier", timed(-3, kT - 1s), timed(-6, kT), false},
      {"a microsecond earlier", timed(-3, kT - 1us), timed(-6, kT), false},
      {"earlier time despite a newer analyser", timed(-3, kT - 1s, 9), timed(-6, kT, 1), false},
      {"timed over untimed", timed(-3, kT - 24h, 1), untimed(-6, 9), true},
      {"untimed never over timed", untimed(-3, 9), timed(-6, kT, 1), false},
      {"untimed, newer analyser", untimed(-3, 3), untimed(-6, 2), true},
      {"untimed, same analyser", untimed(-3, 2), untimed(-6, 2), true},
      {"untimed, older analyser", untimed(-3, 1), untimed(-6, 2), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.next.supersedes(c.stored), c.replaces) << c.name;
}

TEST(TrackGainEntryTest, JsonTextIsExact) {
  struct Case {
    TrackGainEntry entry;
    std::string json;
  };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so that row shows the version is
  // written as an integer. Times get three fractional digits when the microseconds make whole
  // milliseconds (.000, .120) and six otherwise (.123456, .001001).
  const std::vector<Case> cases = {
      {untimed(-6.5, 3), R"({"gainDb":-6.5,"analyzerVersion":3})"},
      {untimed(6, 2), R"({"gainDb":6.0,"analyzerVersion":2})"},
      {untimed(0, 0), R"({"gainDb":0.0,"analyzerVersion":0})"},
      {untimed(-24, -1), R"({"gainDb":-24.0,"analyzerVersion":-1})"},
      {untimed(-0.1, 9007199254740993), R"({"gainDb":-0.1,"analyzerVersion":9007199254740993})"},
      {timed(-6.5, kT, 3), R"({"gainDb":-6.5,"analyzerVersion":3,"measuredAt":"2026-01-05T09:00:00.000Z"})"},
      {timed(1.25, kT + 120ms, 3), R"({"gainDb":1.25,"analyzerVersion":3,"measuredAt":"2026-01-05T09:00:00.120Z"})"},
      {timed(1.25, kT + 123456us, 3),
       R"({"gainDb":1.25,"analyzerVersion":3,"measuredAt":"2026-01-05T09:00:00.123456Z"})"},
      {timed(1.25, kT + 1001us, 3), R"({"gainDb":1.25,"analyzerVersion":3,"measuredAt":"2026-01-05T09:00:00.001001Z"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.entry.toJson(), c.json);
}

TEST_F(TrackGainStoreTest, RecordWritesTheJsonUnderTheTrackKeyAndItSurvivesAReopen) {
  record("trk-1", timed(-6.5, kT + 123456us, 3));
  record("trk-2", untimed(6, 2));
  EXPECT_EQ(prefs->getKeys(), (std::set<std::string>{"yosk_track_gain_v1:trk-1", "yosk_track_gain_v1:trk-2"}));
  EXPECT_EQ(raw("trk-1"), R"({"gainDb":-6.5,"analyzerVersion":3,"measuredAt":"2026-01-05T09:00:00.123456Z"})");
  EXPECT_EQ(raw("trk-2"), R"({"gainDb":6.0,"analyzerVersion":2})");

  // The reopened store reads from disk, so the writes have to be flushed before the old one is let
  // go.
  auto flushed = prefsStore->flush();
  loop.runUntilIdle();
  ASSERT_TRUE(flushed.get());
  prefsStore.reset();
  open();
  EXPECT_EQ(store->gainDbFor("trk-1"), -6.5);
  EXPECT_EQ(store->gainDbFor("trk-2"), 6.0);
  EXPECT_EQ(store->gainDbFor("trk-3"), std::nullopt);
  // The time read back still decides: an entry a microsecond older loses.
  record("trk-1", timed(-1, kT + 123455us, 3));
  // The stored time ends in .123456 and the new one in .123455. Had the stored time been cut to
  // .123 on the way to disk or back, the new entry would have won and the gain would be -1.
  EXPECT_EQ(store->gainDbFor("trk-1"), -6.5);
  EXPECT_EQ(takeLog(), std::vector<std::string>{});
}

TEST_F(TrackGainStoreTest, StoredGainsAreClampedOnRead) {
  // Covers values outside, on and inside the limits: -30, -24.5 and -24 all read as -24, 9 and 6
  // both read as 6, and 3 and 0 come back unchanged.
  for (const auto& [stored, read] : std::vector<std::pair<double, double>>{
           {-30, -24.0}, {9, 6.0}, {3, 3.0}, {-24, -24.0}, {6, 6.0}, {-24.5, -24.0}, {0, 0.0}}) {
    storeRaw("trk", untimed(stored, 1).toJson());
    EXPECT_EQ(store->gainDbFor("trk"), read) << stored;
  }
  // The stored value itself is kept as it came.
  EXPECT_EQ(raw("trk"), R"({"gainDb":0.0,"analyzerVersion":1})");
}

TEST_F(TrackGainStoreTest, ARecordReplacesTheStoredEntryOnlyWhenNewer) {
  record("trk", timed(-6, kT));
  record("trk", timed(-1, kT - 1s));
  EXPECT_EQ(store->gainDbFor("trk"), -6.0);
  // An analyser version of 99 does not help an entry without a time against one that has it.
  record("trk", untimed(-2, 99));
  EXPECT_EQ(store->gainDbFor("trk"), -6.0);
  // The same time as the stored entry is enough to replace it, so measuring again with an equal
  // time corrects the gain.
  record("trk", timed(-3, kT));
  EXPECT_EQ(store->gainDbFor("trk"), -3.0);

  // A second key shows the rule without times. The versions recorded are 2, 2, 1 and 3; equal and
  // higher ones replace, so the gain goes from -6 to -5, stays there for version 1, and ends at
  // -4.
  record("plain", untimed(-6, 2));
  record("plain", untimed(-5, 2));
  EXPECT_EQ(store->gainDbFor("plain"), -5.0);
  record("plain", untimed(-4, 1));
  EXPECT_EQ(store->gainDbFor("plain"), -5.0);
  record("plain", untimed(-4, 3));
  EXPECT_EQ(store->gainDbFor("plain"), -4.0);
}

TEST_F(TrackGainStoreTest, RecordsIssuedTogetherDecideAgainstEachOthersWrites) {
  // Both start before either has written: the second must still see the first.
  auto first = store->record("trk", timed(-6, kT));
  // A decision made at the time of the call would find nothing stored here and write -1. Made on
  // the chain, it finds the first entry, which is a second newer, and leaves -6.
  auto second = store->record("trk", timed(-1, kT - 1s));
  // The same for entries without a time: version 2 has to lose to the version 3 issued just before
  // it.
  auto third = store->record("plain", untimed(-6, 3));
  auto fourth = store->record("plain", untimed(-1, 2));
  loop.advance(2s);
  ASSERT_TRUE(second.isCompleted() && fourth.isCompleted());
  EXPECT_EQ(store->gainDbFor("trk"), -6.0);
  EXPECT_EQ(store->gainDbFor("plain"), -6.0);
}

TEST_F(TrackGainStoreTest, DamagedValuesReadAsAbsentAndTheNextRecordReplacesThem) {
  struct Case {
    const char* name;
    std::string text;
    bool warns;
  };
  // Only text the parser rejects gives a warning. Valid JSON of the wrong shape is absent without
  // one, and so is 1e300, a proper number that does not fit in 64 bits.
  const std::vector<Case> cases = {
      {"empty", "", false},
      {"not JSON", "{gainDb:", true},
      {"trailing garbage", R"({"gainDb":1.0,"analyzerVersion":1}x)", true},
      {"an array", "[1,2]", false},
      {"a number", "3.5", false},
      {"a string", R"("x")", false},
      {"gain missing", R"({"analyzerVersion":1})", false},
      {"gain not a number", R"({"gainDb":"-3","analyzerVersion":1})", false},
      {"gain null", R"({"gainDb":null,"analyzerVersion":1})", false},
      {"version missing", R"({"gainDb":-3.0})", false},
      {"version not a number", R"({"gainDb":-3.0,"analyzerVersion":"1"})", false},
      {"version too large", R"({"gainDb":-3.0,"analyzerVersion":1e300})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Overwrites the good entry that the case before left under the same key.
    storeRaw("trk", c.text);
    EXPECT_EQ(store->gainDbFor("trk"), std::nullopt);
    // Taken after exactly one read, so it must hold one warning or none.
    const auto log = takeLog();
    if (c.warns) {
      EXPECT_EQ(log, std::vector<std::string>{"W player.loudness track gain store: failed to decode persisted JSON"});
    } else {
      EXPECT_EQ(log, std::vector<std::string>{});
    }
    // Even an old, untimed measurement replaces a damaged value.
    record("trk", untimed(-2, 0));
    EXPECT_EQ(store->gainDbFor("trk"), -2.0);
    // Deciding on the record read the damaged text once more, and text that is not JSON warned
    // again. Those lines are dropped so that the next case starts with an empty log.
    takeLog();
  }
}

TEST_F(TrackGainStoreTest, TheWarningCarriesTheParseErrorAndTheLoggersOwnProvenance) {
  storeRaw("trk", "{");
  store->gainDbFor("trk");
  ASSERT_EQ(sink->records.size(), 1u);
  // The fixture scopes the store's logger with the logger's own provenance, so the warning belongs
  // to the host and not to a device.
  EXPECT_EQ(sink->records[0].provenance, logging::LogProvenance::host("host-1"));
  ASSERT_TRUE(sink->records[0].error.has_value());
  // Looks for one word only, because the rest of the message is worded by the JSON library.
  EXPECT_NE(sink->records[0].error->find("parse"), std::string::npos) << *sink->records[0].error;
}

TEST_F(TrackGainStoreTest, LenientFieldsAreReadAsTheyCome) {
  // A fractional version is truncated: 2.9 reads as 2, which version 2 replaces.
  storeRaw("a", R"({"gainDb":-3,"analyzerVersion":2.9})");
  // The gain is written here as an integer, and any JSON number is accepted for it.
  EXPECT_EQ(store->gainDbFor("a"), -3.0);
  // If 2.9 were kept whole or rounded up to 3, version 2 would be the older one and the gain would
  // stay at -3.
  record("a", untimed(-4, 2));
  EXPECT_EQ(store->gainDbFor("a"), -4.0);

  // A time that does not parse is no time: an untimed newer analyser replaces it.
  storeRaw("b", R"({"gainDb":-3.0,"analyzerVersion":2,"measuredAt":"yesterday"})");
  record("b", untimed(-4, 2));
  // Version 2 over version 2 is enough here. Had "yesterday" counted as a time, the untimed record
  // would have lost and the gain would still be -3.
  EXPECT_EQ(store->gainDbFor("b"), -4.0);

  // A time with an offset is the same instant in UTC.
  storeRaw("c", R"({"gainDb":-3.0,"analyzerVersion":2,"measuredAt":"2026-01-05T11:00:00+02:00"})");
  record("c", timed(-4, kT - 1us));
  // 11:00 at +02:00 is 09:00 UTC, which is kT. An entry one microsecond before it loses, and the
  // one at kT itself replaces it next.
  EXPECT_EQ(store->gainDbFor("c"), -3.0);
  record("c", timed(-4, kT));
  EXPECT_EQ(store->gainDbFor("c"), -4.0);

  // Extra keys are ignored.
  storeRaw("d", R"({"gainDb":1.5,"analyzerVersion":1,"note":"x"})");
  EXPECT_EQ(store->gainDbFor("d"), 1.5);
  EXPECT_EQ(takeLog(), std::vector<std::string>{});
}

TEST_F(TrackGainStoreTest, TheProviderWaitsForThePreferences) {
  // The provider takes its logger from the installed one, so this has to come before the provider
  // is first used.
  logging::AppLogger::install(logger);
  async::Promise<std::shared_ptr<storage::SharedPreferences>> loaded;
  di::ProviderContainer container({storage::sharedPreferencesProvider.overrideWith(
      [&loaded](di::Ref) { return loaded.future(); })});
  auto sub = container.listen(trackGainStoreProvider, [](const auto&, const auto&) {});
  loop.runUntilIdle();
  EXPECT_TRUE(container.read(trackGainStoreProvider).isLoading());
  // Written through the fixture's own store while the provider still waits. The provider's store
  // is built later over the same preferences and has to find this entry.
  record("trk", untimed(-7, 1));
  loaded.complete(prefs);
  loop.runUntilIdle();
  const auto value = container.read(trackGainStoreProvider);
  ASSERT_TRUE(value.hasValue());
  EXPECT_EQ((*value.value())->gainDbFor("trk"), -7.0);
  storeRaw("bad", "{");
  (*value.value())->gainDbFor("bad");
  // The warning reached this sink, so the provider's store logs through the installed logger, and
  // with that logger's provenance.
  ASSERT_EQ(sink->records.size(), 1u);
  EXPECT_EQ(sink->records[0].provenance, logger->provenance());
  container.dispose();
  // install is a static call whose effect would outlast this test. The container goes first,
  // because its store still holds a logger taken from the installed one.
  logging::AppLogger::uninstall();
}

}  // namespace
}  // namespace yosk::player
