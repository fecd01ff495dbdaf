/*
 * Tests of the chosen-output operations, run on a manual event loop with a real store on a
 * temporary folder, a fake endpoint channel and a recording log sink. The fixture wires these to
 * HostChosenOutputs through callbacks that read its own fields, so a test changes the mode, roster
 * or host id by assigning a field. Tests push endpoint lists into the channel, call an operation,
 * let the loop settle, and then compare the map in memory, the map read back from disk and the
 * warnings logged. Some tests drive HostOutputPreferences or the player log directly.
 */
#include "features/playback_host/application/outputs/host_chosen_outputs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/storage/file_io.h"
#include "core/storage/testing/temp_dir.h"
#include "core/utils/errors.h"
#include "features/playback_host/routing/testing/fake_endpoint_channel.h"

namespace yosk::playback_host {
namespace {

namespace fs = std::filesystem;
using async::testing::settle;
using testing::endpoint;

// Gives the id the tests expect for a short sink name: "a" becomes "pulse/a", the form that also
// appears in the log texts and in the description of the list.
WindowsEndpointId id(const std::string& sink) { return WindowsEndpointId::parse("pulse/" + sink); }
PlaybackHostDeviceId player(const std::string& name) { return PlaybackHostDeviceId::parse(name); }

std::string readText(const fs::path& file) {
  const auto bytes = storage::fileio::readAllBytes(file);
  return {bytes.begin(), bytes.end()};
}

// The real store on a real folder; writes can be made to fail or to wait.
class ScriptedPreferenceStore : public HostOutputPreferenceStore {
 public:
  using HostOutputPreferenceStore::HostOutputPreferenceStore;
  // The call is counted before it can fail or wait, so the counter tells how often a write was
  // attempted, not how often one reached the disk. Failing is checked before holding, so a write
  // fails at once when both switches are set.
  async::Future<void> write(ChosenOutputs chosen) override {
    ++writes;
    if (failWrites) return async::Future<void>::error(storage::FileSystemError("write", file(), 28));
    if (holdWrites) {
      async::Promise<void> gate;
      // The promise kept here and the one whose future is returned share their state, so a test
      // releases the write by completing the entry in held. The map is captured now, and the file
      // is not touched before the release.
      held.push_back(gate);
      return gate.future().then([this, chosen] { return HostOutputPreferenceStore::write(chosen); });
    }
    return HostOutputPreferenceStore::write(std::move(chosen));
  }
  int writes = 0;
  bool failWrites = false;
  bool holdWrites = false;
  std::vector<async::Promise<void>> held;
};

// Members are built in declaration order and destroyed in reverse. The object under test comes
// last because it holds references to the inventory, the store and the return schedule, and its
// callbacks read the fields declared above it.
class HostChosenOutputsTest : public ::testing::Test {
 protected:
  HostChosenOutputsTest() {
    logging::AppLogger::install(logger);
    // The list is filled before the inventory starts, so each test begins with two listed outputs:
    // "a" labelled Speakers, and the default "b" labelled Line.
    channel->list = {endpoint("a", "Speakers", false, "card-a"), endpoint("b", "Line", true)};
    settle(loop, inventory.start());
  }
  ~HostChosenOutputsTest() override { logging::AppLogger::uninstall(); }

  // Brings a player onto a sink in two steps. Reserving alone leaves the output fact at returned;
  // only the verification that follows makes it present, as the test of output facts shows.
  void bind(const std::string& device, const std::string& sink) {
    store.reserve({player(device), id(sink)}, {id(sink), WindowsEndpointPresence::present});
    store.verifyAndContinue(player(device), {id(sink)});
  }
  // Writes through a store of its own on the same folder, so preparing a file neither raises the
  // write counter of the scripted store nor is affected by its switches.
  void writeFile(const ChosenOutputs& chosen) {
    HostOutputPreferenceStore writer(dir.path());
    settle(loop, writer.write(chosen));
  }
  // Reads with a fresh store, so the result is what the file holds and not what the preferences
  // keep in memory. The two differ after a failed write.
  ChosenOutputs onDisk() {
    HostOutputPreferenceStore reader(dir.path());
    return settle(loop, reader.read());
  }
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const auto& r : sink->records) {
      if (r.level == logging::LogLevel::warn) out.push_back(r.message);
    }
    return out;
  }

  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(
      logging::LogProvenance::host("host-1"), std::vector<std::shared_ptr<logging::LogSink>>{sink});
  OutputRoutingStore store;
  std::shared_ptr<testing::FakeEndpointChannel> channel = std::make_shared<testing::FakeEndpointChannel>();
  WindowsEndpointInventory inventory{store, channel};
  // Collects the players the schedule reports as due, in the order of the calls.
  std::vector<std::string> due;
  SingleModeReturnSchedule returns{[this](const PlaybackHostDeviceId& p) { due.push_back(p.value()); }};
  std::shared_ptr<ScriptedPreferenceStore> preferenceStore = std::make_shared<ScriptedPreferenceStore>(dir.path());
  std::shared_ptr<HostOutputPreferences> preferences = std::make_shared<HostOutputPreferences>(preferenceStore);
  // Read through a callback at each log call, so resetting it in the middle of a test sends the
  // next message to the process log.
  std::optional<std::string> hostId = "host-1";
  std::optional<PlaybackHostDeviceId> selected = player("p1");
  std::set<std::string> roster = {"p1", "p2"};
  bool hasController = true;
  HostChosenOutputs outputs{{[this] { return hasController; }, [this] { return roster; }, [this] { return selected; }},
                            preferences,
                            inventory,
                            store,
                            returns,
                            std::make_shared<HostDeviceOutputLog>([this] { return hostId; })};
};

