// The provisioning calls against the service double, over the real Connect
// transport: registration, pairing, recovery and acknowledgement end to end.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <nlohmann/json.hpp>

#include "core/network/http/qt_http_client.h"
#include "core/network/rpc/auth_interceptor.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/testing/qt_test_support.h"
#include "features/pairing/data/device_provisioning_remote_datasource.h"
#include "features/playback_host/data/recovery_receipt.h"
#include "testing/service/service_double_client.h"

namespace yosk::pairing {
namespace {

using network::testing::await;
using network::testing::enter;
using playback_host::RecoveryOperationId;

// These ids tie the seeded records together: the zone names both its branch and its customer, and
// the receipts are checked against the same values.
constexpr const char* kCustomerId = "0b6f8a3e-5c1d-4f2a-9e7b-3d4c5b6a7f80";
constexpr const char* kZoneId = "2d8b0c5a-7e3f-4b4c-9a9d-5f6e7d8c9ba2";
constexpr const char* kBranchId = "1c7a9b4f-6d2e-4a3b-8f8c-4e5d6c7b8a91";

// An RSA-3072 recovery key's public half as DER SubjectPublicKeyInfo.
std::string recoveryPublicKey() {
  EVP_PKEY* key = EVP_RSA_gen(3072);
  if (!key) throw std::runtime_error("key generation failed");
  // Because `der` starts null, i2d_PUBKEY allocates the buffer itself, and it has to be released
  // with OPENSSL_free.
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key, &der);
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  // The private half is dropped here, so no test can open a sealed token; where the plain token is
  // needed it is read from the double's state.
  EVP_PKEY_free(key);
  return out;
}

// One public key serves the whole suite, since generating an RSA-3072 key is slow. The double's
// state, by contrast, is rebuilt for each test.
class ProvisioningDoubleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    network::testing::qtApp();
    publicKey = new std::string(recoveryPublicKey());
  }
  static void TearDownTestSuite() { delete publicKey; }

  void SetUp() override {
    // Reset comes before seeding so that devices registered by an earlier test do not take up the
    // zone's two places.
    double_.control("reset");
    double_.control("seed", nlohmann::json{
                                {"customers", {{{"id", kCustomerId}, {"name", "Cafe Mai"}}}},
                                {"branches", {{{"id", kBranchId}, {"customerId", kCustomerId}, {"name", "Old Town"}}}},
                                {"zones",
                                 {{{"id", kZoneId},
                                   {"customerId", kCustomerId},
                                   {"branchId", kBranchId},
                                   {"name", "Front bar"},
                                   {"maxDevices", 2}}}},
                            }
                                .dump());
  }

  // Only the operation id differs between requests. The 'r', 'h' and 'i' strings and the host name
  // are repeated literally in the calls to recover() and finalizePairing(), so change them
  // together.
  ModernProvisioningInput input(const RecoveryOperationId& operation) const {
    return ModernProvisioningInput(operation, *publicKey, std::string(32, 'r'), std::string(16, 'h'), "Front desk PC",
                                   std::string(32, 'i'));
  }
  nlohmann::json state() { return nlohmann::json::parse(double_.control("state"))["state"]; }

  // Waits for a call and returns its value. On an error it records the text as a test failure and
  // then throws, because an ASSERT cannot be used in a function that returns a value and the test
  // must not go on without one. The result is a reference taken from the future, so callers keep
  // the future in a local and copy what they need for longer.
  template <class T>
  const T& settle(const async::Future<T>& f) {
    EXPECT_TRUE(await(f));
    if (f.hasError()) {
      try {
        std::rethrow_exception(f.errorPtr());
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
      throw std::runtime_error("call failed");
    }
    return f.get();
  }

  static std::string* publicKey;
  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  async::QtEventLoop loop;
  std::shared_ptr<network::HttpClient> http = std::make_shared<network::QtHttpClient>();
  // The first transport carries no credential; the function builds another for a given device
  // credential, adding the device scheme and token to its calls. Both use `double_` and `http`,
  // which must therefore be declared above this member. The interceptor holds its own copy of the
  // token, so it does not depend on the credential reference.
  DeviceProvisioningRemoteDatasource datasource{
      std::make_shared<network::ConnectTransport>(double_.baseUrl(), http),
      [this](const playback_host::DeviceScopedCredential& credential) -> std::shared_ptr<rpc::Transport> {
        return std::make_shared<network::ConnectTransport>(
            double_.baseUrl(), http, std::vector{network::authInterceptor([token = credential.deviceToken()] {
              return network::Credential{network::kDeviceScheme, token};
            })});
      }};
};

std::string* ProvisioningDoubleTest::publicKey = nullptr;

