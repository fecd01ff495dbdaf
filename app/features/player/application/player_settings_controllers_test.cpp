// Volume and play mode over the real preferences store: each player's key,
// the defaults, what each operation does to the state and to the stored
// document, unreadable documents, and changes made while the preferences load.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/logging_providers.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/storage/durable_windows_preferences_store.h"
#include "core/storage/storage_providers.h"
#include "core/storage/testing/temp_dir.h"
#include "features/player/application/playback_options_controller.h"
#include "features/player/application/player_setting_documents.h"
#include "features/player/application/volume_controller.h"

namespace yosk::player {

// GoogleTest finds PrintTo by argument-dependent lookup, which would miss an overload in the
// unnamed namespace below. A muted level of 0.35 prints as {level 0.35, muted}.
void PrintTo(const PlayerVolume& v, std::ostream* os) { *os << "{level " << v.level << (v.muted ? ", muted}" : "}"); }
void PrintTo(const PlayerPlaybackOptions& o, std::ostream* os) { *os << encodePlaybackOptions(o); }

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Both keys end in the player id that player() uses by default.
constexpr const char* kVolumeKey = "yosk.player.volume.dev-1";
constexpr const char* kPlayModeKey = "yosk.player.playMode.dev-1";

// Joins a hand-driven loop, a durable store in a temporary directory and a recording logger, and
// builds containers that stand for players. Whether a test calls install before or after it makes
// a player matters: that order decides if the settings are read with or without a store in place.
class PlayerSettingsTest : public ::testing::Test {
 protected:
  // The platform store and the preferences instance are static and outlive a test, so they are
  // cleared on both sides of it; otherwise the next test could see this one's store.
  PlayerSettingsTest() { uninstall(); }
  ~PlayerSettingsTest() override { uninstall(); }

  static void uninstall() {
    storage::PreferencesStorePlatform::setInstance(nullptr);
    storage::SharedPreferences::resetInstance();
  }
  // The durable store, holding `seeded` (keys without the store's prefix).
  void install(std::vector<std::pair<std::string, std::string>> seeded = {}) {
    // Opening finishes on the loop, so the loop has to run before get can give the store.
    auto opened = storage::DurableWindowsPreferencesStore::open(dir.path());
    loop.runUntilIdle();
    store = opened.get();
    // The seeds go in before the store is made the platform instance, so the first preferences to
    // load already hold them. The volume key of dev-1 is seeded as app.yosk.player.volume.dev-1
    // and read back without the app. part.
    for (const auto& [key, value] : seeded) store->setValue("app." + key, value);
    storage::PreferencesStorePlatform::setInstance(store);
    loop.runUntilIdle();
  }
  static std::shared_ptr<storage::SharedPreferences> preferences() { return storage::SharedPreferences::getInstance(); }
  // Empty when nothing is stored under the key, which lets a test check that a key was not
  // written.
  static std::optional<std::string> stored(const std::string& key) { return preferences()->getString(key); }
  // Puts a start document in place and waits for its write. ASSERT_TRUE needs a function returning
  // void and leaves only this helper, so the calling test goes on after a failure here.
  void store_(const std::string& key, const std::string& text) {
    auto written = preferences()->setString(key, text);
    loop.advance(std::chrono::seconds(1));
    ASSERT_TRUE(async::testing::settle(loop, written));
  }
  // The id reaches the settings through the storage namespace override and the log through the
  // scoped logger. Containers share the installed preferences, so a second one with the same id
  // finds the documents the first one stored.
  std::unique_ptr<di::ProviderContainer> player(std::string id = "dev-1") {
    return std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>(id)),
        logging::deviceRuntimeLoggerProvider.overrideWithValue(
            logger->scoped(logging::LogProvenance::device("host-1", id)))});
  }
  // A player whose settings have read the loaded preferences (a container's
  // preferences provider resolves on the next microtask).
  std::unique_ptr<di::ProviderContainer> started(std::string id = "dev-1") {
    auto container = player(std::move(id));
    // These first reads create the controllers; running the loop afterwards lets the preferences
    // arrive, so the caller sees stored values and not the defaults.
    container->read(volumeControllerProvider);
    container->read(playerPlaybackOptionsProvider);
    loop.runUntilIdle();
    return container;
  }
  // Takes the lines away as well, so the next call covers just what was logged since.
  std::vector<std::string> takeLog() { return sink->takeSummaries(); }
  // A change completes once the store has written it, after its debounce.
  void land(async::Future<void> change) {
    // Time on the manual loop moves only when a test advances it, so the debounce is stepped over
    // before settling. The result of settle is not checked here; a write that did not land shows
    // up when the test compares the stored text.
    loop.advance(std::chrono::seconds(1));
    async::testing::settle(loop, std::move(change));
  }

  // Members are destroyed in reverse order, so the store pointer is released before the directory
  // it writes to and before the loop. The fixture's destructor has by then cleared the static
  // instances.
  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  std::shared_ptr<storage::DurableWindowsPreferencesStore> store;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(
      logging::LogProvenance::host("host-1"), std::vector<std::shared_ptr<logging::LogSink>>{sink});
};

