#include "features/playback_host/data/host_output_preference_store.h"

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

std::string readText(const fs::path& file) {
  const auto bytes = storage::fileio::readAllBytes(file);
  return {bytes.begin(), bytes.end()};
}

void writeText(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// A correctly sealed file around any payload.
std::string sealed(const json& payload) {
  return canonicalJson(json{{"payload", payload}, {"sha256", utils::sha256Hex(canonicalJson(payload))}});
}

json chosenOutput(json endpoint = "pulse/a", json label = "Speakers", json parent = nullptr) {
  return {{"endpoint_id", std::move(endpoint)}, {"hardware_parent", std::move(parent)}, {"label", std::move(label)}};
}

class HostOutputPreferenceStoreTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  HostOutputPreferenceStore store{dir.path()};
};

TEST_F(HostOutputPreferenceStoreTest, WritesCanonicallyAndReadsBackTheSameMap) {
  EXPECT_TRUE(settle(loop, store.read()).empty());
  settle(loop, store.write({}));
  EXPECT_FALSE(fs::exists(store.file()));

  const ChosenOutputs chosen = {
      {"zone-b", WindowsOutputIdentity(WindowsEndpointId::parse("pulse/b"), "Speakers", "alsa_card.usb-1")},
      {"zone-a", WindowsOutputIdentity(WindowsEndpointId::parse("pulse/a"))},
  };
  settle(loop, store.write(chosen));
  EXPECT_EQ(store.file(), dir.path() / "playback_host" / "output-preferences.json");
  const std::string text = readText(store.file());
  const std::string payload =
      R"({"chosen_outputs":{"zone-a":{"endpoint_id":"pulse/a","hardware_parent":null,"label":null},)"
      R"("zone-b":{"endpoint_id":"pulse/b","hardware_parent":"alsa_card.usb-1","label":"Speakers"}}})";
  EXPECT_EQ(text, R"({"payload":)" + payload + R"(,"sha256":")" + utils::sha256Hex(payload) + "\"}");
  EXPECT_EQ(settle(loop, store.read()), chosen);

  // Another store over the same folder writes the same bytes.
  ChosenOutputs again;
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) again.insert(*it);
  HostOutputPreferenceStore other(dir.path());
  settle(loop, other.write(again));
  EXPECT_EQ(readText(store.file()), text);

  settle(loop, store.write({}));
  EXPECT_FALSE(fs::exists(store.file()));
}

TEST_F(HostOutputPreferenceStoreTest, RefusesDamagedOrForeignContentAndLeavesItOnDisk) {
  const json good{{"chosen_outputs", {{"p1", chosenOutput()}}}};
  std::string wrongDigest = sealed(good);
  wrongDigest[wrongDigest.size() - 3] = wrongDigest[wrongDigest.size() - 3] == '0' ? '1' : '0';
  std::string spaced = sealed(good);
  spaced.insert(1, " ");
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"wrong digest", wrongDigest, "output preferences checksum is invalid"},
      {"not canonical", spaced, "output preferences checksum is invalid"},
      {"no payload", canonicalJson(json{{"sha256", "ab"}}), "output_preferences_envelope has unexpected or missing fields"},
      {"second payload member", sealed({{"chosen_outputs", json::object()}, {"extra", 1}}),
       "output_preferences has unexpected or missing fields"},
      {"device id starting with a hyphen", sealed({{"chosen_outputs", {{"-p1", chosenOutput()}}}}),
       "output_preferences.device_id must be a safe opaque identifier"},
      {"device id of 129", sealed({{"chosen_outputs", {{std::string(129, 'p'), chosenOutput()}}}}),
       "output_preferences.device_id must be a safe opaque identifier"},
      {"label 5", sealed({{"chosen_outputs", {{"p1", chosenOutput("pulse/a", 5)}}}}), "chosen output fields are invalid"},
      {"parent true", sealed({{"chosen_outputs", {{"p1", chosenOutput("pulse/a", nullptr, true)}}}}),
       "chosen output fields are invalid"},
      {"default endpoint", sealed({{"chosen_outputs", {{"p1", chosenOutput("default")}}}}),
       "default or automatic endpoint is not allowed"},
      {"empty endpoint", sealed({{"chosen_outputs", {{"p1", chosenOutput("")}}}}),
       "output_preferences.chosen_output.endpoint_id must be a non-empty string"},
      {"a fourth member", sealed({{"chosen_outputs", {{"p1", [] {
                                     json o = chosenOutput();
                                     o["extra"] = 1;
                                     return o;
                                   }()}}}}),
       "output_preferences.chosen_output has unexpected or missing fields"},
      {"label too long", sealed({{"chosen_outputs", {{"p1", chosenOutput("pulse/a", std::string(257, 'x'))}}}}),
       "invalid Windows endpoint label"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(store.file(), c.text);
    const auto error = settleError(loop, store.read());
    EXPECT_TRUE(async::isError<FormatError>(error));
    EXPECT_EQ(errorText(error), c.error);
    EXPECT_EQ(readText(store.file()), c.text);
  }

  writeText(store.file(), sealed({{"chosen_outputs", {{"p1", chosenOutput("pulse/a", nullptr)}}}}));
  EXPECT_EQ(settle(loop, store.read()).at("p1"), WindowsOutputIdentity(WindowsEndpointId::parse("pulse/a")));
}

TEST_F(HostOutputPreferenceStoreTest, AnUnreadableFileIsAFileSystemError) {
  fs::create_directories(store.file());  // a folder where the file should be
  EXPECT_TRUE(async::isError<storage::FileSystemError>(settleError(loop, store.read())));
}

}  // namespace
}  // namespace yosk::playback_host
