// The stores over the real sealed secure storage with its backup, in a
// temporary folder: what they keep survives a new process, and no file of
// either folder holds a token, the refresh token or the installation secret
// in the clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/backed_up_windows_secure_storage.h"
#include "core/storage/file_io.h"
#include "core/storage/testing/temp_dir.h"
#include "core/utils/encoding.h"
#include "features/playback_host/data/host_installation_identity.h"
#include "features/playback_host/data/secure_device_credential_sink.h"
#include "features/playback_host/data/secure_host_account_refresh_store.h"
#include "features/playback_host/data/secure_provisioning_operation_store.h"
#include "features/playback_host/data/testing/store_test_support.h"

namespace yosk::playback_host {
namespace {

namespace fs = std::filesystem;
using async::testing::settle;
using testing::credentialFor;
using testing::kOtherToken;
using testing::kToken;

constexpr const char* kRefreshToken = "rt-3Jq9Zx7Lm2Wv8Pk4Nd6Ys1";

// Both folders lie under the one temporary directory, so every open() within a test reaches the
// same files, and a recursive walk of that directory sees all that was stored.
class SealedStorageSecretsTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  storage::testing::TempDir dir;

  // The storage as a new process opens it.
  std::shared_ptr<storage::SecureStoragePlatform> open() {
    // The backup layer is told the path of the sealed data file, so both layers must come from the
    // same `sealed` object.
    auto sealed = std::make_shared<storage::SealedFileSecureStorage>(dir / "app", dir / "keys");
    return std::make_shared<storage::BackedUpWindowsSecureStorage>(sealed, sealed->dataFile());
  }

  // The files of both folders that hold `needle` anywhere in their bytes.
  std::vector<fs::path> filesHolding(const std::string& needle) const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      if (!entry.is_regular_file()) continue;
      const auto bytes = storage::fileio::readAllBytes(entry.path());
      // The search compares raw bytes, so a match inside binary content counts too. An empty
      // needle would match at the start of any file that has content, so needles must not be
      // empty.
      if (std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end()) {
        out.push_back(entry.path());
      }
    }
    return out;
  }
};

// The inner block ends the first storage and its stores before the second half opens new ones, so
// what is read afterwards has to come from the files. Only `secret` is carried across, for the
// comparison.
TEST_F(SealedStorageSecretsTest, SecretsSurviveANewProcessAndNoFileHoldsThemInTheClear) {
  std::string secret;
  {
    auto secure = open();
    SecureDeviceCredentialSink sink(secure);
    settle(loop, sink.write(credentialFor("player-1")));
    settle(loop, sink.writeMigrationStaging(3, "player-2", kOtherToken));
    // An older-layout credential, rewritten in the current form when read.
    const std::string base = SecureDeviceCredentialSink::entryBase("player-3");
    // These three entries go straight to the storage because the sink itself writes only the
    // single record. Generation 2 is chosen to differ from the 1 that a new device gets.
    settle(loop, secure->write(base + ".token", kOtherToken, {}));
    settle(loop, secure->write(base + ".credential_generation", "2", {}));
    settle(loop, secure->write(base + ".metadata",
                               R"({"deviceId":"player-3","zoneId":"z","zoneName":"Z","branchId":")" +
                                   std::string(testing::kBranchId) +
                                   R"(","branchName":"B","name":"N","platform":"windows","status":"active",)"
                                   R"("customerId":")" +
                                   testing::kCustomerId + R"(","customerName":"C","maxDevices":1})",
                               {}));
    // This read does the rewriting. Without it, the later checks would find player-3 still in its
    // three entries.
    ASSERT_TRUE(settle(loop, sink.read("player-3")));
    SecureHostInstallationIdentityStore identities(secure);
    secret = settle(loop, identities.readOrCreate("FRONT-DESK")).installationSecret();
    SecureHostAccountRefreshStore refresh(secure);
    settle(loop, refresh.write(kRefreshToken));
    SecureProvisioningOperationStore operations(secure, kHostSetupProvisioningScope);
    settle(loop,
           operations.write(LocalProvisioningOperation(RecoveryOperationId::generate(), LocalProvisioningKind::pairing,
                                                       LocalProvisioningPhase::prepared, "windows", "0.17.1")));
  }

  auto secure = open();
  SecureDeviceCredentialSink sink(secure);
  const auto runtime = settle(loop, sink.readRuntimeCredential("player-1"));
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->token, kToken);
  const auto migrated = settle(loop, sink.readRuntimeCredential("player-3"));
  ASSERT_TRUE(migrated);
  EXPECT_EQ(migrated->token, kOtherToken);
  // A 2 shows that the rewrite carried the old generation over; a credential written as new would
  // show 1.
  EXPECT_EQ(migrated->generation, 2);
  // The old token entry must be gone, not merely ignored, once the record has taken its place.
  EXPECT_EQ(settle(loop, secure->read(SecureDeviceCredentialSink::entryBase("player-3") + ".token", {})), std::nullopt);
  EXPECT_EQ(settle(loop, sink.readMigrationStaging("player-2"))->token, kOtherToken);
  EXPECT_EQ(settle(loop, SecureHostInstallationIdentityStore(secure).read())->installationSecret(), secret);
  EXPECT_EQ(settle(loop, SecureHostAccountRefreshStore(secure).read()), kRefreshToken);
  EXPECT_TRUE(settle(loop, SecureProvisioningOperationStore(secure, kHostSetupProvisioningScope).read()));

  const std::string secretText = utils::base64UrlEncode(secret);
  // Pieces of the tokens are searched as well as whole ones, so a token stored without its first
  // four characters, or cut up around characters 20 to 31, is still found. The installation secret
  // is looked for both as raw bytes and as base64url text.
  const std::string needles[] = {
      kToken,
      std::string(kToken).substr(4),
      std::string(kToken).substr(20, 12),
      kOtherToken,
      std::string(kOtherToken).substr(4),
      kRefreshToken,
      secret,
      secretText,
      secretText.substr(10, 12),
      "player-1",
      "Cafe Lumen",
  };
  // With no files on disk, every search below would come back empty and pass, so the count first
  // proves that there is something to search.
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_GE(files, 3u);  // the data file, its backup and the key
  for (const auto& needle : needles) EXPECT_TRUE(filesHolding(needle).empty()) << needle;
}

}  // namespace
}  // namespace yosk::playback_host
