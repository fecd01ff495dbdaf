/*
 * Exercises the credential sink against a scripted storage whose entries, call log and forced
 * failures the tests set and inspect directly. Futures are brought to a value with settle or to an
 * error with settleError, on the fixture's manual loop. The tests follow one device's entries
 * through their forms: the single record, the older three-name layout that a read turns into a
 * record, and the staged token and generation that a promotion turns into one. Entry text is
 * compared whole, so the JSON built by the helpers has to match what the sink writes, byte for
 * byte.
 */
#include "features/playback_host/data/secure_device_credential_sink.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/utils/encoding.h"
#include "features/playback_host/data/testing/scripted_secure_storage.h"
#include "features/playback_host/data/testing/store_test_support.h"

namespace yosk::playback_host {
namespace {

using async::testing::settle;
using async::testing::settleError;
using testing::credentialFor;
using testing::failsWith;
using testing::kOtherToken;
using testing::kToken;
using testing::metadataFor;

// The three texts separate causes that can share an exception type: a refused or unconfirmed
// change or a bad argument, a read that failed, and content that was read but does not parse as a
// record.
constexpr const char* kUnavailable = "Device credential storage is unavailable.";
constexpr const char* kUnreadable = "Device credential storage could not be read.";
constexpr const char* kDamaged = "Device credential record is damaged.";
const std::string kDevice = "player-7";
// "yosk.playback_host.device.v1." and the unpadded base64url of "player-7".
const std::string kBase = "yosk.playback_host.device.v1.cGxheWVyLTc";

// Members stand in the order and compact form the sink writes, since tests compare stored text as
// a whole; moving a member here breaks them. The device id is spliced in unescaped, so it must not
// need JSON escaping. Passing another id gives metadata that is well formed but belongs to a
// different device.
std::string metadataJson(const std::string& deviceId = kDevice) {
  return R"({"deviceId":")" + deviceId +
         R"(","zoneId":"zone-1","zoneName":"Front bar","branchId":"1c7a9b4f-6d2e-4a3b-8f8c-4e5d6c7b8a91",)"
         R"("branchName":"Old Town","name":"Bar speakers","platform":"windows","status":"active",)"
         R"("customerId":"0b6f8a3e-5c1d-4f2a-9e7b-3d4c5b6a7f80","customerName":"Cafe Lumen","maxDevices":3})";
}

// Builds the stored text around the given parts without checking them, so tests can also make
// records the sink must refuse. For example, record(0) has a generation below the lowest accepted
// one, and record(1, "") has an empty token.
std::string record(std::int64_t generation, const std::string& token = kToken,
                   const std::string& metadata = metadataJson()) {
  return R"({"version":1,"generation":)" + std::to_string(generation) + R"(,"token":")" + token + R"(","metadata":)" +
         metadata + "}";
}

class CredentialSinkTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  // Shared with the sink, so a test can change entries behind its back and see what it left. It
  // has to be declared before the sink, whose initializer uses it.
  std::shared_ptr<testing::ScriptedSecureStorage> storage = std::make_shared<testing::ScriptedSecureStorage>();
  std::shared_ptr<SecureDeviceCredentialSink> sink = std::make_shared<SecureDeviceCredentialSink>(storage);

  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& [name, value] : storage->entries) out.insert(name);
    return out;
  }
  // An absent argument leaves that name as it is and does not remove it; an empty string stores an
  // empty value. The two are different cases for the migration tests.
  void putOlderForm(const std::optional<std::string>& token, const std::optional<std::string>& metadata,
                    const std::optional<std::string>& generation) {
    if (token) storage->entries[kBase + ".token"] = *token;
    if (metadata) storage->entries[kBase + ".metadata"] = *metadata;
    if (generation) storage->entries[kBase + ".credential_generation"] = *generation;
  }
};

