// The provisioning coordinator against the service double: pairing end to
// end, its refusals, and a registration killed with SIGKILL at each durable
// phase in a child process and resumed here, which always finishes on the
// same device without the service registering a second one. Secure storage and recovery keys live in files of
// a temporary folder, as in the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/async/qt_event_loop.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/rpc/auth_interceptor.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/testing/qt_test_support.h"
#include "core/platform/channels/in_process_messenger.h"
#include "core/platform/platform_channels.h"
#include "features/playback_host/data/device_provisioning_coordinator.h"
#include "host/recovery_key_channel.h"
#include "testing/service/service_double_client.h"
#include "features/playback_host/data/testing/store_test_support.h"

namespace yosk::playback_host {
namespace {

using testing::failsWith;

using network::testing::await;
using network::testing::enter;

// The double is seeded with these ids as one chain, zone in branch in customer, so a registration
// in the zone finds its whole context. They are in canonical UUID form, which
// DeviceProvisioningMetadata demands of customer and branch ids.
constexpr const char* kCustomerId = "0b6f8a3e-5c1d-4f2a-9e7b-3d4c5b6a7f80";
constexpr const char* kBranchId = "1c7a9b4f-6d2e-4a3b-8f8c-4e5d6c7b8a91";
constexpr const char* kZoneId = "2d8b0c5a-7e3f-4b4c-9a9d-5f6e7d8c9ba2";
// Set for the child process by crashAt, as "<root>|<when>:<what>". Its mere presence also tells
// SetUp and Child that they run in the child.
constexpr const char* kCrashVariable = "YOSK_PROVISIONING_CRASH";
// The storage key of the operation record. KillingStorage watches for it, and the refusal test
// writes unreadable text under it.
const std::string kRecordEntry = std::string("yosk.playback_host.provisioning.operation.") + kHostSetupProvisioningScope;

// Kills the process around one write: the operation record reaching a
// phase ("before:committed", "after:dispatching"), or the credential record
// ("after:credential").
class KillingStorage : public storage::SecureStoragePlatform {
 public:
  // `when` is "before" or "after"; any value other than "before" kills after the write. `what` is
  // a phase name, or "credential" for the credential record.
  KillingStorage(std::shared_ptr<storage::SecureStoragePlatform> inner, std::string when, std::string what)
      : inner_(std::move(inner)), when_(std::move(when)), what_(std::move(what)) {}
  async::Future<std::optional<std::string>> read(const std::string& k, const storage::SecureStorageOptions& o) override {
    return inner_->read(k, o);
  }
  async::Future<storage::SecureEntries> readAll(const storage::SecureStorageOptions& o) override {
    return inner_->readAll(o);
  }
  async::Future<void> deleteKey(const std::string& k, const storage::SecureStorageOptions& o) override {
    return inner_->deleteKey(k, o);
  }
  async::Future<void> write(const std::string& k, const std::string& v,
                            const storage::SecureStorageOptions& o) override {
    bool target = false;
    if (what_ == "credential") {
      // Matching the suffix alone means the rest of the key need not be known before the run.
      target = k.ends_with(".credential_record");
    } else if (k == kRecordEntry) {
      // The phase is taken from the JSON about to be written, so the kill hits the write that
      // enters the phase. Text that is not JSON would throw here; the unreadable record of the
      // refusal test goes through a Host built without this wrapper.
      target = nlohmann::json::parse(v).value("phase", "") == what_;
    }
    if (!target) return inner_->write(k, v, o);
    // SIGKILL cannot be caught, so the inner write is never started and the record keeps its
    // previous phase. No destructor or buffered output runs either, as in a real crash.
    if (when_ == "before") ::raise(SIGKILL);
    // The kill waits for the inner future, so the new value has been stored by then, but the
    // caller never learns that its write succeeded.
    return inner_->write(k, v, o).then([] { ::raise(SIGKILL); });
  }