// The file names p1 by id alone, while the list knows "a" with its label and "card-a". Loading
// drops "gone", which is not in the roster, and adoption then fills in the rest of p1. Both
// changes must also reach the disk.
TEST_F(HostChosenOutputsTest, LoadingDropsPlayersThatLeftTheRosterAndAdoptsTheBoundOutput) {
  writeFile({{"p1", WindowsOutputIdentity(id("a"))}, {"gone", WindowsOutputIdentity(id("b"), "Line")}});
  bind("p1", "a");
  settle(loop, outputs.loadOutputPreferences());
  // The adopted identity follows what the list reports now.
  const ChosenOutputs expected = {{"p1", WindowsOutputIdentity(id("a"), "Speakers", "card-a")}};
  EXPECT_EQ(preferences->chosenOutputs(), expected);
  EXPECT_EQ(onDisk(), expected);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(HostChosenOutputsTest, ADamagedFileIsDeletedAndTheHostStartsWithoutChosenOutputs) {
  // Without a selected player there is nothing to adopt, so the map stays empty after the damaged
  // file is discarded.
  selected.reset();
  writeFile({{"p1", WindowsOutputIdentity(id("a"))}});
  std::string text = readText(preferenceStore->file());
  // Changes one character near the end of the text. The replacement depends on what is there, '0'
  // becoming '1' and anything else becoming '0', so the file is sure to differ from what was
  // written.
  text[text.size() - 3] = text[text.size() - 3] == '0' ? '1' : '0';
  std::ofstream(preferenceStore->file(), std::ios::trunc) << text;
  settle(loop, outputs.loadOutputPreferences());
  EXPECT_TRUE(preferences->chosenOutputs().empty());
  EXPECT_FALSE(fs::exists(preferenceStore->file()));
  EXPECT_TRUE(warnings().empty());
}

TEST_F(HostChosenOutputsTest, AnUnreadableFileOnlyWarnsAndNothingIsLoaded) {
  // A folder at the path of the file makes reading fail with something other than a format error.
  // Such an error leaves load, which must not treat it as damage, so what is on disk stays as it
  // was.
  fs::create_directories(preferenceStore->file());
  settle(loop, outputs.loadOutputPreferences());
  EXPECT_TRUE(preferences->chosenOutputs().empty());
  EXPECT_EQ(warnings(), std::vector<std::string>{
                            "Could not read the outputs Customers chose; Devices stay on the outputs they are bound to"});
  EXPECT_TRUE(fs::is_directory(preferenceStore->file()));
}

TEST_F(HostChosenOutputsTest, NothingIsLoadedWithoutAController) {
  hasController = false;
  // The entry is for a player outside the roster, which a load would drop. That it is still on
  // disk afterwards shows the file was left alone.
  writeFile({{"gone", WindowsOutputIdentity(id("b"))}});
  settle(loop, outputs.loadOutputPreferences());
  EXPECT_TRUE(preferences->chosenOutputs().empty());
  EXPECT_EQ(onDisk().size(), 1u);
}

TEST_F(HostChosenOutputsTest, ChooseWritesOnlyChangesAndChooseIfAbsentNeverReplaces) {
  const WindowsOutputIdentity a(id("a"), "Speakers", "card-a");
  settle(loop, preferences->choose("p1", a));
  // An equal identity built anew, so the check is on value: the count stays at 1.
  settle(loop, preferences->choose("p1", WindowsOutputIdentity(id("a"), "Speakers", "card-a")));
  EXPECT_EQ(preferenceStore->writes, 1);
  settle(loop, preferences->chooseIfAbsent("p1", WindowsOutputIdentity(id("b"))));
  EXPECT_EQ(preferences->chosenOutput("p1"), a);
  EXPECT_EQ(preferenceStore->writes, 1);
  // The same endpoint and label but without "card-a" is a different identity, so this one is
  // written and the count becomes 2. Forgetting p2, which was never chosen, adds none.
  settle(loop, preferences->choose("p1", WindowsOutputIdentity(id("a"), "Speakers")));
  EXPECT_EQ(preferenceStore->writes, 2);
  settle(loop, preferences->forget("p2"));
  EXPECT_EQ(preferenceStore->writes, 2);
}

// Three changes are asked for while writes are held, carrying the maps {p1}, {p1, p2} and {p2}.
// Each gate is completed in turn, and the next write appears in held only after the one before has
// finished. With the first released the disk has one entry, and at the end it has just p2.
TEST_F(HostChosenOutputsTest, WritesRunInCallOrderAndTheLastChangeEndsOnDisk) {
  preferenceStore->holdWrites = true;
  auto first = preferences->choose("p1", WindowsOutputIdentity(id("a")));
  auto second = preferences->choose("p2", WindowsOutputIdentity(id("b")));
  auto third = preferences->forget("p1");
  loop.runUntilIdle();
  ASSERT_EQ(preferenceStore->held.size(), 1u) << "the second write waits for the first";
  preferenceStore->held[0].complete();
  loop.runUntilIdle();
  ASSERT_EQ(preferenceStore->held.size(), 2u);
  EXPECT_EQ(onDisk().size(), 1u);
  preferenceStore->held[1].complete();
  loop.runUntilIdle();
  preferenceStore->held[2].complete();
  loop.runUntilIdle();
  EXPECT_TRUE(third.isCompleted());
  const ChosenOutputs expected = {{"p2", WindowsOutputIdentity(id("b"))}};
  EXPECT_EQ(onDisk(), expected);
  EXPECT_EQ(preferences->chosenOutputs(), expected);
}

TEST_F(HostChosenOutputsTest, ACustomersPickIsChosenInSingleModeAndForgottenOtherwise) {
  bind("p1", "a");
  outputs.cacheEndpointLabels();
  // Puts a pending return to another output in place, so the check below proves that the
  // customer's pick cancels it. The same is done again for multi usage mode.
  returns.listed(player("p1"), id("x"));
  settle(loop, outputs.chooseBoundOutput(player("p1")));
  EXPECT_EQ(preferences->chosenOutput("p1"), WindowsOutputIdentity(id("a"), "Speakers", "card-a"));
  EXPECT_EQ(returns.pendingTarget(player("p1")), std::nullopt);

  selected.reset();  // multi usage mode
  returns.listed(player("p1"), id("x"));
  settle(loop, outputs.chooseBoundOutput(player("p1")));
  EXPECT_EQ(preferences->chosenOutput("p1"), std::nullopt);
  EXPECT_EQ(returns.pendingTarget(player("p1")), std::nullopt);
  EXPECT_TRUE(onDisk().empty());
}

// Adoption may replace a chosen output only when the bound one is recognised as the same output.
// Here p1 is bound to "b" but chose "a", so its choice stays, whether "a" is listed or not.
TEST_F(HostChosenOutputsTest, AdoptingNeverOverwritesAChosenOutputListedElsewhere) {
  bind("p1", "b");
  settle(loop, preferences->choose("p1", WindowsOutputIdentity(id("a"), "Speakers")));
  settle(loop, outputs.adoptBoundOutput());
  EXPECT_EQ(preferences->chosenOutput("p1"), WindowsOutputIdentity(id("a"), "Speakers"));

  // Gone from the list: still kept.
  channel->push({endpoint("b", "Line", true)});
  settle(loop, outputs.adoptBoundOutput());
  EXPECT_EQ(preferences->chosenOutput("p1"), WindowsOutputIdentity(id("a"), "Speakers"));

  // Back under a new id with a running number, and the player sits on it.
  channel->push({endpoint("b", "Line", true), endpoint("a2", "Speakers", false, "card-a")});
  settle(loop, preferences->choose("p1", WindowsOutputIdentity(id("gone"), "Speakers")));
  // Reserved but not verified: the binding to "a2" is enough for adoption. The id "old" that p2
  // chose is not listed, but its label matches, so the choice moves to "a2" and takes over
  // "card-a".
  store.reserve({player("p2"), id("a2")}, {id("a2"), WindowsEndpointPresence::present});
  selected = player("p2");
  settle(loop, preferences->choose("p2", WindowsOutputIdentity(id("old"), "Speakers")));
  settle(loop, outputs.adoptBoundOutput());
  EXPECT_EQ(preferences->chosenOutput("p2"), WindowsOutputIdentity(id("a2"), "Speakers", "card-a"));
}

TEST_F(HostChosenOutputsTest, SaveCompletesFromKnownIdentitiesAndFailuresOnlyWarnInThePlayersLog) {
  // Must run before the list is emptied, because the save below has only an id and takes the label
  // and "card-a" from this cache.
  outputs.cacheEndpointLabels();
  channel->push({});  // the outputs disappear; what was seen is remembered
  settle(loop, outputs.saveChosenOutput(player("p1"), WindowsOutputIdentity(id("a"))));
  EXPECT_EQ(preferences->chosenOutput("p1"), WindowsOutputIdentity(id("a"), "Speakers", "card-a"));

  preferenceStore->failWrites = true;
  settle(loop, outputs.saveChosenOutput(player("p2"), WindowsOutputIdentity(id("b"))));
  // Remembering stores the identity as given, whereas saving completes it from the cache. That is
  // why p3 ends with the bare id of "b" and p2 with the label Line, in the warnings and in memory
  // alike.
  settle(loop, outputs.rememberChosenOutput(player("p3"), WindowsOutputIdentity(id("b"))));
  settle(loop, outputs.forgetChosenOutput(player("p1")));
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{
                "Could not save pulse/b (Line) as the output the Customer of Device p2 chose; it is recognised only "
                "until the app restarts",
                "Could not save the output pulse/b Device p3 is moved off; it goes back to it only until the app "
                "restarts",
                "Could not clear the output Device p1 was moved off"}));
  // Each record must carry the output tag and a device id, which shows that the failures went to
  // the log of the player concerned and not to the process log.
  for (const auto& r : sink->records) {
    EXPECT_EQ(r.tag, kHostOutputLogTag);
    EXPECT_EQ(r.provenance.deviceId.has_value(), true);
  }
  // The changes stay in effect until the app restarts.
  EXPECT_EQ(preferences->chosenOutput("p2"), WindowsOutputIdentity(id("b"), "Line"));
  EXPECT_EQ(preferences->chosenOutput("p3"), WindowsOutputIdentity(id("b")));
  EXPECT_EQ(preferences->chosenOutput("p1"), std::nullopt);
}

