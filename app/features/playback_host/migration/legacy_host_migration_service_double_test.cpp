// The migration at start-up over an earlier single-player install planted in
// secure storage, with the real stores and files, adopted by the service
// double over the real Connect client.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/async/qt_event_loop.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/identity/device_identity.h"
#include "core/network/testing/memory_secure_storage.h"
#include "core/network/testing/qt_test_support.h"
#include "core/storage/testing/temp_dir.h"
#include "features/playback_host/migration/legacy_host_migration_assembly.h"
#include "testing/service/service_double_client.h"

namespace yosk::playback_host {
namespace {

using network::testing::await;
using network::testing::enter;
using nlohmann::json;

// The same ids are seeded into the service double and planted in secure storage, so the player
// known to the service and the one on this computer are the same.
constexpr const char* kToken = "ydt_AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
constexpr const char* kCustomer = "5f0c2a1e-8b7d-4c3a-9e21-6d4b3a2c1f00";
constexpr const char* kBranch = "6a1d3b2f-9c8e-4d4b-8f32-7e5c4b3d2a11";
constexpr const char* kZone = "7b2e4c30-ad9f-4e5c-9043-8f6d5c4e3b22";
constexpr const char* kDevice = "dev-legacy-1";

class LegacyHostMigrationServiceDoubleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { network::testing::qtApp(); }
  // The fixture's members are constructed before this runs, so the migration is already assembled
  // when the in-memory storage becomes the process's instance.
  void SetUp() override {
    storage::SecureStoragePlatform::setInstance(secure);
    double_.control("reset");
    // The brace depth decides the JSON type: the inner lists of customers, branches, zones and
    // devices become arrays of one object, while deviceTokens becomes an object that maps the
    // token to the device id.
    double_.control("seed", json{
        {"customers", {{{"id", kCustomer}, {"name", "Cafe Lumen"}}}},
        {"branches", {{{"id", kBranch}, {"customerId", kCustomer}, {"name", "Old Town"}}}},
        {"zones", {{{"id", kZone}, {"customerId", kCustomer}, {"branchId", kBranch}, {"name", "Front bar"},
                    {"maxDevices", 3}}}},
        {"devices", {{{"id", kDevice}, {"zoneId", kZone}, {"name", "Bar speakers"}, {"platform", "windows"}}}},
        {"deviceTokens", {{kToken, kDevice}}},
    }.dump());
    // Token and identity are written through the same two store types that the assembled identity
    // source reads, which is what makes this look like an earlier install.
    network::PairedDeviceInfo paired;
    paired.deviceId = kDevice;
    paired.zoneId = kZone;
    ASSERT_TRUE(await(enter([&] { return network::SecureDeviceTokenStore().write(kToken); })));
    ASSERT_TRUE(await(enter([&] { return network::SecurePairedDeviceStore().write(paired); })));
  }
  void TearDown() override { storage::SecureStoragePlatform::setInstance(nullptr); }

  // T has to be named at the call, because it cannot be deduced from a lambda through
  // std::function. The limit of 20 seconds covers a whole resume, including its HTTP call.
  template <class T>
  T run(const std::function<async::Future<T>()>& work) {
    auto f = enter(work);
    EXPECT_TRUE(await(f, std::chrono::seconds(20)));
    return f.get();
  }
  LegacyHostBootstrapResult resume() {
    return run<LegacyHostBootstrapResult>([&] { return migration.bootstrap->resume(); });
  }
  void script(const json& s) { double_.control("script", s.dump()); }

  // Declaration order matters from here on: credentials needs secure, manifests needs dir, and
  // migration needs all of these as well as the base URL of double_.
  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  async::QtEventLoop loop;
  storage::testing::TempDir dir;
  std::shared_ptr<network::testing::MemorySecureStorage> secure = std::make_shared<network::testing::MemorySecureStorage>();
  std::shared_ptr<SecureDeviceCredentialSink> credentials = std::make_shared<SecureDeviceCredentialSink>(secure);
  std::shared_ptr<HostManifestStore> manifests = std::make_shared<HostManifestStore>(dir.path());
  LegacyHostMigration migration = buildLegacyHostMigration(
      dir.path(), credentials, std::make_shared<network::QtHttpClient>(), double_.baseUrl(),
      std::make_shared<SecureHostInstallationIdentityStore>(secure), manifests, "front-pc");
};

// Covers the path over two starts: the first stages the data and meets a failing service, the
// second finds the staged data, adopts and commits.
TEST_F(LegacyHostMigrationServiceDoubleTest, AnEarlierPlayerBecomesTheHostsOnlyPlayerOnceTheServiceAdoptsIt) {
  script({{"call", "DeviceService/AttachPlaybackHost"}, {"error", {{"code", "unavailable"}, {"message", "down"}}}});
  EXPECT_TRUE(std::holds_alternative<LegacyHostBootstrapPending>(resume()));
  // The journal outlives the failed adoption at the stage reached by the local steps, and this is
  // what lets the next resume go straight to checking and adopting.
  const auto staged = run<std::optional<LegacyMigrationJournal>>([&] { return migration.journalStore->read(); });
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->stage(), LegacyMigrationJournalStage::unverifiedReady);