TEST_F(CredentialSinkTest, WritesOneRecordAndReadsItThreeWays) {
  EXPECT_EQ(SecureDeviceCredentialSink::entryBase(kDevice), kBase);
  EXPECT_EQ(settle(loop, sink->read(kDevice)), std::nullopt);
  settle(loop, sink->write(credentialFor(kDevice)));
  // Comparing the whole map also proves that a write leaves no entry under the older or staging
  // names. The first write for a device gives generation 1.
  EXPECT_EQ(storage->entries, (std::map<std::string, std::string>{{kBase + ".credential_record", record(1)}}));

  const auto read = settle(loop, sink->read(kDevice));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->sameAs(credentialFor(kDevice)));
  EXPECT_EQ(settle(loop, sink->readCredentialGeneration(kDevice)), 1);
  const auto runtime = settle(loop, sink->readRuntimeCredential(kDevice));
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->token, kToken);
  EXPECT_EQ(runtime->generation, 1);

  // A new token keeps the generation of the credential it replaces.
  storage->entries[kBase + ".credential_record"] = record(4);
  // The stored generation was raised to 4 by hand because a first write gives 1: a sink that
  // started over would pass unnoticed if the old record still had 1.
  settle(loop, sink->write(credentialFor(kDevice, kOtherToken)));
  EXPECT_EQ(storage->entries.at(kBase + ".credential_record"), record(4, kOtherToken));
}

TEST_F(CredentialSinkTest, ClearLeavesNothingOfTheDevice) {
  settle(loop, sink->write(credentialFor(kDevice)));
  // The older entries need not be valid to be cleared: "{}" is no usable metadata, and the
  // generation is missing altogether, yet a delete is still expected for its name.
  putOlderForm("ydt_x", "{}", std::nullopt);
  storage->entries[kBase + ".migration_staged_token"] = kToken;
  storage->entries[kBase + ".migration_staged_credential_generation"] = "2";
  storage->entries["unrelated"] = "kept";
  storage->calls.clear();
  settle(loop, sink->clear(kDevice));
  EXPECT_EQ(names(), (std::set<std::string>{"unrelated"}));
  // The log was emptied just before the clear, so these are its own first calls. Deletes must come
  // in this order, the current record first, and cover all six names whether or not they hold a
  // value. Calls after the sixth are not compared.
  const std::vector<std::string> deletes(storage->calls.begin(), storage->calls.begin() + 6);
  EXPECT_EQ(deletes,
            (std::vector<std::string>{"delete " + kBase + ".credential_record", "delete " + kBase + ".token",
                                      "delete " + kBase + ".metadata", "delete " + kBase + ".migration_staged_token",
                                      "delete " + kBase + ".migration_staged_credential_generation",
                                      "delete " + kBase + ".credential_generation"}));
  EXPECT_EQ(settle(loop, sink->read(kDevice)), std::nullopt);
}

