/*
 * Tests the operation store against a scripted storage that can alter what a write stores or
 * refuse a call. The tests write through the store and look at the raw entry, or plant raw text
 * and read it through the store. Both ways depend on the exact JSON of toJson, which also serves
 * as the source for the damaged variants.
 */
#include "features/playback_host/data/secure_provisioning_operation_store.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "features/playback_host/data/testing/scripted_secure_storage.h"
#include "features/playback_host/data/testing/store_test_support.h"

namespace yosk::playback_host {
namespace {

using async::testing::settle;
using async::testing::settleError;
using testing::failsWith;

constexpr const char* kEntry = "yosk.playback_host.provisioning.operation.host-setup";
constexpr const char* kUnavailable = "Provisioning operation state is unavailable.";
constexpr const char* kId = "3f2a9c4e-8b1d-4e6f-a7c5-0d9e8f7a6b5c";
constexpr const char* kOtherId = "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d";

class OperationStoreTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  std::shared_ptr<testing::ScriptedSecureStorage> storage = std::make_shared<testing::ScriptedSecureStorage>();
  SecureProvisioningOperationStore store{storage, kHostSetupProvisioningScope};

  // The starting record for the tests: a prepared registration with no device id yet. Later states
  // are made from it with copyWith.
  static LocalProvisioningOperation registration(const char* id = kId) {
    return LocalProvisioningOperation(RecoveryOperationId::parse(id), LocalProvisioningKind::registration,
                                      LocalProvisioningPhase::prepared, "windows", "0.17.1", "zone-1", "Bar");
  }
};

TEST_F(OperationStoreTest, WritesReadsBackAndClearsTheRecord) {
  EXPECT_EQ(store.entryName(), kEntry);
  EXPECT_EQ(settle(loop, store.read()), std::nullopt);
  settle(loop, store.write(registration()));
  EXPECT_EQ(storage->entries.at(kEntry), registration().toJson());
  // The first read belongs to the lookup on the empty storage; the write and the second read are
  // one store.write, which shows that it reads back.
  EXPECT_EQ(storage->calls, (std::vector<std::string>{std::string("read ") + kEntry, std::string("write ") + kEntry,
                                                      std::string("read ") + kEntry}));

  settle(loop, store.write(registration().copyWith(LocalProvisioningPhase::committed, "device-9")));
  const auto stored = settle(loop, store.read());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->phase(), LocalProvisioningPhase::committed);
  EXPECT_EQ(stored->deviceId(), "device-9");
  // The name was not passed to copyWith, so it must survive both the copy and the trip through
  // JSON.
  EXPECT_EQ(stored->deviceName(), "Bar");

  settle(loop, store.clear(RecoveryOperationId::parse(kId)));
  EXPECT_FALSE(storage->entries.contains(kEntry));
  // Remembered so that the second clear can be shown to stop after finding nothing, without a
  // needless delete.
  const int deletes = storage->deletes;
  settle(loop, store.clear(RecoveryOperationId::parse(kId)));  // nothing there: nothing deleted
  EXPECT_EQ(storage->deletes, deletes);
}

TEST_F(OperationStoreTest, ADamagedRecordIsRefusedAndCanBeDiscarded) {
  const std::string good = registration().toJson();
  // The text to replace must occur in the good record; if find misses, replace throws
  // std::out_of_range.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Enum names and ids must match exactly, including case. One id differs only in its version
  // digit, 1e6f for 4e6f, and is refused as well. An optional member such as zoneId may be absent,
  // but a number in its place is damage.
  const std::string damaged[] = {
      "not json",
      "[]",
      "\"text\"",
      replaced("\"prepared\"", "\"Committed\""),
      replaced("\"registration\"", "\"Registration\""),
      replaced(kId, "3F2A9C4E-8B1D-4E6F-A7C5-0D9E8F7A6B5C"),
      replaced(kId, "3f2a9c4e-8b1d-1e6f-a7c5-0d9e8f7a6b5c"),
      replaced("\"platform\":\"windows\",", ""),
      replaced("\"appVersion\":\"0.17.1\"", "\"appVersion\":null"),
      replaced("\"zoneId\":\"zone-1\"", "\"zoneId\":7"),
      replaced("\"kind\":\"registration\"", "\"kind\":1"),
  };
  for (const auto& text : damaged) {
    storage->entries[kEntry] = text;
    EXPECT_TRUE(failsWith<ProvisioningOperationStoreException>(settleError(loop, store.read()), kUnavailable)) << text;
  }
  // Works on the last damaged text because discard deletes without parsing, where clear would fail
  // on reading it.
  settle(loop, store.discard());
  EXPECT_FALSE(storage->entries.contains(kEntry));
}

