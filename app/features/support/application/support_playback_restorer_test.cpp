/*
 * Checks the restorer against the real preferences store, so that the stored JSON, its older forms
 * and the removal of broken snapshots are covered along with the restore itself. Most tests start
 * from stationInput(), change a field or two, save it through the restorer and compare the calls
 * recorded by the port. Time is virtual for debounce and retries, but the store's worker needs
 * real time, so futures that depend on it are settled through done().
 */
#include "features/support/application/support_playback_restorer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/utils/errors.h"

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/durable_windows_preferences_store.h"
#include "core/storage/testing/temp_dir.h"
#include "features/support/data/shared_preferences_support_playback_snapshot_store.h"
#include "features/support/testing/recording_restoration_port.h"

namespace yosk::support {
namespace {

using std::chrono::milliseconds;
using Status = SupportPlaybackRestoreStatus;
using nlohmann::json;

// A whole second, so the microseconds or milliseconds that a test adds can be read off directly in
// the stored or parsed time.
const Instant kAt = std::chrono::sys_days{std::chrono::January / 5 / 2026} + std::chrono::hours(9);

// A valid capture of a playing, muted station at level 80. The empty stationBlockId is deliberate
// input for the rule that an empty text is stored as absent, and the 5 microseconds show that the
// full precision is kept.
SupportPlaybackCaptureInput stationInput() {
  SupportPlaybackCaptureInput in;
  in.pairingId = "device-1";
  in.supportSessionId = "s1";
  in.clientInstanceId = "process-a";
  in.capturedAt = kAt + std::chrono::microseconds(5);
  in.source = SupportPlaybackSource::station;
  in.stationId = "st-1";
  in.stationVersion = 4;
  in.stationBlockId = "";
  in.schedule = SupportScheduleProjection{"device-1", 7, "Asia/Ho_Chi_Minh", "slot-a", true};
  in.volumePercent = 80;
  in.muted = true;
  in.loopMode = player::VenueLoopMode::one;
  in.shuffleEnabled = true;
  in.intendedPlaying = true;
  return in;
}

// Over the real preferences store in a folder of its own.
class SupportPlaybackRestorerTest : public ::testing::Test {
 protected:
  SupportPlaybackRestorerTest() {
    auto opened = done(storage::DurableWindowsPreferencesStore::open(dir.path()));
    prefs = std::make_shared<storage::SharedPreferences>(opened);
    store = std::make_shared<SharedPreferencesSupportPlaybackSnapshotStore>(
        async::Future<std::shared_ptr<storage::SharedPreferences>>::value(prefs), logger->scoped(logging::singleDeviceProcessProvenance()));
    // No delay is passed, so the pauses between tries run on the loop's virtual time and
    // loop.advance() controls them.
    restorer = std::make_shared<SupportPlaybackRestorer>(store, port);
  }
  // The store writes on a worker after its debounce: virtual time moves on
  // and real time is given to the worker until the future completes.
  template <class T>
  T done(async::Future<T> future) {
    // At most 200 rounds of 50 ms virtual and up to 20 ms real time: 10 virtual seconds, or about
    // 4 real ones, before settle takes over.
    for (int step = 0; step < 200 && !future.isCompleted(); ++step) {
      loop.advance(milliseconds(50));
      loop.runUntil([&] { return future.isCompleted(); }, milliseconds(20));
    }
    return async::testing::settle(loop, future);
  }
  void save(const SupportPlaybackCaptureInput& in) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(done(restorer->capture(SupportPlaybackSnapshot::capture(in))));
  }
  // Writes under the key that the store reads for device-1 and goes round the checks in capture(),
  // so a test can plant old or broken text.
  void storeText(const std::string& text) {
    done(prefs->setString(SupportPlaybackSnapshot::keyFor("device-1"), text));
  }
  std::optional<std::string> storedText() const { return prefs->getString(SupportPlaybackSnapshot::keyFor("device-1")); }
  SupportPlaybackRestoreResult restore(const std::string& session = "s1") {
    return done(restorer->restore("device-1", session));
  }

