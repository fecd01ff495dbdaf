/*
 * Runs the repository against a real temporary folder and checks both its answers and the exact
 * file text it leaves. Each call returns a future that moves only when the manual loop runs, so
 * the fixture's helpers drive it to its end before the next step. Files placed with writeText go
 * round the repository and play the part of earlier runs, damage or stray names. Because a
 * repository answers later loads from its cache, a test that changes the disk by hand calls
 * restart() before it expects a fresh read.
 */
#include "features/playback_host/routing/output_routing_binding_repository.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/file_io.h"
#include "core/storage/testing/temp_dir.h"
#include "core/utils/errors.h"
#include "core/utils/sha256.h"
#include "features/playback_host/domain/canonical_json.h"

namespace yosk::playback_host {
namespace {

namespace fs = std::filesystem;
using async::testing::settle;
using async::testing::settleError;
using nlohmann::json;
using storage::testing::TempDir;

std::string readText(const fs::path& file) {
  const auto bytes = storage::fileio::readAllBytes(file);
  return {bytes.begin(), bytes.end()};
}

// Creates the folder first, so a test can plant a file before any save. The stream is a temporary
// and closes at the end of its statement, so the text is on disk when this returns.
void writeText(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Needs a real error: rethrowing a null exception_ptr is undefined behaviour.
std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// binding("p1", "a") puts device p1 on endpoint "pulse/a"; two calls with the same sink give two
// devices one endpoint, which breaks exclusivity.
OutputBinding binding(const std::string& device, const std::string& sink) {
  return {PlaybackHostDeviceId::parse(device), WindowsEndpointId::parse("pulse/" + sink)};
}

OutputRoutingSnapshot snapshotAt(std::int64_t generation, std::vector<OutputBinding> bindings = {}) {
  return OutputRoutingSnapshot(generation, std::move(bindings));
}

// Lists the bindings in the order given and does not sort them, so a test that compares file text
// must pass them in the order the repository writes.
json payloadOf(std::int64_t generation, const std::vector<OutputBinding>& bindings = {}) {
  json list = json::array();
  for (const auto& b : bindings) list.push_back({{"device_id", b.deviceId.value()}, {"endpoint_id", b.endpointId.value()}});
  return {{"schema_version", 1}, {"generation", generation}, {"bindings", list}};
}

// The file text a writer of this format produces for the payload.
std::string envelope(const json& payload) {
  // The digest covers the canonical text of the payload alone, not the envelope. An edited payload
  // therefore still gets a matching digest, and a test can reach the checks that come after the
  // checksum.
  return canonicalJson(json{{"payload", payload}, {"sha256", utils::sha256Hex(canonicalJson(payload))}});
}

// The order is that of text, not of numbers: "….10.json" comes before "….9.json".
std::vector<std::string> names(const fs::path& folder) {
  auto files = storage::fileio::listRegularFiles(folder);
  std::sort(files.begin(), files.end());
  return files;
}

// The members are built in the order they are declared: the repository needs the folder, which
// needs the temporary directory. They go in reverse, so the repository ends before the directory
// and the loop it used.
class OutputRoutingBindingRepositoryTest : public ::testing::Test {
 protected:
  fs::path fileOf(std::int64_t generation) const {
    return folder / ("output-routing-bindings." + std::to_string(generation) + ".json");
  }
  fs::path legacy() const { return folder / "output-routing-bindings.json"; }
  OutputRoutingBindingLoad load() { return settle(loop, repository->load()); }
  void save(const OutputRoutingSnapshot& s) { settle(loop, repository->save(s)); }
  std::string saveError(const OutputRoutingSnapshot& s) { return errorText(settleError(loop, repository->save(s))); }
  // A new repository over the same folder: what the next start of the app sees.
  void restart() { repository = std::make_unique<OutputRoutingBindingRepository>(folder); }
  std::optional<OutputRoutingSnapshot> fallbackOf(const OutputRoutingBindingLoad& result) {
    // EXPECT_TRUE does not stop the test; with any other answer the std::get below throws, and the
    // test fails there.
    EXPECT_TRUE(std::holds_alternative<OutputRoutingBindingsRecoveryRequired>(result));
    return std::get<OutputRoutingBindingsRecoveryRequired>(result).fallback;
  }

  async::ManualEventLoop loop;
  TempDir dir;
  fs::path folder = OutputRoutingBindingRepository::folderFor(dir.path());
  std::unique_ptr<OutputRoutingBindingRepository> repository = std::make_unique<OutputRoutingBindingRepository>(folder);
};

TEST_F(OutputRoutingBindingRepositoryTest, AnEmptyFolderIsAbsentAndTheFirstSaveWritesGenerationZero) {
  EXPECT_TRUE(std::holds_alternative<OutputRoutingBindingsAbsent>(load()));
  save(snapshotAt(0));
  EXPECT_EQ(names(folder), std::vector<std::string>{"output-routing-bindings.0.json"});
  // The expected payload is spelled out by hand instead of coming from envelope(), so a change in
  // canonicalJson itself shows up here: sorted keys, no spaces, no line end.
  EXPECT_EQ(readText(fileOf(0)),
            R"({"payload":{"bindings":[],"generation":0,"schema_version":1},"sha256":")" +
                utils::sha256Hex(R"({"bindings":[],"generation":0,"schema_version":1})") + "\"}");
}

TEST_F(OutputRoutingBindingRepositoryTest, SavedGenerationsLoadAfterARestartAndOnlyTheTwoNewestStay) {
  // Each snapshot names p2 before p1, while the file and the loaded snapshot are expected with p1
  // first. The save of 5 leaves 4 and 5 and drops 3.
  for (std::int64_t g : {3, 4, 5}) save(snapshotAt(g, {binding("p2", "b"), binding("p1", "a" + std::to_string(g))}));
  EXPECT_EQ(names(folder),
            (std::vector<std::string>{"output-routing-bindings.4.json", "output-routing-bindings.5.json"}));
  EXPECT_EQ(readText(fileOf(5)), envelope(payloadOf(5, {binding("p1", "a5"), binding("p2", "b")})));
  restart();
  const auto result = load();
  ASSERT_TRUE(std::holds_alternative<OutputRoutingBindingsLoaded>(result));
  EXPECT_EQ(std::get<OutputRoutingBindingsLoaded>(result).snapshot,
            snapshotAt(5, {binding("p1", "a5"), binding("p2", "b")}));
}

TEST_F(OutputRoutingBindingRepositoryTest, HistoryIsNeverRewrittenNorWalkedBackwards) {
  const auto five = snapshotAt(5, {binding("p1", "a")});
  save(five);
  const auto written = readText(fileOf(5));
  // Saving an equal snapshot at the same generation succeeds and leaves the text as it was, so a
  // repeated save does no harm.
  save(five);
  EXPECT_EQ(readText(fileOf(5)), written);
  EXPECT_EQ(saveError(snapshotAt(5, {binding("p1", "b")})), "routing binding generation already has different content");
  EXPECT_EQ(saveError(snapshotAt(4)), "routing binding generation cannot move backwards");
  // Generation 6 would be a valid next step after 5; the refusal comes from p1 and p2 sharing
  // "pulse/a".
  EXPECT_EQ(saveError(snapshotAt(6, {binding("p1", "a"), binding("p2", "a")})), "bindings must be exclusive");
  EXPECT_TRUE(async::isError<ArgumentError>(settleError(loop, repository->save(snapshotAt(6, {binding("p1", "a"), binding("p2", "a")})))));

  // A generation file already on disk with other content is not overwritten.
  writeText(fileOf(7), envelope(payloadOf(7, {binding("p3", "c")})));
  // The repository last saved 5, so 7 passes the check against going backwards, and only the file
  // found on disk can refuse it. The same content as that file is accepted below.
  EXPECT_EQ(saveError(snapshotAt(7, {binding("p1", "a")})), "routing binding generation already has different content");
  save(snapshotAt(7, {binding("p3", "c")}));
  EXPECT_EQ(readText(fileOf(7)), envelope(payloadOf(7, {binding("p3", "c")})));
}

TEST_F(OutputRoutingBindingRepositoryTest, ADamagedNewestFileAsksForRecoveryWithTheNewestGoodOlderOne) {
  const auto good = payloadOf(3, {binding("p1", "a")});
  // The digest has the right value but in capitals, so this case fails only if digests are
  // compared as exact text.
  const std::string upper = [&] {
    std::string digest = utils::sha256Hex(canonicalJson(payloadOf(4)));
    for (auto& c : digest) c = static_cast<char>(std::toupper(c));
    return canonicalJson(json{{"payload", payloadOf(4)}, {"sha256", digest}});
  }();
  std::string spaced = envelope(payloadOf(4));
  // One space after the opening brace leaves the JSON value and its digest unchanged; only the
  // text is no longer canonical.
  spaced.insert(1, " ");
  // Built by hand because canonicalJson would put "payload" before "sha256" again.
  const std::string outOfOrder = R"({"sha256":")" + utils::sha256Hex(canonicalJson(payloadOf(4))) +
                                 R"(","payload":)" + canonicalJson(payloadOf(4)) + "}";
  // From here on the cases go through envelope(), so their checksums match and the payload's own
  // content has to be refused.
  json newer = payloadOf(4);
  newer["schema_version"] = 2;
  json older = payloadOf(4);
  older["schema_version"] = 0;
  json extra = payloadOf(4);
  extra["note"] = "x";
  json duplicateEndpoint = payloadOf(4, {binding("p1", "a"), binding("p2", "a")});
  json defaultEndpoint = payloadOf(4);
  defaultEndpoint["bindings"] = json::array({{{"device_id", "p1"}, {"endpoint_id", "Default"}}});
  json numberId = payloadOf(4);
  numberId["bindings"] = json::array({{{"device_id", 1}, {"endpoint_id", "pulse/a"}}});
  struct Case {
    const char* name;
    std::string text;
    // The last case overrides this: its intact payload says 4 while the file is named 6, so name
    // and content must agree.
    std::int64_t fileGeneration = 4;
  };
  const std::vector<Case> cases = {
      {"upper-case digest", upper},
      {"white space", spaced},
      {"keys out of order", outOfOrder},
      {"torn", envelope(payloadOf(4)).substr(0, 40)},
      {"not UTF-8", "\xff\xfe"},
      {"newer schema", envelope(newer)},
      {"older schema", envelope(older)},
      {"extra payload key", envelope(extra)},
      {"bindings not exclusive", envelope(duplicateEndpoint)},
      {"default endpoint", envelope(defaultEndpoint)},
      {"id not a text", envelope(numberId)},
      {"named 6, says 4", envelope(payloadOf(4)), 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty folder; the file named 6 or an earlier 4 must not reach the
    // next one.
    fs::remove_all(folder);
    // Generation 2 is damaged as well, so the expected fallback can come only from 3.
    writeText(fileOf(2), "damaged too");
    writeText(fileOf(3), envelope(good));
    writeText(fileOf(c.fileGeneration), c.text);
    // Without a new repository, the load would answer from the previous case's cache.
    restart();
    EXPECT_EQ(fallbackOf(load()), snapshotAt(3, {binding("p1", "a")}));
  }
}