// The player is read once with no store at all, then again after a store arrives that holds
// documents for dev-2 and one under the key without an id. Neither may leak into dev-1. A missing
// document is normal, so it gives no log line, unlike an unreadable one.
TEST_F(PlayerSettingsTest, DefaultsBeforeTheStoreIsLoadedAndWhenNothingIsStored) {
  auto dev1 = player();
  EXPECT_EQ(dev1->read(volumeControllerProvider), (PlayerVolume{1.0, false}));
  EXPECT_EQ(dev1->read(playerPlaybackOptionsProvider), (PlayerPlaybackOptions{VenueLoopMode::all, false}));
  install({{"yosk.player.volume.dev-2", R"({"schemaVersion":1,"level":0.2,"muted":true})"},
           {"yosk.player.volume", R"({"schemaVersion":1,"level":0.3,"muted":true})"},
           {"yosk.player.playMode.dev-2", R"({"schemaVersion":1,"loopMode":"one","shuffleEnabled":true})"}});
  loop.runUntilIdle();
  EXPECT_EQ(dev1->read(volumeControllerProvider), (PlayerVolume{1.0, false}));
  EXPECT_EQ(dev1->read(playerPlaybackOptionsProvider), (PlayerPlaybackOptions{VenueLoopMode::all, false}));
  EXPECT_EQ(dev1->read(volumeControllerProvider).engineVolume(), 1.0);
  EXPECT_THAT(takeLog(), IsEmpty());
}

TEST_F(PlayerSettingsTest, EachPlayerKeepsItsOwnSettingsAcrossARestart) {
  auto dev1 = player();
  auto dev2 = player("dev-2");
  install();
  auto volume = dev1->read(volumeControllerProvider.notifier());
  auto options = dev1->read(playerPlaybackOptionsProvider.notifier());
  // The order matters: setting a level clears mute, so calling setMuted first would end unmuted.
  auto level = volume->setLevel(35);
  auto muted = volume->setMuted(true);
  auto loop1 = options->setLoopMode(VenueLoopMode::one);
  auto shuffle = options->setShuffleEnabled(true);
  // Published at once, stored once the writes land.
  EXPECT_EQ(dev1->read(volumeControllerProvider), (PlayerVolume{0.35, true}));
  EXPECT_EQ(dev1->read(playerPlaybackOptionsProvider), (PlayerPlaybackOptions{VenueLoopMode::one, true}));
  land(level);
  land(muted);
  land(loop1);
  land(shuffle);
  EXPECT_EQ(stored(kVolumeKey), R"({"schemaVersion":1,"level":0.35,"muted":true})");
  EXPECT_EQ(stored(kPlayModeKey), R"({"schemaVersion":1,"loopMode":"one","shuffleEnabled":true})");
  // Nothing may be written under the key without a player id, and dev-2 must still show its
  // defaults.
  EXPECT_EQ(stored("yosk.player.volume"), std::nullopt);
  EXPECT_EQ(dev2->read(volumeControllerProvider), (PlayerVolume{1.0, false}));
  EXPECT_EQ(dev2->read(playerPlaybackOptionsProvider), (PlayerPlaybackOptions{VenueLoopMode::all, false}));

  // Dropping the container and building another with the same id plays a restart of the player.
  // The store stays installed throughout, so this covers reading the document again, not reopening
  // the store.
  dev1.reset();
  auto restarted = started();
  EXPECT_EQ(restarted->read(volumeControllerProvider), (PlayerVolume{0.35, true}));
  EXPECT_EQ(restarted->read(playerPlaybackOptionsProvider), (PlayerPlaybackOptions{VenueLoopMode::one, true}));
  // Mute silences the engine while the level of 0.35 is kept for unmuting.
  EXPECT_EQ(restarted->read(volumeControllerProvider).engineVolume(), 0.0);
}