  // No new script is set, so this attach call is expected to get the service double's regular
  // answer.
  const auto result = resume();
  ASSERT_TRUE(std::holds_alternative<LegacyHostBootstrapLoaded>(result))
      << (std::holds_alternative<LegacyHostBootstrapRecovery>(result) ? std::get<LegacyHostBootstrapRecovery>(result).reason
                                                                     : std::to_string(result.index()));
  const auto& loaded = std::get<LegacyHostBootstrapLoaded>(result).loaded;
  EXPECT_EQ(loaded.manifest.generation(), 1);
  EXPECT_EQ(loaded.manifest.usageMode(), UsageMode::single);
  EXPECT_EQ(loaded.manifest.selectedDeviceId(), kDevice);
  EXPECT_TRUE(loaded.manifest.bindingReferences().empty());
  ASSERT_EQ(loaded.descriptors.size(), 1u);
  // The staged descriptor uses the zone id as its zone name, so seeing the real name proves that
  // the descriptor built from the adoption was loaded.
  EXPECT_EQ(loaded.descriptors[0].zoneName(), "Front bar");
  EXPECT_EQ(loaded.manifest.customerContext().customerId(), kCustomer);

  // The token must now be found under the device's own entry and be gone from the earlier one, and
  // no journal may be left: together they show that the clean-up ran to its end.
  const auto credential = run<std::optional<DeviceScopedCredential>>([&] { return credentials->read(kDevice); });
  ASSERT_TRUE(credential);
  EXPECT_EQ(credential->deviceToken(), kToken);
  EXPECT_FALSE(run<std::optional<std::string>>([] { return network::SecureDeviceTokenStore().read(); }));
  EXPECT_TRUE(migration.journalStore->listJournalFiles().empty());

  const auto state = json::parse(double_.control("state"));
  const auto& requests = state["requests"];
  ASSERT_FALSE(requests.empty());
  // The attach call authenticates with the earlier player's own token, and the host name given to
  // the assembly arrives through the installation identity.
  EXPECT_EQ(requests.back()["call"], "DeviceService/AttachPlaybackHost");
  EXPECT_EQ(requests.back()["headers"]["authorization"], std::string("Device ") + kToken);
  EXPECT_EQ(state["state"]["hostAttachments"][kDevice]["hostName"], "front-pc");
}

// Each refused answer must count as a failed adoption and not as a recovery, so that a later
// correct answer can still complete the migration.
TEST_F(LegacyHostMigrationServiceDoubleTest, AnAnswerThatFailsTheChecksLeavesTheAdoptionForLater) {
  const json device = {{"id", kDevice}, {"zoneId", kZone}, {"name", "Bar speakers"}, {"platform", "windows"}};
  // Takes the object by value, so device itself stays unchanged for the other cases.
  auto with = [](json base, const char* key, const char* value) {
    base[key] = value;
    return base;
  };
  auto context = [](json overrides) {
    json c = {{"customerId", "XwwqHot9TDqeIW1LOiwfAA=="}, {"customerName", "Cafe Lumen"},
              {"zoneId", "ey5MMK2fTlyQQ49tXE47Ig=="}, {"maxDevices", 3}, {"zoneName", "Front bar"},
              {"branchId", "ah07L5yOTUuPMn5cSz0qEQ=="}, {"branchName", "Old Town"}};
    // An empty pair of braces arrives as JSON null, not as an empty object, and update would raise
    // on null.
    if (overrides.is_object()) c.update(overrides);
    return c;
  };
  // The cases with another zone or device id are also expected to end as pending. The migrator's
  // own id comparison would give a recovery, so the attachment port has to refuse these answers
  // first.
  const std::vector<std::pair<const char*, json>> answers{
      {"no context", {{"device", device}}},
      {"zone in another form", {{"device", with(device, "zoneId", "front-bar")}, {"customerContext", context({})}}},
      {"no room", {{"device", device}, {"customerContext", context({{"maxDevices", 0}})}}},
      {"blank customer", {{"device", device}, {"customerContext", context({{"customerName", "  "}})}}},
      {"another device", {{"device", with(device, "id", "dev-other")}, {"customerContext", context({})}}},
  };
  // All cases share one install: the first pass stages it, and every later pass resumes from the
  // staged journal.
  for (const auto& [name, answer] : answers) {
    SCOPED_TRACE(name);
    script({{"call", "DeviceService/AttachPlaybackHost"}, {"response", answer}});
    EXPECT_TRUE(std::holds_alternative<LegacyHostBootstrapPending>(resume()));
  }
  // A final call without a script succeeds, which shows that none of the refused answers changed
  // the staged data.
  EXPECT_TRUE(std::holds_alternative<LegacyHostBootstrapLoaded>(resume()));
}

// Replaces only the planted identity; the token from SetUp stays, so the id alone causes the
// recovery.
TEST_F(LegacyHostMigrationServiceDoubleTest, AnEarlierIdTooLongForTheHostsStoresNeedsRecoveryAtOnce) {
  network::PairedDeviceInfo paired;
  paired.deviceId = std::string(118, 'd');
  paired.zoneId = kZone;
  ASSERT_TRUE(await(enter([&] { return network::SecurePairedDeviceStore().write(paired); })));
  const auto result = resume();
  ASSERT_TRUE(std::holds_alternative<LegacyHostBootstrapRecovery>(result));
  EXPECT_EQ(std::get<LegacyHostBootstrapRecovery>(result).reason, kLegacyIdentityUnusableReason);
  // The id is refused before the migrator is called, so nothing was journaled.
  EXPECT_TRUE(migration.journalStore->listJournalFiles().empty());
}

}  // namespace
}  // namespace yosk::playback_host