TEST_F(OutputRoutingBindingRepositoryTest, RecoveryWritesTheFallbackAsANewGenerationAndKeepsOlderFilesUntilTheNextSave) {
  writeText(fileOf(7), envelope(payloadOf(7, {binding("p1", "a")})));
  writeText(fileOf(8), "{");
  // No load came before this save, so the save has to find the damage by itself. Generation 9 lies
  // above 8, which rules out the check against going backwards.
  EXPECT_EQ(saveError(snapshotAt(9)), "routing bindings require explicit recovery");
  const auto recovered = settle(loop, repository->recover());
  // The number follows the damaged newest file, not the fallback: 8 + 1 = 9, with the bindings of
  // 7.
  EXPECT_EQ(recovered, snapshotAt(9, {binding("p1", "a")}));
  EXPECT_EQ(names(folder), (std::vector<std::string>{"output-routing-bindings.7.json", "output-routing-bindings.8.json",
                                                     "output-routing-bindings.9.json"}));
  const auto after = load();
  ASSERT_TRUE(std::holds_alternative<OutputRoutingBindingsLoaded>(after));
  EXPECT_EQ(std::get<OutputRoutingBindingsLoaded>(after).snapshot, recovered);
  EXPECT_EQ(errorText(settleError(loop, repository->recover())), "routing bindings do not require recovery");
  // The first ordinary save after recovery prunes to the two newest, so 7 and the damaged 8 go
  // while 9 stays beside 10.
  save(snapshotAt(10, {binding("p1", "b")}));
  EXPECT_EQ(names(folder),
            (std::vector<std::string>{"output-routing-bindings.10.json", "output-routing-bindings.9.json"}));
}