TEST_F(PlayerSettingsTest, VolumeOperations) {
  using Op = std::function<async::Future<void>(VolumeController&)>;
  // Each row is a start value, one call and the wanted result. setLevel takes a percentage, clamps
  // it and clears mute: 150 gives 1.0, and 50 on a muted 0.5 changes only the mute.
  // setLevelKeepingMute leaves mute as it is; on a muted player a value of 0 or less is ignored,
  // so -3 keeps 0.5 and a later unmute returns to it.
  const struct {
    const char* name;
    PlayerVolume start;
    Op op;
    PlayerVolume want;
  } cases[] = {
      {"level", {1.0, false}, [](auto& v) { return v.setLevel(42); }, {0.42, false}},
      {"level below 0", {0.5, false}, [](auto& v) { return v.setLevel(-5); }, {0.0, false}},
      {"level above 100", {0.5, false}, [](auto& v) { return v.setLevel(150); }, {1.0, false}},
      {"level unmutes", {0.5, true}, [](auto& v) { return v.setLevel(40); }, {0.4, false}},
      {"level unmutes at the same level", {0.5, true}, [](auto& v) { return v.setLevel(50); }, {0.5, false}},
      {"keeping mute, unmuted", {1.0, false}, [](auto& v) { return v.setLevelKeepingMute(70); }, {0.7, false}},
      {"keeping mute, unmuted, to zero", {0.6, false}, [](auto& v) { return v.setLevelKeepingMute(0); }, {0.0, false}},
      {"keeping mute, unmuted, clamped", {0.6, false}, [](auto& v) { return v.setLevelKeepingMute(101); }, {1.0, false}},
      {"keeping mute, muted", {0.5, true}, [](auto& v) { return v.setLevelKeepingMute(70); }, {0.7, true}},
      {"keeping mute, muted, clamped", {0.5, true}, [](auto& v) { return v.setLevelKeepingMute(250); }, {1.0, true}},
      {"keeping mute, muted, zero changes nothing", {0.5, true}, [](auto& v) { return v.setLevelKeepingMute(0); }, {0.5, true}},
      {"keeping mute, muted, below zero changes nothing", {0.5, true}, [](auto& v) { return v.setLevelKeepingMute(-3); }, {0.5, true}},
      {"mute keeps the level", {0.3, false}, [](auto& v) { return v.setMuted(true); }, {0.3, true}},
      {"unmute", {0.3, true}, [](auto& v) { return v.setMuted(false); }, {0.3, false}},
      {"toggle mutes", {0.8, false}, [](auto& v) { return v.toggleMute(); }, {0.8, true}},
      {"toggle unmutes", {0.8, true}, [](auto& v) { return v.toggleMute(); }, {0.8, false}},
  };
  install();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row stores its own start document before its player exists, so no row depends on the
    // result of the one before.
    store_(kVolumeKey, encodeVolume(c.start));
    auto dev1 = started();
    ASSERT_EQ(dev1->read(volumeControllerProvider), c.start);
    land(c.op(*dev1->read(volumeControllerProvider.notifier())));
    const auto got = dev1->read(volumeControllerProvider);
    EXPECT_EQ(got, c.want);
    // The wanted engine volume follows from the wanted state: {0.7, muted} plays at 0.0, {0.7,
    // unmuted} at 0.7.
    EXPECT_EQ(got.engineVolume(), c.want.muted ? 0.0 : c.want.level);
    // This holds for the rows that change nothing too, where the stored text must still equal the
    // start document.
    EXPECT_EQ(stored(kVolumeKey), encodeVolume(c.want));
  }
  EXPECT_THAT(takeLog(), IsEmpty());
}