// A read that finds no record falls back to the older three names. The line between dropping and
// refusing is fine: a missing or malformed token or generation, or metadata that is JSON but no
// object, counts as no credential and the entries are removed. Text that is not JSON, or an object
// with wrong or missing members, is damage and nothing is removed.
TEST_F(CredentialSinkTest, OlderLayoutIsMigratedOrDroppedOrKeptWhenDamaged) {
  struct Case {
    const char* what;
    std::optional<std::string> token, metadata, generation;
    // What the read must do: move the values into one record, report no credential and empty the
    // storage, or fail and leave each entry as it was.
    enum { migrated, nothing, damaged } outcome;
  };
  const Case cases[] = {
      {"all three, valid", kToken, metadataJson(), "7", Case::migrated},
      {"no generation", kToken, metadataJson(), std::nullopt, Case::nothing},
      {"token alone", kToken, std::nullopt, std::nullopt, Case::nothing},
      {"no token", std::nullopt, metadataJson(), "7", Case::nothing},
      {"generation 0", kToken, metadataJson(), "0", Case::nothing},
      {"generation not a number", kToken, metadataJson(), "seven", Case::nothing},
      {"negative generation", kToken, metadataJson(), "-3", Case::nothing},
      {"empty token", "", metadataJson(), "7", Case::nothing},
      {"metadata a JSON list", kToken, "[1]", "7", Case::nothing},
      {"metadata not JSON", kToken, "{not json", "7", Case::damaged},
      {"metadata of another device", kToken, metadataJson("player-8"), "7", Case::damaged},
      {"metadata without a limit", kToken, "{\"deviceId\":\"player-7\"}", "7", Case::damaged},
  };
  for (const auto& c : cases) {
    storage->entries.clear();
    putOlderForm(c.token, c.metadata, c.generation);
    // Taken before the read, because a damaged layout must still equal it afterwards.
    const auto before = storage->entries;
    auto reading = sink->read(kDevice);
    switch (c.outcome) {
      case Case::migrated: {
        const auto read = settle(loop, reading);
        ASSERT_TRUE(read) << c.what;
        EXPECT_TRUE(read->sameAs(credentialFor(kDevice))) << c.what;
        // The older generation is carried over: "7" becomes record(7), not the 1 of a first write.
        // The exact map also shows that the three older names are gone.
        EXPECT_EQ(storage->entries, (std::map<std::string, std::string>{{kBase + ".credential_record", record(7)}}))
            << c.what;
        EXPECT_EQ(settle(loop, sink->readCredentialGeneration(kDevice)), 7) << c.what;
        break;
      }
      case Case::nothing:
        EXPECT_EQ(settle(loop, reading), std::nullopt) << c.what;
        EXPECT_TRUE(storage->entries.empty()) << c.what;
        break;
      case Case::damaged:
        EXPECT_TRUE(failsWith<DeviceCredentialRecordDamaged>(settleError(loop, reading), kDamaged)) << c.what;
        EXPECT_EQ(storage->entries, before) << c.what;
        break;
    }
  }
}

TEST_F(CredentialSinkTest, AMigrationThatDoesNotReadBackKeepsTheOlderLayout) {
  putOlderForm(kToken, metadataJson(), "7");
  const auto before = storage->entries;
  // The hook decides what really ends up stored, whatever the sink passes. Here the generation is
  // right and the token is not, so only comparing the token on read-back can notice it. The older
  // entries may go only after that comparison succeeds, or the one good copy of the credential
  // would be lost.
  storage->landed = [](const std::string&, const std::string&) { return record(7, kOtherToken); };
  EXPECT_TRUE(
      failsWith<DeviceCredentialStoreException>(settleError(loop, sink->readRuntimeCredential(kDevice)), kUnavailable));
  // Checks only the older names, as the record that landed wrongly may or may not still be there.
  for (const auto& [name, value] : before) EXPECT_EQ(storage->entries.at(name), value) << name;
}