  async::ManualEventLoop loop;
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::singleDeviceProcessProvenance());
  storage::testing::TempDir dir;
  std::shared_ptr<storage::SharedPreferences> prefs;
  std::shared_ptr<SharedPreferencesSupportPlaybackSnapshotStore> store;
  std::shared_ptr<testing::RecordingRestorationPort> port = std::make_shared<testing::RecordingRestorationPort>();
  std::shared_ptr<SupportPlaybackRestorer> restorer;
};

TEST_F(SupportPlaybackRestorerTest, CaptureStoresTheSnapshotInItsStoredForm) {
  save(stationInput());
  const auto stored = json::parse(*storedText());
  // The plain json type sorts its keys, so the order of the fields can only be seen through
  // ordered_json.
  const auto ordered = nlohmann::ordered_json::parse(*storedText());
  std::vector<std::string> order;
  for (const auto& [key, value] : ordered.items()) order.push_back(key);
  EXPECT_EQ(order, (std::vector<std::string>{"schemaVersion", "pairingId", "supportSessionId", "clientInstanceId",
                                             "capturedAt", "source", "channelId", "currentTrackId", "stationId",
                                             "stationVersion", "stationBlockId", "schedule", "volumePercent",
                                             "loopMode", "loopAll", "shuffleEnabled", "intendedPlaying",
                                             "levelPercent", "muted"}));
  EXPECT_EQ(stored["capturedAt"], "2026-01-05T09:00:00.000005Z");
  // The input is level 80 and muted: volumePercent holds the audible 0, while levelPercent and
  // muted keep what a restore needs to bring back both.
  EXPECT_EQ(stored["volumePercent"], 0) << "what the venue heard, for earlier readers";
  EXPECT_EQ(stored["levelPercent"], 80);
  EXPECT_EQ(stored["muted"], true);
  EXPECT_TRUE(stored["stationBlockId"].is_null()) << "an empty text is absent";
  // The captured mode is one, yet loopAll is written as true; the exact mode is in loopMode.
  EXPECT_EQ(stored["loopAll"], true);
  const auto read = done(store->read("device-1"));
  ASSERT_TRUE(read);
  // Equality holds despite the empty stationBlockId, because capturing the same input again drops
  // the empty text in the same way.
  EXPECT_EQ(*read, SupportPlaybackSnapshot::capture(stationInput()));
}

