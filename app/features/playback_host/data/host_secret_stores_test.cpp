#include <gtest/gtest.h>

#include <cstring>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/utils/encoding.h"
#include "core/utils/errors.h"
#include "features/playback_host/data/host_installation_identity.h"
#include "features/playback_host/data/secure_host_account_refresh_store.h"
#include "features/playback_host/data/testing/scripted_secure_storage.h"
#include "features/playback_host/data/testing/store_test_support.h"

namespace yosk::playback_host {
namespace {

using async::testing::settle;
using async::testing::settleError;
using testing::failsWith;

constexpr const char* kIdentityUnavailable = "Host installation identity is unavailable.";
constexpr const char* kRefreshUnavailable = "Host account refresh storage is unavailable.";
constexpr const char* kNameRule = "must be 1–128 UTF-8 bytes";
constexpr const char* kId = "3f2a9c4e-8b1d-4e6f-a7c5-0d9e8f7a6b5c";
// 32 bytes 0x00..0x1f in unpadded base64url.
constexpr const char* kSecretText = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";

std::string identityRecord(const std::string& id, const std::string& name, const std::string& secret) {
  return R"({"id":")" + id + R"(","name":")" + name + R"(","secret":")" + secret + "\"}";
}

// Draws 0, 1, 2, ... so that what was drawn for what is known.
SecureRandomSource countingRandom() {
  auto next = std::make_shared<std::uint8_t>(0);
  return [next](std::span<std::uint8_t> out) {
    for (auto& b : out) b = (*next)++;
  };
}

std::exception_ptr thrownBy(const std::function<void()>& call) {
  try {
    call();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

class IdentityStoreTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  std::shared_ptr<testing::ScriptedSecureStorage> storage = std::make_shared<testing::ScriptedSecureStorage>();
  SecureHostInstallationIdentityStore store{storage, countingRandom()};
};

TEST_F(IdentityStoreTest, IsCreatedOnceAndOnlyRenamedAfterwards) {
  EXPECT_EQ(settle(loop, store.read()), std::nullopt);
  const auto created = settle(loop, store.readOrCreate("FRONT-DESK"));
  // The secret is drawn first (0..31), the id after it (32..47 with its version bits).
  EXPECT_EQ(created.installationSecret(), utils::base64UrlDecode(kSecretText));
  EXPECT_EQ(created.id(), "20212223-2425-4627-a829-2a2b2c2d2e2f");
  EXPECT_EQ(created.name(), "FRONT-DESK");
  EXPECT_EQ(created.wireId(), uuidV4Bytes(created.id()));
  EXPECT_EQ(storage->entries.at(kHostInstallationEntry), identityRecord(created.id(), "FRONT-DESK", kSecretText));

  const auto again = settle(loop, store.readOrCreate("FRONT-DESK"));
  EXPECT_EQ(again.id(), created.id());
  EXPECT_EQ(again.installationSecret(), created.installationSecret());
  const int writes = storage->writes;
  EXPECT_EQ(writes, 1);

  const auto renamed = settle(loop, store.readOrCreate("Bar office"));
  EXPECT_EQ(renamed.id(), created.id());
  EXPECT_EQ(renamed.installationSecret(), created.installationSecret());
  EXPECT_EQ(renamed.name(), "Bar office");
  const auto read = settle(loop, store.read());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name(), "Bar office");
}

TEST_F(IdentityStoreTest, HostNamesAreCheckedBeforeTheStorageIsTouched) {
  for (const std::string& name : {std::string(), std::string(129, 'a'), std::string("\xff"),
                                  std::string(43, 'x') + std::string(43, 'y') + std::string(43, 'z')}) {
    const auto error = settleError(loop, store.readOrCreate(name));
    EXPECT_TRUE(failsWith<ArgumentError>(error, kNameRule)) << name.size();
  }
  EXPECT_TRUE(storage->calls.empty());
  std::string multiByte;
  for (int i = 0; i < 64; ++i) multiByte += "é";  // 128 bytes, 64 characters
  EXPECT_EQ(settle(loop, store.readOrCreate(multiByte)).name(), multiByte);
}

TEST_F(IdentityStoreTest, MalformedRecordsAreUnavailable) {
  const std::string refused[] = {
      "not json",
      "[]",
      identityRecord(kId, "Desk", std::string(kSecretText) + "="),
      identityRecord(kId, "Desk", utils::base64UrlEncode(std::string(31, 'a'))),
      identityRecord(kId, "Desk", utils::base64UrlEncode(std::string(33, 'a'))),
      identityRecord(kId, "Desk", std::string(kSecretText).substr(0, 42) + "9"),  // non-zero leftover bits
      identityRecord(kId, "Desk", ""),
      identityRecord("3F2A9C4E-8B1D-4E6F-A7C5-0D9E8F7A6B5C", "Desk", kSecretText),
      identityRecord("3f2a9c4e-8b1d-1e6f-a7c5-0d9e8f7a6b5c", "Desk", kSecretText),
      R"({"id":")" + std::string(kId) + R"(","name":7,"secret":")" + kSecretText + "\"}",
      R"({"id":")" + std::string(kId) + R"(","name":"Desk"})",
  };
  for (const auto& text : refused) {
    storage->entries[kHostInstallationEntry] = text;
    EXPECT_TRUE(failsWith<HostInstallationIdentityException>(settleError(loop, store.read()), kIdentityUnavailable))
        << text;
    EXPECT_TRUE(failsWith<HostInstallationIdentityException>(settleError(loop, store.readOrCreate("Desk")),
                                                             kIdentityUnavailable))
        << text;
  }
  storage->entries[kHostInstallationEntry] = identityRecord(kId, "", kSecretText);
  const auto error = settleError(loop, store.read());
  EXPECT_TRUE(failsWith<ArgumentError>(error, kNameRule));
  try {
    std::rethrow_exception(error);
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.name(), "hostName");
  }

  storage->entries[kHostInstallationEntry] = identityRecord(kId, "Desk", kSecretText);
  const auto accepted = settle(loop, store.read());
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->id(), kId);
}