// Here zoneId is left out and deviceId is null; both must read as no value, not as damage.
TEST_F(OperationStoreTest, MissingOrNullOptionalMembersReadAsAbsent) {
  storage->entries[kEntry] =
      std::string(R"({"operationId":")") + kId +
      R"(","kind":"pairing","phase":"dispatching","platform":"windows","appVersion":"0.17.1","deviceId":null})";
  const auto stored = settle(loop, store.read());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->zoneId(), std::nullopt);
  EXPECT_EQ(stored->deviceId(), std::nullopt);
  EXPECT_EQ(stored->kind(), LocalProvisioningKind::pairing);
}

TEST_F(OperationStoreTest, EveryUnverifiedChangeFails) {
  struct Case {
    const char* what;
    std::function<void(testing::ScriptedSecureStorage&)> arrange;
    std::function<async::Future<void>(SecureProvisioningOperationStore&)> act;
  };
  // Writes phase committed with device-9. The first three rows each land a record that differs
  // from it in one compared value: the phase, the device id or the operation id.
  const auto write = [](SecureProvisioningOperationStore& s) {
    return s.write(registration().copyWith(LocalProvisioningPhase::committed, "device-9"));
  };
  const Case cases[] = {
      {"the write lands another phase",
       [](auto& s) {
         s.landed = [](const std::string&, const std::string&) {
           return registration().copyWith(LocalProvisioningPhase::uncommitted, "device-9").toJson();
         };
       },
       write},
      {"the write lands another device id",
       [](auto& s) {
         s.landed = [](const std::string&, const std::string&) {
           return registration().copyWith(LocalProvisioningPhase::committed, "device-8").toJson();
         };
       },
       write},
      {"the write lands another operation",
       [](auto& s) {
         s.landed = [](const std::string&, const std::string&) {
           return registration(kOtherId).copyWith(LocalProvisioningPhase::committed, "device-9").toJson();
         };
       },
       write},
      {"the write lands nothing readable", [](auto& s) { s.landed = [](auto&, auto&) { return std::string("{"); }; },
       write},
      {"the storage refuses the write", [](auto& s) { s.failWriteOf.insert(kEntry); }, write},
      {"the read-back fails", [](auto& s) { s.failReadOf.insert(kEntry); }, write},
      {"clear cannot delete", [](auto& s) { s.failDeleteOf.insert(kEntry); },
       [](auto& s) { return s.clear(RecoveryOperationId::parse(kId)); }},
      {"clear cannot read", [](auto& s) { s.failReadOf.insert(kEntry); },
       [](auto& s) { return s.clear(RecoveryOperationId::parse(kId)); }},
      {"discard cannot delete", [](auto& s) { s.failDeleteOf.insert(kEntry); }, [](auto& s) { return s.discard(); }},
  };
  for (const auto& c : cases) {
    auto fresh = std::make_shared<testing::ScriptedSecureStorage>();
    // A valid record is in place before each row, with the same id that clear is given. A failing
    // clear or discard is then due to the storage and not to an empty entry or a foreign
    // operation.
    fresh->entries[kEntry] = registration().toJson();
    c.arrange(*fresh);
    SecureProvisioningOperationStore subject(fresh, kHostSetupProvisioningScope);
    EXPECT_TRUE(failsWith<ProvisioningOperationStoreException>(settleError(loop, c.act(subject)), kUnavailable))
        << c.what;
  }
}

TEST_F(OperationStoreTest, ClearingAnotherOperationLeavesTheRecord) {
  settle(loop, store.write(registration()));
  EXPECT_TRUE(failsWith<ProvisioningOperationStoreException>(
      settleError(loop, store.clear(RecoveryOperationId::parse(kOtherId))), kUnavailable));
  EXPECT_EQ(storage->entries.at(kEntry), registration().toJson());
  // No delete was even tried: the id comparison comes first.
  EXPECT_EQ(storage->deletes, 0);
}

}  // namespace
}  // namespace yosk::playback_host