// The same log object is used before and after the host id is reset. The first record has the
// provenance of the player, the second only that of the host, with tag and level unchanged.
TEST_F(HostChosenOutputsTest, ThePlayerLogGoesToTheProcessLogWithoutAHostId) {
  HostDeviceOutputLog log([this] { return hostId; });
  log.info(player("p1"), "one");
  hostId.reset();
  log.warn(player("p1"), "two", std::string("why"));
  ASSERT_EQ(sink->records.size(), 2u);
  EXPECT_EQ(sink->records[0].provenance, logging::LogProvenance::device("host-1", "p1"));
  EXPECT_EQ(sink->records[1].provenance, logging::LogProvenance::host("host-1"));
  EXPECT_EQ(sink->records[1].level, logging::LogLevel::warn);
  EXPECT_EQ(sink->records[1].tag, kHostOutputLogTag);
}

// Walks one player through the output facts: unbound without a route, returned once reserved,
// present once verified, and missing when "a" leaves the list. The label comes from the cache, so
// it outlives the listing.
TEST_F(HostChosenOutputsTest, OutputFactsLabelsAndTheDescriptionOfTheList) {
  outputs.cacheEndpointLabels();
  EXPECT_EQ(outputs.outputFact(std::nullopt), HostDeviceOutput::unbound);
  EXPECT_EQ(outputs.outputLabel(std::nullopt), std::nullopt);
  store.reserve({player("p1"), id("a")}, {id("a"), WindowsEndpointPresence::present});
  EXPECT_EQ(outputs.outputFact(store.stateFor(player("p1"))), HostDeviceOutput::returned);
  store.verifyAndContinue(player("p1"), {id("a")});
  EXPECT_EQ(outputs.outputFact(store.stateFor(player("p1"))), HostDeviceOutput::present);
  EXPECT_EQ(outputs.outputLabel(store.stateFor(player("p1"))), "Speakers");
  channel->push({endpoint("b", "Line", true)});
  EXPECT_EQ(outputs.outputFact(store.stateFor(player("p1"))), HostDeviceOutput::missing);
  EXPECT_EQ(outputs.outputLabel(store.stateFor(player("p1"))), "Speakers") << "kept after it disappeared";

  EXPECT_EQ(describePresentOutputs(inventory), "Line [pulse/b] (default)");
  // Two outputs with one label are told apart by a running number. "a" gets number 1 although it
  // is pushed second, so the numbers do not follow the order of the pushed list.
  channel->push({endpoint("b", "Line", true), endpoint("a", "Line")});
  EXPECT_EQ(describePresentOutputs(inventory), "Line (1) [pulse/a]; Line (2) [pulse/b] (default)");
  channel->push({});
  EXPECT_EQ(describePresentOutputs(inventory), "none");
}

}  // namespace
}  // namespace yosk::playback_host