TEST_F(IdentityStoreTest, AnUnverifiedOrFailedWriteIsUnavailable) {
  struct Case {
    const char* what;
    std::function<void(testing::ScriptedSecureStorage&)> arrange;
  };
  const Case cases[] = {
      {"the secret lands changed",
       [](auto& s) {
         s.landed = [](auto&, auto&) {
           return identityRecord("20212223-2425-4627-a829-2a2b2c2d2e2f", "Desk",
                                 utils::base64UrlEncode(std::string(32, 'z')));
         };
       }},
      {"the name lands changed",
       [](auto& s) {
         s.landed = [](auto&, auto&) {
           return identityRecord("20212223-2425-4627-a829-2a2b2c2d2e2f", "Desk 2", kSecretText);
         };
       }},
      {"the name lands empty",
       [](auto& s) {
         s.landed = [](auto&, auto&) {
           return identityRecord("20212223-2425-4627-a829-2a2b2c2d2e2f", "", kSecretText);
         };
       }},
      {"the write is refused", [](auto& s) { s.failWriteOf.insert(kHostInstallationEntry); }},
      {"the storage cannot be read", [](auto& s) { s.failReadOf.insert(kHostInstallationEntry); }},
  };
  for (const auto& c : cases) {
    auto fresh = std::make_shared<testing::ScriptedSecureStorage>();
    c.arrange(*fresh);
    SecureHostInstallationIdentityStore subject(fresh, countingRandom());
    EXPECT_TRUE(failsWith<HostInstallationIdentityException>(settleError(loop, subject.readOrCreate("Desk")),
                                                             kIdentityUnavailable))
        << c.what;
  }
}

TEST(HostInstallationIdentityTest, RefusesBrokenFieldsAndWipesItsSecret) {
  const std::string secret(32, 's');
  struct Case {
    std::string id, name, secret;
    const char* argument;
    const char* message;
  };
  const Case cases[] = {
      {"3f2a9c4e-8b1d-1e6f-a7c5-0d9e8f7a6b5c", "Desk", secret, "id", "must be a canonical UUIDv4"},
      {"3F2A9C4E-8B1D-4E6F-A7C5-0D9E8F7A6B5C", "Desk", secret, "id", "must be a canonical UUIDv4"},
      {kId, "", secret, "name", kNameRule},
      {kId, std::string(129, 'n'), secret, "name", kNameRule},
      {kId, "Desk", std::string(31, 's'), "installationSecret", "must contain 32 bytes"},
  };
  for (const auto& c : cases) {
    const auto error = thrownBy([&] { HostInstallationIdentity(c.id, c.name, c.secret); });
    EXPECT_TRUE(failsWith<ArgumentError>(error, c.message)) << c.argument;
    try {
      std::rethrow_exception(error);
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name(), c.argument);
    } catch (...) {
    }
  }
  HostInstallationIdentity identity(kId, "Desk", secret);
  HostInstallationIdentity copy = identity;
  identity.wipe();
  EXPECT_TRUE(identity.installationSecret().empty());
  EXPECT_EQ(copy.installationSecret(), secret);  // each holder wipes its own copy
}

class RefreshStoreTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  std::shared_ptr<testing::ScriptedSecureStorage> storage = std::make_shared<testing::ScriptedSecureStorage>();
  SecureHostAccountRefreshStore store{storage};
};

TEST_F(RefreshStoreTest, WritesReadsAndClearsUnderItsOwnName) {
  EXPECT_STREQ(kHostAccountRefreshEntry, "ledt.ufutwxrz_fuph.wwgrmhk.kgpencf.l3");
  EXPECT_EQ(settle(loop, store.read()), std::nullopt);
  settle(loop, store.write("rt-1.abc"));
  EXPECT_EQ(storage->entries, (std::map<std::string, std::string>{{kHostAccountRefreshEntry, "rt-1.abc"}}));
  EXPECT_EQ(settle(loop, store.read()), "rt-1.abc");
  settle(loop, store.clear());
  EXPECT_TRUE(storage->entries.empty());
  EXPECT_EQ(settle(loop, store.read()), std::nullopt);
}

TEST_F(RefreshStoreTest, RefusesWhatCannotBeTheAccountsToken) {
  const std::string refused[] = {"", "rt-1\n", " rt-1", "rt-1\xc2\xa0", testing::kToken};
  for (const auto& token : refused) {
    EXPECT_TRUE(failsWith<HostAccountRefreshStoreException>(settleError(loop, store.write(token)), kRefreshUnavailable))
        << token;
    storage->entries[kHostAccountRefreshEntry] = token;
    EXPECT_TRUE(failsWith<HostAccountRefreshStoreException>(settleError(loop, store.read()), kRefreshUnavailable))
        << token;
    storage->entries.clear();
  }
  EXPECT_EQ(storage->writes, 0);
}

TEST_F(RefreshStoreTest, EveryUnverifiedOrFailedCallIsUnavailable) {
  struct Case {
    const char* what;
    std::function<void(testing::ScriptedSecureStorage&)> arrange;
    std::function<async::Future<void>(SecureHostAccountRefreshStore&)> act;
  };
  auto write = [](SecureHostAccountRefreshStore& s) { return s.write("rt-2"); };
  auto clear = [](SecureHostAccountRefreshStore& s) { return s.clear(); };
  const Case cases[] = {
      {"the write lands another token", [](auto& s) { s.landed = [](auto&, auto&) { return std::string("rt-3"); }; },
       write},
      {"the write is refused", [](auto& s) { s.failWriteOf.insert(kHostAccountRefreshEntry); }, write},
      {"the read-back fails", [](auto& s) { s.failReadOf.insert(kHostAccountRefreshEntry); }, write},
      {"the delete fails", [](auto& s) { s.failDeleteOf.insert(kHostAccountRefreshEntry); }, clear},
      {"the read after the delete fails", [](auto& s) { s.failReadOf.insert(kHostAccountRefreshEntry); }, clear},
      {"the read fails", [](auto& s) { s.failReadOf.insert(kHostAccountRefreshEntry); },
       [](SecureHostAccountRefreshStore& s) { return s.read().then([](const auto&) {}); }},
  };
  for (const auto& c : cases) {
    auto fresh = std::make_shared<testing::ScriptedSecureStorage>();
    fresh->entries[kHostAccountRefreshEntry] = "rt-1";
    c.arrange(*fresh);
    SecureHostAccountRefreshStore subject(fresh);
    EXPECT_TRUE(failsWith<HostAccountRefreshStoreException>(settleError(loop, c.act(subject)), kRefreshUnavailable))
        << c.what;
  }
}

}  // namespace
}  // namespace yosk::playback_host