 private:
  std::shared_ptr<storage::SecureStoragePlatform> inner_;
  std::string when_, what_;
};

// One host process's provisioning over the folders under `root`.
struct Host {
  // With an empty `when` the storage is not wrapped and nothing is killed; that is how the
  // resuming side is built. The members' initializers have run before this body, so the messenger
  // and the double can be used at once.
  explicit Host(const std::filesystem::path& root, std::string when = "", std::string what = "") {
    platform::setPlatformMessenger(&messenger.appEnd(),
                                   [](const std::function<void()>& fn) { async::EventLoop::current().runEntry(fn); });
    host::registerRecoveryKeyChannel(messenger.hostEnd(), root / "keys");
    // Everything durable lies under `root`, so a Host built later on the same folder finds the
    // records, sealing key and recovery keys that the killed process left.
    storage = std::make_shared<storage::SealedFileSecureStorage>(root / "app", root / "sealing-key");
    if (!when.empty()) storage = std::make_shared<KillingStorage>(storage, when, what);
    auto http = std::make_shared<network::QtHttpClient>();
    const std::string base = double_.baseUrl();
    // The datasource gets two ways to the service: one transport without a credential, and a
    // factory for transports that authenticate as a given device.
    auto remote = std::make_shared<pairing::DeviceProvisioningRemoteDatasource>(
        std::make_shared<network::ConnectTransport>(base, http),
        [http, base](const DeviceScopedCredential& credential) -> std::shared_ptr<rpc::Transport> {
          return std::make_shared<network::ConnectTransport>(
              base, http, std::vector{network::authInterceptor([token = credential.deviceToken()] {
                // The token is copied into the interceptor, because the transport may outlive the
                // credential reference passed to the factory.
                return network::Credential{network::kDeviceScheme, token};
              })});
        });
    // The tests share these two stores with the coordinator, to look at what it recorded without
    // going through it.
    operations = std::make_shared<SecureProvisioningOperationStore>(storage, kHostSetupProvisioningScope);
    credentials = std::make_shared<SecureDeviceCredentialSink>(storage);
    coordinator = std::make_unique<DeviceProvisioningCoordinator>(DeviceProvisioningCoordinator::Collaborators{
        remote, std::make_shared<WindowsRecoveryKeyOwner>(storage),
        std::make_shared<SecureHostInstallationIdentityStore>(storage), operations, credentials});
  }
  // The platform messenger is a process-wide pointer into this object. It is cleared here, while
  // the messenger member still exists, so that no later Host or test reaches a destroyed one.
  ~Host() {
    host::releaseRecoveryKeyChannel();
    platform::setPlatformMessenger(nullptr, {});
  }
  // Runs a future to its end and hands out its value. A stored error is rethrown, so an unexpected
  // refusal fails the test with its own exception.
  template <class T>
  T settle(const async::Future<T>& f) {
    EXPECT_TRUE(await(f, std::chrono::seconds(60)));
    if (f.hasError()) std::rethrow_exception(f.errorPtr());
    if constexpr (!std::is_void_v<T>) return f.get();
  }