TEST_F(CredentialSinkTest, ADamagedRecordIsRefusedAndLeftInPlace) {
  // Changes one piece of otherwise valid metadata. The piece must occur in metadataJson exactly as
  // written: if find misses, replace throws std::out_of_range and the test fails.
  auto withMetadata = [](const std::string& from, const std::string& to) {
    std::string m = metadataJson();
    m.replace(m.find(from), from.size(), to);
    return record(2, kToken, m);
  };
  // Types and spelling are held strictly. A generation of "1" or 1.5 is refused, and so is a limit
  // of 3.0 though it equals 3; an upper-case id is not folded to lower case, and a missing version
  // is not taken as 1.
  const std::string damaged[] = {
      "not json",
      "[]",
      R"({"version":2,"generation":1,"token":"ydt_x","metadata":{}})",
      record(0),
      record(-1),
      R"({"version":1,"generation":"1","token":"ydt_x","metadata":)" + metadataJson() + "}",
      R"({"version":1,"generation":1.5,"token":"ydt_x","metadata":)" + metadataJson() + "}",
      record(1, ""),
      R"({"version":1,"generation":1,"token":7,"metadata":)" + metadataJson() + "}",
      R"({"version":1,"generation":1,"token":"ydt_x","metadata":"x"})",
      R"({"generation":1,"token":"ydt_x","metadata":)" + metadataJson() + "}",
      record(1, kToken, metadataJson("player-8")),
      withMetadata("\"maxDevices\":3", "\"maxDevices\":0"),
      withMetadata("\"maxDevices\":3", "\"maxDevices\":3.0"),
      withMetadata("0b6f8a3e", "0B6F8A3E"),
      withMetadata("\"zoneName\":\"Front bar\"", "\"zoneName\":\"\""),
      withMetadata("\"status\":\"active\"", "\"status\":null"),
      withMetadata(",\"name\":\"Bar speakers\"", ""),
  };
  for (const auto& text : damaged) {
    // Replaces all entries, so no older layout is present and each text is judged alone.
    storage->entries = {{kBase + ".credential_record", text}};
    EXPECT_TRUE(failsWith<DeviceCredentialRecordDamaged>(settleError(loop, sink->read(kDevice)), kDamaged)) << text;
    EXPECT_TRUE(
        failsWith<DeviceCredentialRecordDamaged>(settleError(loop, sink->readRuntimeCredential(kDevice)), kDamaged))
        << text;
    // Damage is reported, never repaired: neither kind of read may delete or rewrite the entry.
    EXPECT_EQ(storage->entries.at(kBase + ".credential_record"), text);
  }
}

// Each row sets up one failure, runs one operation and names the text it must end with. A first
// write expects generation 1 back, so landing record(2) fails even with the right token. Landing
// "{}" gives the damaged text instead, because the read-back cannot be parsed and there is nothing
// to compare.
TEST_F(CredentialSinkTest, StorageFailuresHaveTheirOwnErrors) {
  struct Case {
    const char* what;
    std::function<void(testing::ScriptedSecureStorage&)> arrange;
    std::function<async::Future<void>(SecureDeviceCredentialSink&)> act;
    const char* text;
  };
  // Dropping the value with then gives the read the same Future<void> type as write and clear, so
  // one table can hold all three; an error still passes through.
  auto read = [](SecureDeviceCredentialSink& s) { return s.read(kDevice).then([](const auto&) {}); };
  auto write = [](SecureDeviceCredentialSink& s) { return s.write(credentialFor(kDevice)); };
  auto clear = [](SecureDeviceCredentialSink& s) { return s.clear(kDevice); };
  const Case cases[] = {
      {"the record cannot be read", [](auto& s) { s.failReadOf.insert(kBase + ".credential_record"); }, read,
       kUnreadable},
      {"an older name cannot be read", [](auto& s) { s.failReadOf.insert(kBase + ".credential_generation"); }, read,
       kUnreadable},
      {"the write is refused", [](auto& s) { s.failWriteOf.insert(kBase + ".credential_record"); }, write,
       kUnavailable},
      {"the write lands another token", [](auto& s) { s.landed = [](auto&, auto&) { return record(1, kOtherToken); }; },
       write, kUnavailable},
      {"the write lands another generation", [](auto& s) { s.landed = [](auto&, auto&) { return record(2); }; }, write,
       kUnavailable},
      {"the write lands nothing", [](auto& s) { s.landed = [](auto&, auto&) { return std::string("{}"); }; }, write,
       kDamaged},
      {"a delete fails", [](auto& s) { s.failDeleteOf.insert(kBase + ".metadata"); }, clear, kUnavailable},
      {"the record survives the delete",
       [](auto& s) {
         // Puts a record in place so that the refused delete has something to leave behind.
         s.entries[kBase + ".credential_record"] = record(1);
         s.failDeleteOf.insert(kBase + ".credential_record");
       },
       clear, kUnavailable},
  };
  for (const auto& c : cases) {
    // Failure sets and the landing hook stay in the storage once set, so each row gets its own
    // storage and sink.
    auto fresh = std::make_shared<testing::ScriptedSecureStorage>();
    c.arrange(*fresh);
    SecureDeviceCredentialSink subject(fresh);
    EXPECT_TRUE(failsWith<DeviceCredentialStoreException>(settleError(loop, c.act(subject)), c.text)) << c.what;
  }
}