TEST_F(OutputRoutingBindingRepositoryTest, RecoveryWithoutAnyGoodFileStartsEmptyAtTheNextGeneration) {
  writeText(fileOf(2), "{");
  EXPECT_EQ(fallbackOf(load()), std::nullopt);
  // The damaged file still counts by its name: 2 + 1 = 3, with no bindings to carry over.
  EXPECT_EQ(settle(loop, repository->recover()), snapshotAt(3));
  restart();
  const auto result = load();
  ASSERT_TRUE(std::holds_alternative<OutputRoutingBindingsLoaded>(result));
  EXPECT_EQ(std::get<OutputRoutingBindingsLoaded>(result).snapshot, snapshotAt(3));
}

TEST_F(OutputRoutingBindingRepositoryTest, TheLegacyFileIsReadWhateverItsGenerationAndGoesWithTheNextSave) {
  // The legacy name carries no number, so generation 12 can come only from the payload.
  writeText(legacy(), envelope(payloadOf(12, {binding("p1", "a")})));
  const auto result = load();
  ASSERT_TRUE(std::holds_alternative<OutputRoutingBindingsLoaded>(result));
  EXPECT_EQ(std::get<OutputRoutingBindingsLoaded>(result).snapshot, snapshotAt(12, {binding("p1", "a")}));
  save(snapshotAt(13, {binding("p1", "b")}));
  EXPECT_EQ(names(folder), std::vector<std::string>{"output-routing-bindings.13.json"});

  fs::remove_all(folder);
  // A damaged legacy file asks for recovery too and is not taken for an absent store.
  writeText(legacy(), "not json");
  restart();
  EXPECT_EQ(fallbackOf(load()), std::nullopt);
}