  // The declaration order matters: the messenger posts its tasks to the loop, so the loop is built
  // before it and destroyed after it.
  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  async::QtEventLoop loop;
  channels::InProcessMessenger messenger{[this](channels::InProcessMessenger::Task t) { loop.post(std::move(t)); }};
  std::shared_ptr<storage::SecureStoragePlatform> storage;
  std::shared_ptr<SecureProvisioningOperationStore> operations;
  std::shared_ptr<SecureDeviceCredentialSink> credentials;
  std::unique_ptr<DeviceProvisioningCoordinator> coordinator;
};

class ProvisioningCrash : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { network::testing::qtApp(); }
  void SetUp() override {
    // The child must not reset or seed the double, since the parent inspects the same service
    // afterwards. Its own `root` stays empty; the folder comes from the variable.
    if (std::getenv(kCrashVariable)) return;
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/yosk-provisioning-XXXXXX";
    root = mkdtemp(tmpl);
    double_.control("reset");
    double_.control("seed", nlohmann::json{
                                {"customers", {{{"id", kCustomerId}, {"name", "Cafe Mai"}}}},
                                {"branches", {{{"id", kBranchId}, {"customerId", kCustomerId}, {"name", "Old Town"}}}},
                                {"zones",
                                 {{{"id", kZoneId}, {"customerId", kCustomerId}, {"branchId", kBranchId},
                                   {"name", "Front bar"}, {"maxDevices", 3}}}},
                            }
                                .dump());
  }
  void TearDown() override {
    if (!root.empty()) std::filesystem::remove_all(root);
  }
  nlohmann::json devices() {
    return nlohmann::json::parse(double_.control("state"))["state"].value("devices", nlohmann::json::array());
  }
  // Counts requests, not devices, so a repeated registration shows even if the service answered it
  // with the same device.
  int registrations() {
    int n = 0;
    const auto requests = nlohmann::json::parse(double_.control("state"))["requests"];
    for (const auto& r : requests) {
      n += r.value("call", "") == "DeviceService/RegisterDevice";
    }
    return n;
  }
  // Runs the registration in a child process killed at `point`.
  void crashAt(const std::string& point) {
    // For example "/tmp/yosk-provisioning-Ab12Cd|after:dispatching".
    const std::string value = root.string() + "|" + point;
    // The child replaces itself by a fresh run of this test program, so it inherits no Qt or event
    // loop state from the parent. If exec fails, it leaves with 127 without running the parent's
    // cleanup.
    const pid_t child = fork();
    if (child == 0) {
      ::setenv(kCrashVariable, value.c_str(), 1);
      ::execl("/proc/self/exe", "provisioning-child", "--gtest_filter=ProvisioningCrash.Child", nullptr);
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only a death by SIGKILL counts. A child that was never killed exits with 3, which shows here
    // as status 768 (3 × 256). A failed assertion returns from this function only, so callers
    // check HasFatalFailure.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << point << ": status " << status;
  }

  std::filesystem::path root;
  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
};

// The child's side: only with the variable set by crashAt.
TEST_F(ProvisioningCrash, Child) {
  const char* value = std::getenv(kCrashVariable);
  if (!value) GTEST_SKIP() << "runs only as the child of a crash test";
  const std::string text = value;
  const auto bar = text.find('|');
  // The search starts at the bar, so a colon in the folder's path would not be taken for the
  // separator. "…|before:committed" gives when "before" and what "committed".
  const auto colon = text.find(':', bar);
  Host h(text.substr(0, bar), text.substr(bar + 1, colon - bar - 1), text.substr(colon + 1));
  auto registering = enter([&] { return h.coordinator->registerDevice(kZoneId, "Bar speakers", "Front desk PC"); });
  await(registering, std::chrono::seconds(60));
  // Leaves without destructors or a test summary, so the exit code is fixed.
  std::_Exit(3);  // not killed: the parent reports it
}

TEST_F(ProvisioningCrash, EveryPhaseResumesToTheSameDeviceWithOneRegistration) {
  // Kills after a write leave the new phase on disk and kills before it the older one, so the
  // resumed run meets both sides of the later steps.
  const char* points[] = {"after:prepared",  "after:dispatching",  "before:committed", "after:committed",
                          "after:credential", "before:acknowledged", "after:acknowledged"};
  for (const std::string point : points) {
    // Each point needs an empty folder and a freshly seeded double, or the counts below would add
    // up over the rounds. The first pass replaces the folder the framework's own SetUp made; the
    // last folder goes with its TearDown.
    TearDown();
    SetUp();
    crashAt(point);
    if (HasFatalFailure()) return;
    Host h(root);
    // Zone and device name must equal those in Child; with another name the pending operation
    // would be discarded, not resumed.
    auto resuming = enter([&] { return h.coordinator->registerDevice(kZoneId, "Bar speakers", "Front desk PC"); });
    const ProvisioningCompletion completion = h.settle(resuming);
    const auto listed = devices();
    ASSERT_EQ(listed.size(), 1u) << point << ": never two devices";
    // After a kill at "after:dispatching" the service has had no registration yet, as the pairing
    // test shows, so there the one request comes from this resumed run.
    EXPECT_EQ(registrations(), 1) << point << ": the service got one registration";
    EXPECT_EQ(completion.credential.metadata().deviceId(), listed[0]["id"]) << point;
    EXPECT_TRUE(completion.credential.deviceToken().starts_with("ydt_")) << point;
    // The record outlives a finished registration: it stays acknowledged until the host commits
    // the player.
    const auto record = h.settle(enter([&] { return h.operations->read(); }));
    ASSERT_TRUE(record) << point;
    EXPECT_EQ(record->phase(), LocalProvisioningPhase::acknowledged) << point;
    EXPECT_EQ(nlohmann::json::parse(double_.control("state"))["state"]["provisioning"][completion.operationId.text()]
                  ["state"],
              "PROVISIONING_OPERATION_STATE_ACKNOWLEDGED")
        << point;
    // The host's commit removes the operation record but must leave the credential, which is read
    // back below.
    h.settle(enter([&] { return h.coordinator->completeHostCommit(completion.operationId); }));
    EXPECT_FALSE(h.settle(enter([&] { return h.operations->read(); }))) << point;
    const auto stored = h.settle(enter([&] { return h.credentials->read(listed[0]["id"].get<std::string>()); }));
    ASSERT_TRUE(stored) << point;
    EXPECT_TRUE(stored->sameAs(completion.credential)) << point;
  }
}

TEST_F(ProvisioningCrash, ARegistrationForAnotherZoneDiscardsThePendingOne) {
  crashAt("after:dispatching");
  if (HasFatalFailure()) return;
  Host h(root);
  // The zone is the same as the child's; the differing device name is enough to start a new
  // operation.
  auto other = enter([&] { return h.coordinator->registerDevice(kZoneId, "Terrace speakers", "Front desk PC"); });
  const auto completion = h.settle(other);
  EXPECT_EQ(completion.credential.metadata().name(), "Terrace speakers");
  EXPECT_EQ(devices().size(), 1u);
}

template <class T>
std::exception_ptr errorOf(const async::Future<T>& f) {
  EXPECT_TRUE(await(f, std::chrono::seconds(60)));
  return f.errorPtr();
}

constexpr const char* kRecoveryText = "Provisioning must be recovered before another setup attempt.";

TEST_F(ProvisioningCrash, APairingApprovedElsewhereIsFinalizedAndCommitted) {
  crashAt("after:dispatching");  // a pending registration that the pairing discards
  if (HasFatalFailure()) return;
  Host h(root);
  const auto session = h.settle(enter([&] { return h.coordinator->startPairing("Front desk PC"); }));
  EXPECT_EQ(session.code().size(), 6u);
  const auto pending = h.settle(enter([&] { return h.operations->read(); }));
  ASSERT_TRUE(pending);
  // The kind shows that the record of the killed registration has been replaced, not continued.
  EXPECT_EQ(pending->kind(), LocalProvisioningKind::pairing);
  EXPECT_EQ(pending->phase(), LocalProvisioningPhase::uncommitted);

  // Code, session id and secret are the real ones and only the operation id is new, so nothing
  // else can cause the refusal.
  const pairing::ModernPairingSession foreign(
      session.code(), session.expiresInSeconds(), session.pairingSessionId(), session.sessionSecret(),
      pairing::ProvisioningStatus{RecoveryOperationId::generate(), session.status().state, std::nullopt});
  EXPECT_TRUE(failsWith<ProvisioningRecoveryRequiredException>(
      errorOf(enter([&] { return h.coordinator->pollPairing(foreign); })), kRecoveryText))
      << "a status of another operation";
  // The real session still polls normally, so the refused poll did not spoil the pending
  // operation.
  auto waiting = h.settle(enter([&] { return h.coordinator->pollPairing(session); }));
  EXPECT_EQ(waiting.state, pairing::ProvisioningOperationState::pendingAuthorization);
  // Stands in for an approval by another client: the pairings are read from the double, given an
  // approval and seeded back whole, which keeps the session's other fields.
  auto pairings = nlohmann::json::parse(double_.control("state"))["state"]["pairings"];
  pairings[session.pairingSessionId()]["approval"] = {{"zoneId", kZoneId}, {"deviceName", "Patio"}};
  double_.control("seed", nlohmann::json{{"pairings", pairings}}.dump());
  auto approved = h.settle(enter([&] { return h.coordinator->pollPairing(session); }));
  EXPECT_EQ(approved.state, pairing::ProvisioningOperationState::grantAuthorized);

  const auto completion = h.settle(enter([&] { return h.coordinator->finalizePairing("Front desk PC", session); }));
  // The name comes from the approval; this host never sent "Patio".
  EXPECT_EQ(completion.credential.metadata().name(), "Patio");
  // The matching commit below still succeeds, which proves that this refusal left the record in
  // place.
  EXPECT_TRUE(failsWith<ProvisioningRecoveryRequiredException>(
      errorOf(enter([&] { return h.coordinator->completeHostCommit(RecoveryOperationId::generate()); })),
      kRecoveryText))
      << "another operation's commit removes nothing";
  h.settle(enter([&] { return h.coordinator->completeHostCommit(completion.operationId); }));
  EXPECT_FALSE(h.settle(enter([&] { return h.operations->read(); })));
  EXPECT_EQ(devices().size(), 1u);
  EXPECT_EQ(registrations(), 0) << "the killed registration never reached the service";
}

TEST_F(ProvisioningCrash, RefusalsKeepTheirFixedTexts) {
  Host h(root);
  // Version 1 is missing from the list, so the capability check refuses before a record is
  // written.
  double_.control("seed", R"({"setupProtocolVersions": [2]})");
  EXPECT_TRUE(failsWith<ModernProvisioningUnsupportedException>(
      errorOf(enter([&] { return h.coordinator->registerDevice(kZoneId, "Bar", "Front desk PC"); })),
      "This server does not support modern device setup."));
  EXPECT_FALSE(h.settle(enter([&] { return h.operations->read(); }))) << "nothing written";
  // Version 1 is offered again, so the second half fails or succeeds by the stored record alone.
  double_.control("seed", R"({"setupProtocolVersions": [1]})");

  // A record that cannot be read is discarded; the registration starts afresh.
  h.settle(enter([&] { return h.storage->write(kRecordEntry, "{not json", {}); }));
  const auto completion =
      h.settle(enter([&] { return h.coordinator->registerDevice(kZoneId, "Bar", "Front desk PC"); }));
  EXPECT_EQ(completion.credential.metadata().name(), "Bar");
  // The count covers both attempts: the refused one sent no registration.
  EXPECT_EQ(registrations(), 1);
}

}  // namespace
}  // namespace yosk::playback_host