TEST_F(SupportPlaybackRestorerTest, EarlierAndLegacyFormsAreStillRead) {
  auto legacy = SupportPlaybackSnapshot::capture(stationInput()).encode();
  // Without these three fields a reader has to fall back: volumePercent 35 is taken as the level,
  // muted becomes false and loopAll true gives mode all, although the capture had mode one.
  legacy.erase("loopMode");
  legacy.erase("levelPercent");
  legacy.erase("muted");
  legacy["volumePercent"] = 35;
  legacy["loopAll"] = true;
  // Three fraction digits instead of the six that a new snapshot is written with; both must be
  // read, here as 250 ms past kAt.
  legacy["capturedAt"] = "2026-01-05T09:00:00.250Z";
  storeText(legacy.dump());
  const auto read = done(store->read("device-1"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->loopMode(), player::VenueLoopMode::all);
  EXPECT_EQ(read->volumePercent(), 35);
  EXPECT_FALSE(read->muted());
  EXPECT_EQ(read->fields().capturedAt, kAt + milliseconds(250));
}

TEST_F(SupportPlaybackRestorerTest, InvalidStoredSnapshotsAreRemovedOnReading) {
  const auto valid = SupportPlaybackSnapshot::capture(stationInput()).encode();
  // Each change breaks one rule in a fresh copy of a valid snapshot, so a row that fails points at
  // that rule.
  struct Case {
    const char* what;
    std::function<void(nlohmann::ordered_json&)> change;
  };
  const Case cases[] = {
      {"volume 101", [](auto& j) { j["volumePercent"] = 101; }},
      {"source Channel", [](auto& j) { j["source"] = "Channel"; }},
      {"empty channel", [](auto& j) { j["channelId"] = ""; }},
      {"schema 2", [](auto& j) { j["schemaVersion"] = 2; }},
      {"loop mode All", [](auto& j) { j["loopMode"] = "All"; }},
      {"no loop at all", [](auto& j) { j.erase("loopMode"); j.erase("loopAll"); }},
      {"bad time", [](auto& j) { j["capturedAt"] = "yesterday"; }},
      {"station source without station", [](auto& j) { j["stationId"] = nullptr; }},
      {"negative station version", [](auto& j) { j["stationVersion"] = -1; }},
      {"schedule without zone", [](auto& j) { j["schedule"].erase("timezone"); }},
      {"level 120", [](auto& j) { j["levelPercent"] = 120; }},
  };
  for (const auto& c : cases) {
    auto broken = valid;
    c.change(broken);
    storeText(broken.dump());
    // Text that cannot be read counts as no snapshot, not as a failed restore, and it is deleted
    // so that it is not met again on the next reading.
    EXPECT_EQ(restore().status, Status::noSnapshot) << c.what;
    EXPECT_FALSE(storedText()) << c.what;
  }
  storeText("{not json");
  EXPECT_EQ(restore().status, Status::noSnapshot);
  EXPECT_FALSE(storedText());
  EXPECT_TRUE(port->calls.empty());
}

// The slot replaces only the source. Loop, shuffle, volume and mute still come from the snapshot,
// where loop 2 is the captured mode one.
TEST_F(SupportPlaybackRestorerTest, TheScheduleSlotWinsOverTheCapturedStation) {
  save(stationInput());
  port->schedule = {true, "ch-slot"};
  EXPECT_EQ(restore().status, Status::restored);
  EXPECT_EQ(port->calls, (std::vector<std::string>{"refresh", "schedule ch-slot", "loop 2", "shuffle on", "volume 80",
                                                   "muted", "play"}));
  EXPECT_FALSE(storedText());
}

TEST_F(SupportPlaybackRestorerTest, EachResultKind) {
  struct Case {
    const char* what;
    SupportPlaybackSource source;
    bool intendedPlaying;
    // Maps the text of a port call to the number of times it is refused. Three uses up every try;
    // a smaller number lets a later try succeed.
    std::map<std::string, int> failures;
    std::string session;
    Status status;
    std::vector<std::string> calls;
  };
  // The expected calls show where each restore stops: a refused source keeps the settings from
  // being tried, a refused volume keeps mute and play from being sent, and a foreign session is
  // turned away before the schedule is refreshed.
  const Case cases[] = {
      {"station back", SupportPlaybackSource::station, false, {}, "s1", Status::restored,
       {"refresh", "station st-1", "loop 2", "shuffle on", "volume 80", "muted", "pause"}},
      {"nothing to play, paused", SupportPlaybackSource::none, false, {}, "s1", Status::restored,
       {"refresh", "loop 2", "shuffle on", "volume 80", "muted", "pause"}},
      {"play intent without a source", SupportPlaybackSource::none, true, {}, "s1", Status::failed, {"refresh"}},
      {"station refused three times", SupportPlaybackSource::station, true, {{"station st-1", 3}}, "s1",
       Status::failed, {"refresh", "station st-1", "station st-1", "station st-1"}},
      {"volume refused three times", SupportPlaybackSource::station, true, {{"volume 80", 3}}, "s1", Status::partial,
       {"refresh", "station st-1", "loop 2", "shuffle on", "volume 80", "volume 80", "volume 80"}},
      {"another session", SupportPlaybackSource::station, true, {}, "s2", Status::staleSnapshot, {}},
  };
  for (const auto& c : cases) {
    auto in = stationInput();
    in.source = c.source;
    in.intendedPlaying = c.intendedPlaying;
    // capture() rejects a source of none that still names a station, so the station fields have to
    // go before the save.
    if (c.source == SupportPlaybackSource::none) {
      in.stationId.reset();
      in.stationVersion.reset();
    }
    save(in);
    port->calls.clear();
    // Replaces the whole map, so refusals left over from one row cannot reach the next.
    port->failures = c.failures;
    EXPECT_EQ(restore(c.session).status, c.status) << c.what;
    EXPECT_EQ(port->calls, c.calls) << c.what;
    EXPECT_FALSE(storedText()) << c.what << ": a finished restore is not tried again";
  }
  EXPECT_EQ(restore().status, Status::noSnapshot);
}

TEST_F(SupportPlaybackRestorerTest, ThreeTries250MillisecondsApart) {
  auto in = stationInput();
  in.source = SupportPlaybackSource::channel;
  in.channelId = "ch-1";
  in.stationId.reset();
  save(in);
  // Two refusals leave the third try to succeed. The tries fall at 0, 250 and 500 ms of virtual
  // time.
  port->failures = {{"channel ch-1", 2}};
  auto restoring = restorer->restore("device-1", "s1");
  loop.runUntilIdle();
  EXPECT_EQ(std::count(port->calls.begin(), port->calls.end(), "channel ch-1"), 1);
  // Stops 1 ms short of the pause, so a retry that came too early would show up as a second call.
  loop.advance(milliseconds(249));
  EXPECT_EQ(std::count(port->calls.begin(), port->calls.end(), "channel ch-1"), 1);
  loop.advance(milliseconds(1));
  EXPECT_EQ(std::count(port->calls.begin(), port->calls.end(), "channel ch-1"), 2);
  loop.advance(milliseconds(250));
  EXPECT_EQ(done(restoring).status, Status::restored);
  EXPECT_EQ(std::count(port->calls.begin(), port->calls.end(), "channel ch-1"), 3);
}

TEST_F(SupportPlaybackRestorerTest, ADiscardSupersedesARunningRestoreAndDeletesTheSnapshot) {
  save(stationInput());
  // Keeps the next port call, the refresh, pending until held completes, which stops the restore
  // in the middle of its first step.
  port->holdNext.emplace();
  auto held = *port->holdNext;
  auto restoring = restorer->restore("device-1", "s1");
  loop.runUntilIdle();
  ASSERT_EQ(port->calls, std::vector<std::string>{"refresh"});
  // Raises the generation at once, while its drain and removal wait on the chain behind the
  // restore. Completing the refresh then takes the restore to its check, where it stops as
  // superseded.
  auto discarding = restorer->closeAdmissionAndDiscard("device-1", "s1");
  held.complete();
  EXPECT_EQ(done(restoring).status, Status::superseded);
  done(discarding);
  EXPECT_EQ(port->calls, std::vector<std::string>{"refresh"}) << "no step after the supersession";
  EXPECT_EQ(port->drains, 1);
  EXPECT_FALSE(storedText());
  EXPECT_FALSE(done(restorer->capture(SupportPlaybackSnapshot::capture(stationInput())))) << "admission stays closed";
  // Admission stays closed after a discard, even with the chain empty; only reopening it makes the
  // same capture succeed.
  done(restorer->reopenAdmissionAfterDrain());
  EXPECT_TRUE(done(restorer->capture(SupportPlaybackSnapshot::capture(stationInput()))));
}

TEST_F(SupportPlaybackRestorerTest, CaptureRulesNameTheInput) {
  auto in = stationInput();
  in.volumePercent = 101;
  // Caught by hand and not with EXPECT_THROW, because the name carried by the error is checked as
  // well.
  try {
    SupportPlaybackSnapshot::capture(in);
    ADD_FAILURE();
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.name(), "input");
  }
  in = stationInput();
  // The input still has station st-1, which contradicts a source of none, so the capture is
  // refused although each field is valid by itself.
  in.source = SupportPlaybackSource::none;
  EXPECT_THROW(SupportPlaybackSnapshot::capture(in), ArgumentError) << "none with a station";
}

}  // namespace
}  // namespace yosk::support