// The name limit is 256 characters: an id of 256 gets an entry name, while 257 and the empty id do
// not. Each operation must report this through its future; a throw at the call itself would escape
// the push_back and end the test early.
TEST_F(CredentialSinkTest, DeviceIdsWithoutANameFailEveryOperation) {
  const std::string tooLong(257, 'd');
  EXPECT_NO_THROW(SecureDeviceCredentialSink::entryBase(std::string(256, 'd')));
  for (const std::string& id : {tooLong, std::string()}) {
    std::vector<async::Future<void>> calls;
    calls.push_back(sink->read(id).then([](const auto&) {}));
    calls.push_back(sink->readCredentialGeneration(id).then([](const auto&) {}));
    calls.push_back(sink->readRuntimeCredential(id).then([](const auto&) {}));
    calls.push_back(sink->write(DeviceScopedCredential(metadataFor(id), kToken)));
    calls.push_back(sink->clear(id));
    calls.push_back(sink->writeMigrationStaging(1, id, kToken));
    calls.push_back(sink->readMigrationStaging(id).then([](const auto&) {}));
    calls.push_back(sink->promoteMigrationStaging(metadataFor(id), 1));
    for (auto& call : calls) {
      EXPECT_TRUE(failsWith<DeviceCredentialStoreException>(settleError(loop, call), kUnavailable)) << id.size();
    }
  }
  // The id is checked before the storage is touched, so not even a read may be logged.
  EXPECT_TRUE(storage->calls.empty());
}

// Staging keeps a token beside the record without making it current. Promotion joins the staged
// token with the given metadata, and takes place only when the caller names the staged generation:
// 4 is refused while 5 is staged.
TEST_F(CredentialSinkTest, MigrationStagingIsWrittenReadAndPromoted) {
  settle(loop, sink->writeMigrationStaging(5, kDevice, kToken));
  EXPECT_EQ(storage->entries,
            (std::map<std::string, std::string>{{kBase + ".migration_staged_credential_generation", "5"},
                                                {kBase + ".migration_staged_token", kToken}}));
  const auto staged = settle(loop, sink->readMigrationStaging(kDevice));
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->token, kToken);
  EXPECT_EQ(staged->generation, 5);

  // Another generation is refused and changes nothing.
  const auto before = storage->entries;
  EXPECT_TRUE(failsWith<DeviceCredentialStoreException>(
      settleError(loop, sink->promoteMigrationStaging(metadataFor(kDevice), 4)), kUnavailable));
  EXPECT_EQ(storage->entries, before);

  settle(loop, sink->promoteMigrationStaging(metadataFor(kDevice), 5));
  // The record takes the staged generation, and both staging entries are gone. That is why the
  // same promotion fails when repeated below.
  EXPECT_EQ(storage->entries, (std::map<std::string, std::string>{{kBase + ".credential_record", record(5)}}));
  EXPECT_EQ(settle(loop, sink->readMigrationStaging(kDevice)), std::nullopt);
  EXPECT_TRUE(failsWith<DeviceCredentialStoreException>(
      settleError(loop, sink->promoteMigrationStaging(metadataFor(kDevice), 5)), kUnavailable));
}

