/*
 * Checks the envelope format against fixed bytes and the file rules against a temporary directory.
 * One payload with a known digest and file text serves most tests: the write must produce exactly
 * those bytes, the read must accept them, and altered forms of them must be refused. Further tests
 * cover the error types callers tell apart, the rule that an existing generation stays as it is,
 * and the device ids that may become folders. The last ones plant look-alike files and names to
 * show which count as owned and which carry a generation.
 */
#include "features/playback_host/storage/host_generation_files.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/file_io.h"
#include "core/storage/file_system_error.h"
#include "core/storage/testing/temp_dir.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {
namespace {

namespace fs = std::filesystem;
using async::testing::settle;
using async::testing::settleError;
using nlohmann::json;
using storage::testing::TempDir;

// Written down once with an independent encoder (Python's json with sorted
// keys and no separators' blanks, hashlib.sha256), not with this code.
const json kPayload = {{"name", "Caf\u00e9 /1"},
                       {"tags", json::array({1, "a\n\"b"})},
                       {"z", nullptr},
                       {"B", true},
                       {"a", {{"y", -5}, {"x", false}}}};
constexpr std::string_view kDigest = "7a5a6c2872dbe44ec9a4b118311d1b0e8092b9cc2dac642c22f22e515139bbf9";
// Shows the canonical form next to kPayload: keys sorted at both levels with upper case first (B
// before a, x before y), the slash left bare, the accented letter as raw UTF-8, and the line break
// and quote escaped.
constexpr std::string_view kFileBytes =
    "{\"payload\":{\"B\":true,\"a\":{\"x\":false,\"y\":-5},\"name\":\"Caf\xc3\xa9 /1\","
    "\"tags\":[1,\"a\\n\\\"b\"],\"z\":null},"
    "\"sha256\":\"7a5a6c2872dbe44ec9a4b118311d1b0e8092b9cc2dac642c22f22e515139bbf9\"}";

std::string readText(const fs::path& file) {
  const auto bytes = storage::fileio::readAllBytes(file);
  return {bytes.begin(), bytes.end()};
}

void writeText(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text. The case that adds a blank after "payload":
  // inserts text that contains the searched text, and starting over at the same place would never
  // end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Needs a real error: rethrowing a null exception_ptr is undefined, so callers make sure that the
// operation failed.
std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

class HostGenerationFilesTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  TempDir dir;
  // Built from dir.path(), so it must stay declared after dir.
  HostGenerationFiles files{dir.path()};
};

TEST_F(HostGenerationFilesTest, WritesTheEnvelopeByteForByteAndReadsItBack) {
  // Checked on its own first, so that a wrong digest can be told from a fault in writing the file.
  EXPECT_EQ(HostGenerationFiles::sha256(kPayload), kDigest);
  const fs::path file = files.manifestFile(1);
  EXPECT_EQ(file, dir.path() / "playback_host" / "host-manifest.1.json");
  settle(loop, files.writeEnvelope(file, kPayload));
  EXPECT_EQ(readText(file), kFileBytes);
  const auto read = settle(loop, files.readEnvelope(file));
  EXPECT_EQ(read.payload, kPayload);
  EXPECT_EQ(read.sha256, kDigest);
  // Only the generation itself is left: no temporary beside it.
  EXPECT_THAT(storage::fileio::listRegularFiles(files.root()),
              ::testing::ElementsAre("host-manifest.1.json"));
}

TEST_F(HostGenerationFilesTest, EveryChangedByteIsRefused) {
  const fs::path file = files.manifestFile(1);
  for (std::size_t at = 0; at < kFileBytes.size(); ++at) {
    // The first flip makes small changes that may stay canonical, such as -5 into -4, which only
    // the digest catches. The second changes the case of letters, such as an a in the digest into
    // A, which the lower-case rule catches.
    for (const char delta : {'\x01', '\x20'}) {
      std::string changed(kFileBytes);
      changed[at] = static_cast<char>(changed[at] ^ delta);
      // Raw writing replaces the file in each round, which writeEnvelope would refuse to do.
      writeText(file, changed);
      // Asks for any error, not a FormatError: flipping 0xc3 to 0xe3 breaks the UTF-8, and that is
      // reported as a FileSystemError.
      EXPECT_NE(settleError(loop, files.readEnvelope(file)), nullptr)
          << "accepted a change at byte " << at << ": " << changed;
    }
  }
}

struct RefusedCase {
  const char* name;
  std::string text;
  const char* message;  // empty: any FormatError
};

// Lets the test framework print a case by its name instead of dumping the bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedEnvelopeTest : public HostGenerationFilesTest,
                            public ::testing::WithParamInterface<RefusedCase> {};

// The strings below and the case table are built from this one at start-up, in the order they are
// written, so it has to stay first.
const std::string kBytes(kFileBytes);
const std::string kDigestText(kDigest);
// The payload's text alone: it starts after the 11 characters of {"payload": and stops at the
// comma before "sha256". Cases can then rearrange the envelope around an unchanged payload.
const std::string kPayloadText =
    kBytes.substr(std::string_view("{\"payload\":").size(),
                  kBytes.find(",\"sha256\"") - std::string_view("{\"payload\":").size());

// Each case breaks one rule, and its message shows which check refused it. A digest that is cut
// short, in upper case or of another payload ends in the same message as text that is not
// canonical, while wrong members and wrong types name the field.
const RefusedCase kRefused[] = {
    {"BlankBetweenTokens", replaceAll(kBytes, "\"payload\":", "\"payload\": "),
     "Checksum envelope failed canonical digest verification"},
    {"LineBreakAtTheEnd", kBytes + "\n", "Checksum envelope failed canonical digest verification"},
    {"ByteOrderMark", "\xef\xbb\xbf" + kBytes, ""},
    {"DigestBeforePayload", "{\"sha256\":\"" + kDigestText + "\",\"payload\":" + kPayloadText + "}",
     "Checksum envelope failed canonical digest verification"},
    {"UpperCaseDigest", replaceAll(kBytes, "7a5a6c", "7A5A6C"),
     "Checksum envelope failed canonical digest verification"},
    {"ShortDigest", replaceAll(kBytes, kDigestText, kDigestText.substr(2)),
     "Checksum envelope failed canonical digest verification"},
    {"OtherDigest", replaceAll(kBytes, kDigestText, std::string(64, '0')),
     "Checksum envelope failed canonical digest verification"},
    {"ThirdMember", "{\"payload\":" + kPayloadText + ",\"sha256\":\"" + kDigestText + "\",\"x\":1}",
     "checksum_envelope has unexpected or missing fields"},
    {"NoDigest", "{\"payload\":" + kPayloadText + "}", "checksum_envelope has unexpected or missing fields"},
    {"PayloadNotAnObject", "{\"payload\":[1],\"sha256\":\"" + kDigestText + "\"}",
     "checksum_envelope.payload must be an object"},
    {"DigestNotAText", "{\"payload\":{},\"sha256\":5}", "checksum_envelope.sha256 must be a non-empty string"},
    {"NotAnObject", "[]", "checksum_envelope must be an object"},
    {"NotJson", "{\"payload\":", ""},
    {"Empty", "", ""},
};

TEST_P(RefusedEnvelopeTest, IsAFormatError) {
  const RefusedCase& c = GetParam();
  const fs::path file = files.manifestFile(2);
  writeText(file, c.text);
  const auto error = settleError(loop, files.readEnvelope(file));
  ASSERT_NE(error, nullptr);
  // The type matters to callers: the area scan skips a file with a FormatError and goes on.
  EXPECT_THROW(std::rethrow_exception(error), FormatError);
  // A case with an empty message leaves the wording open, so only the type is checked.
  if (*c.message) {
    EXPECT_EQ(errorText(error), c.message);
  }
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedEnvelopeTest, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostGenerationFilesTest, UnreadableFilesAreFileSystemErrors) {
  const auto missing = settleError(loop, files.readEnvelope(files.manifestFile(3)));
  try {
    std::rethrow_exception(missing);
  } catch (const storage::FileSystemError& e) {
    EXPECT_TRUE(e.isNotFound());
  }
  // Bytes that are no UTF-8: a read failure without an operating-system error.
  const fs::path file = files.manifestFile(4);
  // The two bytes of the accented letter become the single byte 0xe9, which opens a three-byte
  // sequence in UTF-8 but is followed by a blank, so the text cannot be decoded.
  writeText(file, replaceAll(kBytes, "\xc3\xa9", "\xe9"));
  const auto undecodable = settleError(loop, files.readEnvelope(file));
  try {
    std::rethrow_exception(undecodable);
  } catch (const storage::FileSystemError& e) {
    EXPECT_FALSE(e.osError().has_value());
  }
}

TEST_F(HostGenerationFilesTest, AnExistingGenerationIsNeverOverwritten) {
  const fs::path file = files.manifestFile(4);
  settle(loop, files.writeEnvelope(file, kPayload));
  // The second payload differs from the first, so an overwrite would show in the bytes read back
  // below.
  const auto again = settleError(loop, files.writeEnvelope(file, json{{"other", 1}}));
  EXPECT_THROW(std::rethrow_exception(again), StateError);
  EXPECT_EQ(errorText(again), "Generation artifact already exists");
  EXPECT_EQ(readText(file), kFileBytes);
  // Even a damaged file in its place is kept as it is.
  const fs::path damaged = files.descriptorFile("p1", 2);
  // The refusal rests on the name being taken, not on the content, so damaged evidence is not
  // replaced by a later write.
  writeText(damaged, "torn");
  EXPECT_NE(settleError(loop, files.writeEnvelope(damaged, kPayload)), nullptr);
  EXPECT_EQ(readText(damaged), "torn");
}

TEST_F(HostGenerationFilesTest, APayloadCanonicalJsonCannotWriteLeavesNoFile) {
  // JSON has no form for NaN, so canonicalJson throws while the text is being encoded, before any
  // folder is made.
  const json payload = {{"x", std::nan("")}};
  const auto error = settleError(loop, files.writeEnvelope(files.manifestFile(1), payload));
  EXPECT_THROW(std::rethrow_exception(error), ArgumentError);
  // The area's root may not exist at all; only when it does is there a listing that has to be
  // empty.
  EXPECT_FALSE(storage::fileio::exists(files.root()) &&
               !storage::fileio::listRegularFiles(files.root()).empty());
}

TEST_F(HostGenerationFilesTest, WritesADescriptorIntoItsPlayersFolder) {
  // Dots, hyphens and underscores inside an id are allowed and reach the folder name unchanged.
  const fs::path file = files.descriptorFile("player-1.a_b", 7);
  EXPECT_EQ(file, dir.path() / "playback_host" / "devices" / "player-1.a_b" / "descriptor.7.json");
  settle(loop, files.writeEnvelope(file, kPayload));
  EXPECT_EQ(readText(file), kFileBytes);
}

TEST_F(HostGenerationFilesTest, ADeviceIdThatIsNoSingleSegmentNeverReachesAPath) {
  // Some of these would leave the player's folder: "p1/../../x" climbs out of devices, and an
  // empty id would put the file into devices itself. "-p" and a trailing line break hold no
  // separator, yet the opaque-id form refuses them too.
  for (const std::string id : {"a/b", "a\\b", "..", ".", "", "/abs", "p1/../../x", "-p", "p\n"}) {
    try {
      files.descriptorFile(id, 1);
      ADD_FAILURE() << "accepted " << id;
    } catch (const ArgumentError& e) {
      // The error carries the refused id unchanged beside the fixed text, so a caller can report
      // which id it was.
      EXPECT_EQ(e.name(), "deviceId");
      EXPECT_STREQ(e.what(), "must not be a filesystem path");
      EXPECT_EQ(e.value(), id);
    }
  }
}

TEST_F(HostGenerationFilesTest, AMissingAreaListsEmpty) {
  EXPECT_TRUE(settle(loop, files.listArtifacts()).empty());
  // Listing must not create the folder it looks for.
  EXPECT_FALSE(storage::fileio::exists(files.root()));
}

TEST_F(HostGenerationFilesTest, ListsOwnedFilesAndOnlyNamesDecideGenerations) {
  const fs::path root = files.root();
  // A mix of owned files and near misses. Left out are a file of another name, a descriptor
  // directly in devices, one a level too deep, a text file in a player's folder and a manifest
  // name inside another folder.
  for (const char* name :
       {"host-manifest.4.json", "host-manifest.04.json", "host-manifest.0.json",
        "host-manifest.9.json.tmp.1767603600000000-3", "host-manifest.x", "output-preferences.json",
        "devices/descriptor.1.json", "devices/p1/descriptor.1.json", "devices/p1/descriptor.2.json.tmp.5-1",
        "devices/p1/deep/descriptor.3.json", "devices/p2/notes.txt", "routing/host-manifest.8.json"}) {
    writeText(root / name, "x");
  }
  fs::create_directories(root / "host-manifest.12.json");  // a folder, no file
  // The link's 11 and the folder's 12 both exceed the real 4, so counting either would change the
  // highest generation below.
  ASSERT_EQ(::symlink((root / "host-manifest.4.json").c_str(), (root / "host-manifest.11.json").c_str()), 0);
  const auto artifacts = settle(loop, files.listArtifacts());
  std::vector<std::string> paths;
  for (const auto& a : artifacts) paths.push_back(a.relativePath);
  // Sorted as plain text, so devices comes before host-manifest, and "0.json" before "04.json"
  // because a dot sorts before the digit 4.
  EXPECT_THAT(paths, ::testing::ElementsAre("devices/p1/descriptor.1.json",
                                            "devices/p1/descriptor.2.json.tmp.5-1",
                                            "host-manifest.0.json", "host-manifest.04.json",
                                            "host-manifest.4.json",
                                            "host-manifest.9.json.tmp.1767603600000000-3",
                                            "host-manifest.x"));
  // Of the five root files only host-manifest.4.json carries a generation: 0 and 04 break the
  // number rule, the temporary numbered 9 does not end in .json, and x is no number.
  EXPECT_EQ(HostGenerationFiles::highestManifestGeneration(artifacts), 4);
  EXPECT_EQ(files.fileFor(artifacts[0]), root / "devices" / "p1" / "descriptor.1.json");
  EXPECT_EQ(HostGenerationFiles::highestManifestGeneration({}), 0);
}

TEST_F(HostGenerationFilesTest, GenerationNumbersComeFromNamesAlone) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> manifest;
    std::optional<std::int64_t> descriptor;
  };
  // Each name is put to both functions, so the table also shows that neither accepts the other's
  // prefix.
  const Case cases[] = {
      {"host-manifest.1.json", 1, std::nullopt},
      {"host-manifest.9223372036854775807.json", INT64_MAX, std::nullopt},
      {"host-manifest.10.json", 10, std::nullopt},
      {"host-manifest.01.json", std::nullopt, std::nullopt},
      {"host-manifest.0.json", std::nullopt, std::nullopt},
      {"host-manifest.-1.json", std::nullopt, std::nullopt},
      {"host-manifest.1.json\n", std::nullopt, std::nullopt},
      {"host-manifest.1.json.tmp.1-1", std::nullopt, std::nullopt},
      {"Host-manifest.1.json", std::nullopt, std::nullopt},
      {"descriptor.3.json", std::nullopt, 3},
      {"descriptor.3.JSON", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostGenerationFiles::manifestGenerationOf(c.name), c.manifest) << c.name;
    EXPECT_EQ(HostGenerationFiles::descriptorGenerationOf(c.name), c.descriptor) << c.name;
  }
  // One above the largest value in the table: a well-formed number that does not fit is an error,
  // where the malformed names are merely absent.
  EXPECT_THROW(HostGenerationFiles::manifestGenerationOf("host-manifest.9223372036854775808.json"),
               FormatError);
}

}  // namespace
}  // namespace yosk::playback_host