TEST_F(OutputRoutingBindingRepositoryTest, OnlyNamesOfTheFormCountAsGenerations) {
  writeText(fileOf(3), envelope(payloadOf(3, {binding("p1", "a")})));
  // Twenty digits exceed the largest 64-bit generation, 9223372036854775807. Had any of these
  // stray files counted as the newest, its "{" would have turned the answer into recovery
  // required.
  writeText(folder / "output-routing-bindings.99999999999999999999.json", "{");
  writeText(folder / "output-routing-bindings.4.json.tmp.1-1", "{");
  writeText(folder / "Output-routing-bindings.5.json", "{");
  // The name fits the form, but a directory is not a generation file.
  fs::create_directories(folder / "output-routing-bindings.6.json");
  const auto result = load();
  ASSERT_TRUE(std::holds_alternative<OutputRoutingBindingsLoaded>(result));
  EXPECT_EQ(std::get<OutputRoutingBindingsLoaded>(result).snapshot.generation(), 3);

  // Leading zeros count with their value.
  fs::remove_all(folder);
  writeText(folder / "output-routing-bindings.0010.json", envelope(payloadOf(10)));
  restart();
  const auto padded = load();
  ASSERT_TRUE(std::holds_alternative<OutputRoutingBindingsLoaded>(padded));
  EXPECT_EQ(std::get<OutputRoutingBindingsLoaded>(padded).snapshot.generation(), 10);
  // The generation read from "0010" also guards later saves: 9 is below 10.
  EXPECT_EQ(saveError(snapshotAt(9)), "routing binding generation cannot move backwards");
}

TEST_F(OutputRoutingBindingRepositoryTest, RemoveAllDeletesEveryBindingsFileAndReadsTheDiskAgain) {
  save(snapshotAt(1, {binding("p1", "a")}));
  save(snapshotAt(2));
  writeText(legacy(), "{");
  writeText(folder / "other.json", "{}");
  settle(loop, repository->removeAll());
  // Both numbered files and the damaged legacy file are gone; a file with a foreign name is left
  // alone.
  EXPECT_EQ(names(folder), std::vector<std::string>{"other.json"});
  EXPECT_TRUE(std::holds_alternative<OutputRoutingBindingsAbsent>(load()));
  // The cache is gone: generation 1 is no longer "backwards".
  save(snapshotAt(1));
}

TEST_F(OutputRoutingBindingRepositoryTest, OperationsRunOneAtATimeAndAFailureDoesNotStopTheNext) {
  // The three saves are started before the loop runs. The second is judged against the outcome of
  // the first, 1 after 2, and its failure must not hold up the third.
  auto first = repository->save(snapshotAt(2, {binding("p1", "a")}));
  auto refused = repository->save(snapshotAt(1));
  auto third = repository->save(snapshotAt(3, {binding("p1", "b")}));
  loop.runUntilIdle();
  EXPECT_FALSE(first.hasError());
  EXPECT_EQ(errorText(refused.errorPtr()), "routing binding generation cannot move backwards");
  EXPECT_FALSE(third.hasError());
  restart();
  EXPECT_EQ(std::get<OutputRoutingBindingsLoaded>(load()).snapshot, snapshotAt(3, {binding("p1", "b")}));
}

TEST_F(OutputRoutingBindingRepositoryTest, AFolderThatCannotBeListedIsAnErrorNotDamage) {
  // A regular file at the folder's path makes listing fail with a file-system error, which must
  // not be reported as recovery required.
  writeText(folder, "a file where the folder should be");
  const auto error = settleError(loop, repository->load());
  EXPECT_TRUE(async::isError<storage::FileSystemError>(error));
  // Nothing was cached: once the folder is there, the disk is read.
  fs::remove(folder);
  writeText(fileOf(1), envelope(payloadOf(1)));
  EXPECT_TRUE(std::holds_alternative<OutputRoutingBindingsLoaded>(load()));
}

}  // namespace
}  // namespace yosk::playback_host