TEST_F(CredentialSinkTest, MalformedStagingIsRefused) {
  struct Case {
    const char* what;
    std::function<async::Future<void>(SecureDeviceCredentialSink&, testing::ScriptedSecureStorage&)> act;
  };
  // The returned function copies the arguments, since it runs from the table long after this call
  // has ended. The same holds for readWith.
  auto stage = [](std::int64_t generation, std::string token) {
    return [=](SecureDeviceCredentialSink& s, testing::ScriptedSecureStorage&) {
      return s.writeMigrationStaging(generation, kDevice, token);
    };
  };
  auto readWith = [](std::optional<std::string> token, std::optional<std::string> generation) {
    return [=](SecureDeviceCredentialSink& s, testing::ScriptedSecureStorage& st) {
      if (token) st.entries[kBase + ".migration_staged_token"] = *token;
      if (generation) st.entries[kBase + ".migration_staged_credential_generation"] = *generation;
      return s.readMigrationStaging(kDevice).then([](const auto&) {});
    };
  };
  // A token needs its prefix and something after it, with no space around it. Half a pair is an
  // error and not an empty result, and "3a" is refused although it starts with a number. Unlike a
  // bad record, bad staging gives the unavailable text.
  const Case cases[] = {
      {"the prefix alone", stage(1, "ydt_")},
      {"a trailing space", stage(1, std::string(kToken) + " ")},
      {"another prefix", stage(1, "yik_abc")},
      {"generation 0", stage(0, kToken)},
      {"a token without generation", readWith(kToken, std::nullopt)},
      {"a generation without token", readWith(std::nullopt, "3")},
      {"a staged token of another form", readWith("abc", "3")},
      {"a staged generation of 0", readWith(kToken, "0")},
      {"a staged generation not a number", readWith(kToken, "3a")},
      {"a staging that does not read back",
       [](SecureDeviceCredentialSink& s, testing::ScriptedSecureStorage& st) {
         // Only the generation lands wrong, as "6" for 5, while the token lands as given. The
         // read-back must therefore compare both entries.
         st.landed = [](const std::string& name, const std::string& value) {
           return name.ends_with("generation") ? std::string("6") : value;
         };
         return s.writeMigrationStaging(5, kDevice, kToken);
       }},
      {"a staging whose write is refused",
       [](SecureDeviceCredentialSink& s, testing::ScriptedSecureStorage& st) {
         st.failWriteOf.insert(kBase + ".migration_staged_token");
         return s.writeMigrationStaging(5, kDevice, kToken);
       }},
      {"a staged token that cannot be deleted",
       [](SecureDeviceCredentialSink& s, testing::ScriptedSecureStorage& st) {
         st.entries[kBase + ".migration_staged_token"] = kToken;
         st.entries[kBase + ".migration_staged_credential_generation"] = "5";
         st.failDeleteOf.insert(kBase + ".migration_staged_token");
         return s.promoteMigrationStaging(metadataFor(kDevice), 5);
       }},
  };
  for (const auto& c : cases) {
    auto fresh = std::make_shared<testing::ScriptedSecureStorage>();
    SecureDeviceCredentialSink subject(fresh);
    EXPECT_TRUE(failsWith<DeviceCredentialStoreException>(settleError(loop, c.act(subject, *fresh)), kUnavailable))
        << c.what;
  }
}

// Joins the sink to the runtime credential that uses it. The credential is created for generation
// 1, which is what a first write stores. A clear for generation 2 answers false and keeps the
// record, so a late clear cannot remove a credential of another generation.
TEST_F(CredentialSinkTest, APlayerRuntimeReadsAndClearsItsCredentialThroughTheSink) {
  settle(loop, sink->write(credentialFor(kDevice)));
  auto credential = network::DeviceRuntimeCredential::create(kDevice, 1, provisionedDeviceRuntimeCredentialStore(sink));
  const auto snapshot = settle(loop, credential->readBack());
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->token, kToken);
  EXPECT_EQ(snapshot->generation, 1);
  EXPECT_FALSE(settle(loop, credential->clearIfGeneration(2)));
  EXPECT_TRUE(storage->entries.contains(kBase + ".credential_record"));
  EXPECT_TRUE(settle(loop, credential->clearIfGeneration(1)));
  EXPECT_TRUE(storage->entries.empty());
}

}  // namespace
}  // namespace yosk::playback_host