// Five calls give four notifications, because setting loop off twice publishes once. Station
// defaults restore loop all and shuffle off in a single step, so listeners hear one change and not
// two.
TEST_F(PlayerSettingsTest, PlayModeListenersHearEveryChange) {
  install();
  auto dev1 = player();
  std::vector<PlayerPlaybackOptions> heard;
  // The listener is not told the value already held, so the first entry heard is the shuffle
  // change.
  auto sub = dev1->listen(playerPlaybackOptionsProvider,
                          [&](const auto&, const PlayerPlaybackOptions& next) { heard.push_back(next); });
  auto options = dev1->read(playerPlaybackOptionsProvider.notifier());
  std::vector<async::Future<void>> changes;
  changes.push_back(options->setShuffleEnabled(true));
  changes.push_back(options->setLoopMode(VenueLoopMode::off));
  changes.push_back(options->setLoopMode(VenueLoopMode::off));  // no change
  changes.push_back(options->applyStationDefaults());
  changes.push_back(options->setLoopMode(VenueLoopMode::one));
  // No write is landed until all five calls have been made, so several are pending together and
  // their order is really tested.
  for (auto& f : changes) land(f);
  EXPECT_THAT(heard, ElementsAre(PlayerPlaybackOptions{VenueLoopMode::all, true},
                                 PlayerPlaybackOptions{VenueLoopMode::off, true},
                                 PlayerPlaybackOptions{VenueLoopMode::all, false},
                                 PlayerPlaybackOptions{VenueLoopMode::one, false}));
  // The writes land in call order: the last one is what is stored.
  EXPECT_EQ(stored(kPlayModeKey), encodePlaybackOptions({VenueLoopMode::one, false}));
}

TEST_F(PlayerSettingsTest, AnUnreadableDocumentReadsAsTheDefaultAndIsLoggedOnce) {
  // Both documents are well-formed JSON of the right schema version, but level 7 is out of range
  // and "shuffle" is no loop mode. One bad field drops the whole document: the valid
  // shuffleEnabled true is lost as well.
  install({{kVolumeKey, R"({"schemaVersion":1,"level":7,"muted":false})"},
           {kPlayModeKey, R"({"schemaVersion":1,"loopMode":"shuffle","shuffleEnabled":true})"}});
  // Proves that the seed sits under the key the player reads; without this the defaults below
  // could come from a missing document.
  ASSERT_TRUE(stored(kVolumeKey));
  auto dev1 = started();
  EXPECT_EQ(dev1->read(volumeControllerProvider), (PlayerVolume{1.0, false}));
  EXPECT_EQ(dev1->read(playerPlaybackOptionsProvider), (PlayerPlaybackOptions{VenueLoopMode::all, false}));
  // Rebuilds read the same document again without logging it again.
  dev1->invalidate(volumeControllerProvider);
  dev1->invalidate(playerPlaybackOptionsProvider);
  EXPECT_EQ(dev1->read(volumeControllerProvider), (PlayerVolume{1.0, false}));
  EXPECT_EQ(dev1->read(playerPlaybackOptionsProvider), (PlayerPlaybackOptions{VenueLoopMode::all, false}));
  // Taken after the rebuilds, so one line per setting covers the first read and the repeated one.
  EXPECT_THAT(takeLog(), ElementsAre("W player.volume stored volume is unreadable; playing at full volume",
                                     "W player.playMode stored play mode is unreadable; using loop all, shuffle off"));
  // The next change replaces it.
  land(dev1->read(volumeControllerProvider.notifier())->setLevel(60));
  EXPECT_EQ(stored(kVolumeKey), R"({"schemaVersion":1,"level":0.6,"muted":false})");
  EXPECT_THAT(takeLog(), IsEmpty());
}