// Follows one operation id through its states: registering commits it unacknowledged, recovering
// returns the same device instead of creating another, and acknowledging closes it.
TEST_F(ProvisioningDoubleTest, RegistrationIsRecoveredAndAcknowledgedWithTheSealedToken) {
  auto capabilities = enter([&] { return datasource.getSetupCapabilities(); });
  EXPECT_EQ(settle(capabilities), std::set<std::uint32_t>{1});

  const auto operation = RecoveryOperationId::generate();
  auto registering = enter([&] {
    return datasource.registerDevice(ModernRegistrationRequest{kZoneId, "Bar speakers", "windows", "0.17.1",
                                                               input(operation)});
  });
  const ProvisioningReceipt receipt = settle(registering);
  EXPECT_EQ(receipt.status.operationId, operation);
  EXPECT_EQ(receipt.status.state, ProvisioningOperationState::committedUnacknowledged);
  EXPECT_NO_THROW(playback_host::CompactRecoveryJwe::parse(receipt.encryptedDeviceToken, operation));
  EXPECT_EQ(receipt.metadata.zoneId(), kZoneId);
  EXPECT_EQ(receipt.metadata.zoneName(), "Front bar");
  EXPECT_EQ(receipt.metadata.branchId(), kBranchId);
  EXPECT_EQ(receipt.metadata.customerName(), "Cafe Mai");
  EXPECT_EQ(receipt.metadata.maxDevices(), 2);
  EXPECT_EQ(receipt.metadata.status(), "active");

  auto recovering = enter([&] { return datasource.recover(operation, std::string(32, 'r')); });
  const RecoveryResult recovered = settle(recovering);
  ASSERT_TRUE(recovered.receipt);
  EXPECT_EQ(recovered.receipt->metadata.deviceId(), receipt.metadata.deviceId());

  // The token only the recovery key could open; the double tells it here.
  const std::string token = state()["provisioning"][operation.text()]["deviceToken"];
  auto acknowledging = enter([&] {
    return datasource.acknowledge(playback_host::DeviceScopedCredential(receipt.metadata, token), operation);
  });
  // Awaited directly because settle() returns a reference to a value, and this future has none.
  ASSERT_TRUE(await(acknowledging));
  EXPECT_FALSE(acknowledging.hasError());

  auto after = enter([&] { return datasource.recover(operation, std::string(32, 'r')); });
  EXPECT_EQ(settle(after).status.state, ProvisioningOperationState::acknowledged);
  // Once acknowledged, the operation still reports its state but no longer hands out the receipt.
  // The sealed token can't be fetched again this way, so it has to be kept before acknowledging.
  EXPECT_FALSE(settle(after).receipt);

  // An operation the service does not know is an ordinary answer with its own state, not a failed
  // call; settle() would throw on an error.
  auto unknown = enter([&] { return datasource.recover(RecoveryOperationId::generate(), std::string(32, 'r')); });
  EXPECT_EQ(settle(unknown).status.state, ProvisioningOperationState::unavailable);
}

TEST_F(ProvisioningDoubleTest, APairingApprovedForAZoneIsFinalized) {
  const auto operation = RecoveryOperationId::generate();
  auto starting = enter([&] { return datasource.startPairing(ModernPairingStartRequest{"", "", input(operation)}); });
  const ModernPairingSession session = settle(starting);
  EXPECT_EQ(session.status().state, ProvisioningOperationState::pendingAuthorization);
  EXPECT_FALSE(session.code().empty());

  // Polling before the approval succeeds and reports the same pending state, so a caller can
  // simply poll again.
  auto waiting = enter([&] { return datasource.pollPairing(session.pairingSessionId(), session.sessionSecret()); });
  EXPECT_EQ(settle(waiting).state, ProvisioningOperationState::pendingAuthorization);

  // The dashboard approves the code shown, into the venue's only zone.
  double_.control("approvePairing", nlohmann::json{{"code", session.code()}, {"deviceName", "Bar speakers"}}.dump());
  auto approved = enter([&] { return datasource.pollPairing(session.pairingSessionId(), session.sessionSecret()); });
  const ProvisioningStatus status = settle(approved);
  EXPECT_EQ(status.state, ProvisioningOperationState::grantAuthorized);
  ASSERT_TRUE(status.authorization);
  // The approval supplies zone, branch, customer and device name together, which the poll then
  // passes on before any device exists.
  EXPECT_EQ(*status.authorization, (ProvisioningAuthorizationMetadata{kCustomerId, "Cafe Mai", kZoneId, "Front bar",
                                                                       kBranchId, "Old Town", "Bar speakers", 2}));

  // Uses the operation id and strings from startPairing, plus the session secret that call
  // returned. The device ends up with the name given at approval, "Bar speakers", not the "Front
  // desk PC" sent here.
  auto finalizing = enter([&] {
    return datasource.finalizePairing(std::string(16, 'h'), "Front desk PC", std::string(32, 'i'), operation,
                                      std::string(32, 'r'), session.sessionSecret());
  });
  const ProvisioningReceipt receipt = settle(finalizing);
  EXPECT_EQ(receipt.status.state, ProvisioningOperationState::committedUnacknowledged);
  EXPECT_EQ(receipt.metadata.name(), "Bar speakers");
  EXPECT_NO_THROW(playback_host::CompactRecoveryJwe::parse(receipt.encryptedDeviceToken, operation));

  // The zone's second and last place, then the service's refusal passes through.
  const auto second = RecoveryOperationId::generate();
  // The zone allows 2 devices: the finalized pairing holds the first place and "Patio" takes the
  // second, so "Kitchen" is the first to be refused.
  auto filling = enter([&] {
    return datasource.registerDevice(ModernRegistrationRequest{kZoneId, "Patio", "windows", "0.17.1", input(second)});
  });
  settle(filling);
  auto full = enter([&] {
    return datasource.registerDevice(
        ModernRegistrationRequest{kZoneId, "Kitchen", "windows", "0.17.1", input(RecoveryOperationId::generate())});
  });
  // settle() would record the expected refusal as a test failure, so the error is taken from the
  // future by hand. An exception of another type leaves the try block and fails the test.
  ASSERT_TRUE(await(full));
  try {
    std::rethrow_exception(full.errorPtr());
  } catch (const ConnectError& e) {
    EXPECT_EQ(e.code(), ConnectCode::resourceExhausted);
  }
}

}  // namespace
}  // namespace yosk::pairing