TEST_F(PlayerSettingsTest, AChangeMadeWhileThePreferencesLoadOutlivesTheirLoading) {
  auto dev1 = player();
  EXPECT_EQ(dev1->read(volumeControllerProvider), (PlayerVolume{1.0, false}));
  // No store is installed yet: the new level counts at once, while its write has to wait for the
  // preferences.
  auto setting = dev1->read(volumeControllerProvider.notifier())->setLevel(30);
  std::vector<PlayerVolume> heard;
  // Listening starts after the change, so 0.3 itself is not heard and any entry would be a fall
  // back to the stored 0.9, muted.
  auto sub = dev1->listen(volumeControllerProvider, [&](const auto&, const PlayerVolume& next) { heard.push_back(next); });
  install({{kVolumeKey, R"({"schemaVersion":1,"level":0.9,"muted":true})"}});
  land(setting);
  EXPECT_EQ(dev1->read(volumeControllerProvider), (PlayerVolume{0.3, false}));
  EXPECT_THAT(heard, IsEmpty());  // never went back to the stored document
  // The stored document is replaced as a whole: its muted true does not survive beside the new
  // level.
  EXPECT_EQ(stored(kVolumeKey), R"({"schemaVersion":1,"level":0.3,"muted":false})");
}

TEST_F(PlayerSettingsTest, AWriteThatFailsIsLoggedAndThePublishedValueStays) {
  // The preferences fail for this container through an override, so the test needs no installed
  // store.
  di::ProviderContainer broken(
      {storage::sharedPreferencesProvider.overrideWith([](di::Ref) {
         return async::Future<std::shared_ptr<storage::SharedPreferences>>::error(std::runtime_error("no store"));
       }),
       logging::deviceRuntimeLoggerProvider.overrideWithValue(logger->scoped(logging::LogProvenance::device("host-1", "dev-1")))});
  async::testing::settle(loop, broken.read(volumeControllerProvider.notifier())->setLevelKeepingMute(20));
  async::testing::settle(loop, broken.read(playerPlaybackOptionsProvider.notifier())->setShuffleEnabled(true));
  // The new values stay although saving failed: 20 still reads as 0.2, and the failure shows only
  // in the log.
  EXPECT_EQ(broken.read(volumeControllerProvider), (PlayerVolume{0.2, false}));
  EXPECT_EQ(broken.read(playerPlaybackOptionsProvider), (PlayerPlaybackOptions{VenueLoopMode::all, true}));
  EXPECT_THAT(takeLog(), ElementsAre("W player.volume failed to save volume", "W player.playMode failed to save play mode"));
}

TEST_F(PlayerSettingsTest, ACallAfterThePlayerWentDoesNothing) {
  install();
  auto dev1 = started();
  auto volume = dev1->read(volumeControllerProvider.notifier());
  auto writing = volume->setLevel(10);
  // The loop's clock has not moved since setLevel, so the write of 0.1 is still waiting for its
  // debounce when the container goes.
  dev1->dispose();
  land(writing);  // the write in flight still lands
  EXPECT_EQ(stored(kVolumeKey), R"({"schemaVersion":1,"level":0.1,"muted":false})");
  // The notifier is still held here after its container was disposed; its late call for 90 must
  // leave the stored 0.1 alone.
  land(volume->setLevel(90));
  EXPECT_EQ(stored(kVolumeKey), R"({"schemaVersion":1,"level":0.1,"muted":false})");
}

}  // namespace
}  // namespace yosk::player
