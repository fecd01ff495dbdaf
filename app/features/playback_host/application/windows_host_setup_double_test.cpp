// The coordinator's setup against the service double over the real
// provisioning: a player registered by the setup account and one finalised
// from an approved pairing, each ending as a running player on the roster;
// the polls of a pairing; the refusals that come before any service call;
// and the change of usage mode. Recovery keys are the host program's, in a
// temporary folder; runtimes have no player behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/async/qt_event_loop.h"
#include "core/logging/app_logger.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/testing/qt_test_support.h"
#include "core/platform/channels/in_process_messenger.h"
#include "core/platform/platform_channels.h"
#include "core/storage/testing/temp_dir.h"
#include "features/playback_host/application/testing/double_provisioning.h"
#include "features/playback_host/application/testing/fake_output_ports.h"
#include "features/playback_host/application/testing/fake_runtime_builder.h"
#include "features/playback_host/application/windows_host_coordinator.h"
#include "features/playback_host/data/secure_host_account_refresh_store.h"
#include "features/playback_host/data/testing/scripted_secure_storage.h"
#include "host/recovery_key_channel.h"
#include "testing/service/service_double_client.h"

namespace yosk::playback_host {

// The open pairings as the coordinator holds them.
struct PairingSessionsAccess {
  // Hands out a shared owner of the session, so a test can still read its secret after the
  // coordinator has dropped the map entry. `at` throws for an id that is not open, so take the
  // pointer before the commit that empties the map.
  static std::shared_ptr<pairing::ModernPairingSession> session(WindowsHostCoordinator& host, const std::string& id) {
    return host.pairingSessions_.at(id).session;
  }
  static std::size_t count(WindowsHostCoordinator& host) { return host.pairingSessions_.size(); }
};

namespace {

using Kind = HostPresentationFailureKind;
using network::testing::await;
using network::testing::enter;

constexpr const char* kCustomerId = "0b6f8a3e-5c1d-4f2a-9e7b-3d4c5b6a7f80";
constexpr const char* kOtherCustomerId = "5e2c7d1a-9b3f-4c6e-8a2d-1f0e9d8c7b6a";
constexpr const char* kBranchId = "1c7a9b4f-6d2e-4a3b-8f8c-4e5d6c7b8a91";
constexpr const char* kZoneId = "2d8b0c5a-7e3f-4b4c-9a9d-5f6e7d8c9ba2";
// Seeded with room for one device and one active device in it, so it is already full, while the
// zone above starts empty with room for three.
constexpr const char* kFullZoneId = "3e9c1d6b-8f4a-4c5d-8b0e-6a7f8e9d0cb3";

WindowsEndpointId ep(const std::string& sink) { return WindowsEndpointId::parse("pulse/" + sink); }

// Unwraps a captured error into its failure kind. `unknown` is also a kind that some cases expect,
// so a missing or foreign error records a test failure as well as returning it; otherwise such a
// case would pass by accident.
Kind kindOf(const std::exception_ptr& error) {
  if (!error) {
    ADD_FAILURE() << "no error";
    return Kind::unknown;
  }
  try {
    // Rethrowing is how the dynamic type behind an exception_ptr is reached. Something not derived
    // from std::exception is caught by neither handler and leaves this function.
    std::rethrow_exception(error);
  } catch (const HostPresentationFailure& f) {
    return f.kind();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not a presentation failure: " << e.what();
  }
  return Kind::unknown;
}

// One fixture holds both ends of the setup: the stores and fakes the coordinator works on, and the
// handles the tests use to inspect them. Most members are shared pointers because the coordinator,
// the provisioning and the test body look at the same object.
class WindowsHostSetupDoubleTest : public ::testing::Test {
 protected:
  // Runs before the first fixture is constructed, and so before the Qt event loop and HTTP client
  // members are built.
  static void SetUpTestSuite() { network::testing::qtApp(); }

  WindowsHostSetupDoubleTest() {
    logger->addSink(sink);
    logging::AppLogger::install(logger);
    // The app end and the host end belong to one in-process messenger, so recovery key calls from
    // the app side are answered by the handler registered just below. Replies enter through the
    // current event loop.
    platform::setPlatformMessenger(&messenger.appEnd(),
                                   [](const std::function<void()>& fn) { async::EventLoop::current().runEntry(fn); });
    host::registerRecoveryKeyChannel(messenger.hostEnd(), dir.path() / "keys");
    // The double runs outside this fixture and keeps its state between tests, so it is cleared
    // before the seed goes in.
    double_.control("reset");
    // One customer owns the branch and both zones, and the only account belongs to that customer.
    // "Front bar" allows three devices and has none; "Cellar" allows one and has it. The quota
    // cases rest on those numbers.
    double_.control(
        "seed",
        nlohmann::json{
            {"customers", {{{"id", kCustomerId}, {"name", "Cafe Mai"}}, {{"id", kOtherCustomerId}, {"name", "Pho 24"}}}},
            {"accounts",
             {{{"email", "owner@cafe.test"}, {"password", "pw"}, {"user", {{"id", "u1"}, {"customerId", kCustomerId}}}}}},
            {"branches", {{{"id", kBranchId}, {"customerId", kCustomerId}, {"name", "Old Town"}}}},
            {"zones",
             {{{"id", kZoneId}, {"customerId", kCustomerId}, {"branchId", kBranchId}, {"name", "Front bar"},
               {"maxDevices", 3}},
              {{"id", kFullZoneId}, {"customerId", kCustomerId}, {"branchId", kBranchId}, {"name", "Cellar"},
               {"maxDevices", 1}}}},
            {"devices", {{{"id", "d-cellar"}, {"zoneId", kFullZoneId}, {"status", "DEVICE_STATUS_ACTIVE"}}}},
        }
            .dump());
    // Two outputs, so that a test can tell whether the route follows the chosen label: "Bar
    // speaker" must end at pulse/bar and "Patio speaker" at pulse/patio.
    inventory->list({{ep("bar"), "Bar speaker", true, std::nullopt}, {ep("patio"), "Patio speaker", false, std::nullopt}});
  }

  ~WindowsHostSetupDoubleTest() override {
    // Ends what a commit left running (its quota refresh) while its owner is alive.
    async::QtEventLoop::dispatch([&] { http->close(); });
    // There is no controller when no commit succeeded on an unconfigured start. Where there is
    // one, each runtime is shut down and awaited while the coordinator still owns it.
    if (coordinator && coordinator->controller()) {
      for (const auto& e : coordinator->controller()->roster()) {
        if (e->runtime()) await(e->runtime()->shutdown());
      }
    }
    // Reset by hand, because members are destroyed only after this body. The coordinator would
    // otherwise outlive the key channel, the messenger and the installed logger that are taken
    // down next.
    coordinator.reset();
    host::releaseRecoveryKeyChannel();
    platform::setPlatformMessenger(nullptr, {});
    logging::AppLogger::uninstall();
  }

  // Builds a provisioning coordinator per call, over the same four stores each time. Whatever one
  // attempt records is there for the next, and the tests can read the stores directly.
  std::shared_ptr<DeviceProvisioningCoordinator> provisioner(std::optional<std::string> proof) {
    return testing::provisioningOverDouble(*setupTransports, http, double_.baseUrl(), proof,
                                           {keys, identity, operations, credentials});
  }

  // Builds the coordinator for a startup outcome and replaces the previous one, so a reference
  // from an earlier call dangles afterwards. The new coordinator is constructed before the old one
  // is destroyed. Tests that loop over cases call this once per case.
  WindowsHostCoordinator& make(HostStartupOutcome outcome) {
    // The same factory serves a host that starts configured and one that gets its first player
    // later. It captures the fixture, which is why the coordinator must not outlive it.
    PlaybackHostControllerFactory factory = [this](const HostManifest& m, const std::vector<DeviceRuntimeDescriptor>& d) {
      return std::make_unique<PlaybackHostController>(d, services, m, builds.builder());
    };
    std::unique_ptr<PlaybackHostController> controller;
    // Only a ready outcome has a manifest to build from; any other leaves the controller null.
    // This has to happen before the outcome is moved into the collaborators below.
    if (const auto* ready = std::get_if<HostStartupReady>(&outcome))
      controller = factory(ready->loaded.manifest, ready->loaded.descriptors);
    coordinator = std::make_unique<WindowsHostCoordinator>(WindowsHostCoordinator::Collaborators{
        .controllerFactory = factory,
        .controller = std::move(controller),
        .manifestStore = manifestStore,
        .readInstallationId = [this]() -> async::Future<std::optional<std::string>> {
          // Looked up at the time of the call, not when the coordinator is built, so a test can
          // lose the identity after initialisation has already succeeded.
          if (identityLost) return async::Future<std::optional<std::string>>::value(std::nullopt);
          return identity->read().then([](const std::optional<HostInstallationIdentity>& found) {
            return found ? std::optional<std::string>(found->id()) : std::nullopt;
          });
        },
        .routingStore = routing,
        .bindings = bindings,
        .inventory = inventory->inventory,
        .outputPreferences =
            std::make_shared<HostOutputPreferences>(std::make_shared<HostOutputPreferenceStore>(dir.path())),
        .hostName = "Front desk",
        .startupOutcome = std::move(outcome),
        .mediaSelector = [this](const std::optional<std::string>& id) { shownMedia.push_back(id.value_or("")); },
        .accountGateway = std::make_shared<WindowsHostAccountGateway>(
            setupTransports->createPublic(), setupTransports, std::make_shared<SecureHostAccountRefreshStore>(storage)),
        .provisioningFactory = [this](std::optional<std::string> proof) { return provisioner(std::move(proof)); },
    });
    return *coordinator;
  }

  // Waits up to 60 seconds, then returns the value or rethrows the stored error, so an unexpected
  // failure ends the test with its own message.
  template <class T>
  T settle(const async::Future<T>& f) {
    EXPECT_TRUE(await(f, std::chrono::seconds(60)));
    if (f.hasError()) std::rethrow_exception(f.errorPtr());
    // A void future has nothing to return, so this line is compiled out for it.
    if constexpr (!std::is_void_v<T>) return f.get();
  }
  // The counterpart for expected failures: it returns the error instead of throwing it. Null means
  // the operation succeeded, which `kindOf` then reports as a test failure.
  template <class T>
  std::exception_ptr settleError(const async::Future<T>& f) {
    EXPECT_TRUE(await(f, std::chrono::seconds(60)));
    return f.hasError() ? f.errorPtr() : nullptr;
  }
  // Initialised, with the outputs listed; the selection id of `label`.
  std::string initialisedWith(WindowsHostCoordinator& host, const std::string& label) {
    // A commit takes a selection id, not a label or an endpoint, and the id comes from the
    // listing. So the host is initialised, the outputs are listed, and the id is picked out by
    // label. A missing label fails the test and yields an empty id.
    settle(enter([&] { return host.initialize(); }));
    const auto listed = settle(enter([&] { return host.list(); }));
    for (const auto& e : listed) {
      if (e.label == label) return e.selectionId;
    }
    ADD_FAILURE() << "no output " << label;
    return "";
  }
  nlohmann::json doubleState() { return nlohmann::json::parse(double_.control("state")); }
  // Counts the requests the double recorded under one name, such as
  // "DeviceService/RegisterDevice". A count of zero is how the tests show that a refusal happened
  // on this side.
  int calls(const std::string& call) {
    int n = 0;
    const auto state = doubleState();  // the loop below must not outlive it
    for (const auto& r : state["requests"]) n += r.value("call", "") == call;
    return n;
  }
  // Compares the whole summary, including the level letter in front, so an error logged as a
  // warning does not match.
  bool logged(const std::string& summary) {
    const auto all = sink->summaries();
    return std::find(all.begin(), all.end(), summary) != all.end();
  }
  // Plays the person who approves a pairing elsewhere: it gives the shown code a zone and a device
  // name. Both then bind the later commit.
  std::string approve(const std::string& code, const std::string& zoneId, const std::string& name) {
    return nlohmann::json::parse(double_.control(
        "approvePairing", nlohmann::json{{"code", code}, {"zoneId", zoneId}, {"deviceName", name}}.dump()))
        .value("pairingSessionId", "");
  }

  // Members are built in the order written and destroyed in reverse. This one comes first because
  // the transports below ask it for its base URL in their own initialiser.
  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  async::QtEventLoop loop;
  storage::testing::TempDir dir;
  channels::InProcessMessenger messenger{[this](channels::InProcessMessenger::Task t) { loop.post(std::move(t)); }};
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<network::HttpClient> http = std::make_shared<network::QtHttpClient>();
  std::shared_ptr<SetupConnectTransportFactory> setupTransports =
      std::make_shared<SetupConnectTransportFactory>(http, double_.baseUrl());
  // One storage lies under the recovery keys, the installation identity, the operation record, the
  // device credentials and the account refresh store.
  std::shared_ptr<testing::ScriptedSecureStorage> storage = std::make_shared<testing::ScriptedSecureStorage>();
  std::shared_ptr<WindowsRecoveryKeyOwner> keys = std::make_shared<WindowsRecoveryKeyOwner>(storage);
  std::shared_ptr<SecureHostInstallationIdentityStore> identity =
      std::make_shared<SecureHostInstallationIdentityStore>(storage);
  std::shared_ptr<SecureProvisioningOperationStore> operations =
      std::make_shared<SecureProvisioningOperationStore>(storage, kHostSetupProvisioningScope);
  std::shared_ptr<SecureDeviceCredentialSink> credentials = std::make_shared<SecureDeviceCredentialSink>(storage);
  HostServices services{std::make_shared<HostTransferCoordinator>(
                            std::make_shared<player::cache::TrackTransferCoordinator>()),
                        {}};
  testing::FakeRuntimeBuilder builds;
  // Not fixed for the life of the fixture: the usage mode test swaps in a store on another folder
  // before each `make`, which reads whatever is set here.
  std::shared_ptr<HostManifestStore> manifestStore = std::make_shared<HostManifestStore>(dir.path());
  // Shared by the fake inventory and the coordinator, so a test can read here the route that a
  // commit has set.
  std::shared_ptr<OutputRoutingStore> routing = std::make_shared<OutputRoutingStore>();
  std::shared_ptr<testing::FakeRoutingBindings> bindings = std::make_shared<testing::FakeRoutingBindings>();
  std::shared_ptr<testing::FakeEndpointInventory> inventory = std::make_shared<testing::FakeEndpointInventory>(routing);
  // Each id passed to the media selector, in order, with an empty string standing for no
  // selection.
  std::vector<std::string> shownMedia;
  bool identityLost = false;
  std::unique_ptr<WindowsHostCoordinator> coordinator;
};

// Starts unconfigured but with generation 7 behind it. The first manifest must continue from
// there, 7 + 1 = 8, and not begin again at 1.
TEST_F(WindowsHostSetupDoubleTest, TheSetupAccountRegistersTheFirstPlayerAboveTheSignedOutGeneration) {
  auto& host = make(HostStartupUnconfigured{7});
  const auto output = initialisedWith(host, "Bar speaker");
  const auto authorization = settle(enter([&] { return host.authenticate("owner@cafe.test", "pw"); }));
  const auto* zone = authorization.location(kZoneId);
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone->registeredPlayers, 0);

  // No pairing id in the request, so the commit goes by the account authorisation and registers
  // the device itself.
  const auto completion = settle(enter([&] {
    return host.commit({authorization.authorizationId, std::nullopt, UsageMode::single, *zone, "Bar player", output});
  }));
  EXPECT_EQ(completion.deviceName, "Bar player");
  EXPECT_EQ(completion.zoneName, "Front bar");

  ASSERT_NE(host.controller(), nullptr);
  ASSERT_EQ(host.controller()->roster().size(), 1u);
  const auto entry = host.entry(completion.deviceId);
  ASSERT_TRUE(entry && entry->runtime()) << "the new player runs";
  EXPECT_TRUE(host.isWatched(completion.deviceId));
  EXPECT_EQ(shownMedia, std::vector<std::string>{completion.deviceId});

  // Read back through the store, because the coordinator's own view would not show whether
  // anything was saved. `std::get` throws if loading gives any other outcome, which fails the test
  // too.
  const auto stored = std::get<HostManifestLoaded>(settle(enter([&] { return manifestStore->load(); })));
  EXPECT_EQ(stored.manifest.generation(), 8);
  ASSERT_EQ(stored.descriptors.size(), 1u);
  const auto& d = stored.descriptors[0];
  EXPECT_EQ(d.generation(), 8);
  EXPECT_EQ(d.deviceId(), completion.deviceId);
  EXPECT_EQ(d.zoneId(), kZoneId);
  EXPECT_EQ(d.branchName(), "Old Town");
  // References are derived from the device id: the output binding uses the id as it is, and the
  // credential key appends a suffix, so a device "d1" would have "d1.credential".
  EXPECT_EQ(d.outputBindingReference(), completion.deviceId);
  EXPECT_EQ(d.namespaceReferences().credentialKeyId(), completion.deviceId + ".credential");
  EXPECT_EQ(d.customerContext()->customerId(), kCustomerId);
  EXPECT_EQ(stored.manifest.usageMode(), UsageMode::single);
  EXPECT_EQ(stored.manifest.setupOperationReferences().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<HostStartupReady>(host.startupOutcome()));
  EXPECT_EQ(host.snapshot().surface, HostSurface(HostSurfaceRunning{}));

  const auto route = routing->stateFor(PlaybackHostDeviceId::parse(completion.deviceId));
  ASSERT_TRUE(route);
  EXPECT_EQ(route->binding.endpointId, ep("bar"));
  EXPECT_TRUE(route->activationRequest);
  EXPECT_TRUE(bindings->stored) << "the route is saved";

  // The zone showed 0 players at sign-in and shows 1 now, without a second sign-in.
  EXPECT_EQ(host.authorization()->location(kZoneId)->registeredPlayers, 1) << "counted here at once";
  // The operation record exists to carry an unfinished setup, so a finished one must leave none
  // behind, while the device's credential has to stay.
  EXPECT_FALSE(settle(enter([&] { return operations->read(); }))) << "the operation record is gone";
  EXPECT_TRUE(settle(enter([&] { return credentials->read(completion.deviceId); })));
  // The service must know the device exactly once; two entries would mean that the setup
  // registered it twice.
  const auto devices = doubleState()["state"]["devices"];
  EXPECT_EQ(std::count_if(devices.begin(), devices.end(), [&](const auto& x) { return x["id"] == completion.deviceId; }),
            1);
}

// Two pairings are opened and only the second is approved. The first is there to show that a
// commit clears sessions it did not use.
TEST_F(WindowsHostSetupDoubleTest, AnApprovedPairingCommitsOnlyItsOwnZoneAndNameAndWipesEverySession) {
  auto& host = make(HostStartupUnconfigured{});
  const auto output = initialisedWith(host, "Patio speaker");
  const auto other = settle(enter([&] { return host.beginPairing(); }));
  const auto challenge = settle(enter([&] { return host.beginPairing(); }));
  EXPECT_FALSE(challenge.code.empty());
  EXPECT_EQ(settle(enter([&] { return host.pollPairing(challenge.pairingSessionId); })).state,
            HostPairingPollState::waiting);

  approve(challenge.code, kZoneId, "Patio player");
  const auto polled = settle(enter([&] { return host.pollPairing(challenge.pairingSessionId); }));
  ASSERT_EQ(polled.state, HostPairingPollState::approved);
  ASSERT_TRUE(polled.approval);
  // Refers into `polled`, which therefore has to stay in scope for the rest of the test.
  const auto& approval = *polled.approval;
  EXPECT_EQ(approval.fixedLocationId, kZoneId);
  EXPECT_EQ(approval.fixedDeviceName, "Patio player");
  EXPECT_EQ(approval.authorization.customerName, "Cafe Mai");
  EXPECT_EQ(approval.authorization.fixedLocationId, kZoneId);
  // An account sign-in offers the customer's zones to choose from; an approval offers just the
  // approved one, with its limit of 3 taken from the seed.
  ASSERT_EQ(approval.authorization.locations.size(), 1u);
  const auto location = approval.authorization.locations[0];
  EXPECT_EQ(location.zoneName, "Front bar");
  EXPECT_EQ(location.branchId, kBranchId);
  EXPECT_EQ(location.maximumPlayers, 3);
  EXPECT_EQ(location.suggestedPlayerName, "Patio player");

  auto elsewhere = location;
  elsewhere.zoneId = kFullZoneId;
  // The approved name must match exactly: "Patio player " with a blank at the end is refused, and
  // under a different kind than a different name. None of the three refusals uses up the pairing,
  // since the same session commits successfully further down.
  const struct {
    const char* name;
    HostLocationOption location;
    std::string deviceName;
    Kind kind;
  } refused[] = {
      {"another zone", elsewhere, "Patio player", Kind::customerMismatch},
      {"another name", location, "Garden player", Kind::customerMismatch},
      {"a trailing blank", location, "Patio player ", Kind::unknown},
  };
  for (const auto& c : refused) {
    const auto error = settleError(enter([&] {
      return host.commit({approval.authorization.authorizationId, challenge.pairingSessionId, UsageMode::single,
                          c.location, c.deviceName, output});
    }));
    EXPECT_EQ(kindOf(error), c.kind) << c.name;
  }
  EXPECT_EQ(calls("DeviceService/FinalizeDevicePairing"), 0) << "refused before the service";

  // Both sessions are taken before the commit, because the map is empty afterwards and the lookup
  // would throw.
  const auto secret = PairingSessionsAccess::session(host, challenge.pairingSessionId);
  const auto otherSecret = PairingSessionsAccess::session(host, other.pairingSessionId);
  // The length is checked first so that the later comparison with 32 zero bytes means overwritten
  // in place, not merely emptied.
  ASSERT_EQ(secret->sessionSecret().size(), 32u);
  const auto completion = settle(enter([&] {
    return host.commit({approval.authorization.authorizationId, challenge.pairingSessionId, UsageMode::single,
                        location, "Patio player", output});
  }));
  EXPECT_EQ(completion.deviceName, "Patio player");
  EXPECT_EQ(completion.zoneName, "Front bar");
  ASSERT_TRUE(host.entry(completion.deviceId) && host.entry(completion.deviceId)->runtime());
  EXPECT_EQ(routing->stateFor(PlaybackHostDeviceId::parse(completion.deviceId))->binding.endpointId, ep("patio"));

  // Zero also covers the pairing that was never approved. Polling a forgotten id then answers
  // expired, the same as for an id that never existed.
  EXPECT_EQ(PairingSessionsAccess::count(host), 0u);
  for (const auto& held : {secret, otherSecret})
    EXPECT_EQ(held->sessionSecret(), std::string(32, '\0')) << "zero-filled";
  EXPECT_EQ(settle(enter([&] { return host.pollPairing(challenge.pairingSessionId); })).state,
            HostPairingPollState::expired);
}

TEST_F(WindowsHostSetupDoubleTest, PollsAnswerExpiredForGoneExpiredAndCancelledPairings) {
  auto& host = make(HostStartupUnconfigured{});
  EXPECT_EQ(settle(enter([&] { return host.pollPairing("pairing-unknown"); })).state, HostPairingPollState::expired);

  // With a lifetime of zero the pairing is over by its first poll, so the host answers from its
  // own clock and drops the session.
  double_.control("seed", nlohmann::json{{"pairingLifetimeSeconds", 0}}.dump());
  const auto instant = settle(enter([&] { return host.beginPairing(); }));
  EXPECT_EQ(settle(enter([&] { return host.pollPairing(instant.pairingSessionId); })).state,
            HostPairingPollState::expired);
  EXPECT_EQ(calls("DeviceService/PollPairing"), 0) << "expired here without asking";
  EXPECT_FALSE(host.hasPairingSession(instant.pairingSessionId));

  // A long lifetime again, so that the next expired answer can only come from the service and not
  // from the local deadline.
  double_.control("seed", nlohmann::json{{"pairingLifetimeSeconds", 600}}.dump());
  const auto challenge = settle(enter([&] { return host.beginPairing(); }));
  // Reads the service's operations, marks each one cancelled and writes the list back, which
  // cancels the pairing behind the host's back.
  auto provisioning = doubleState()["state"]["provisioning"];
  for (auto& op : provisioning) op["state"] = "PROVISIONING_OPERATION_STATE_CANCELLED";
  double_.control("seed", nlohmann::json{{"provisioning", provisioning}}.dump());
  EXPECT_EQ(settle(enter([&] { return host.pollPairing(challenge.pairingSessionId); })).state,
            HostPairingPollState::expired);
  // Unlike the local expiry above, a cancelled answer leaves the session in the map; clearing the
  // transient setup is what removes it here.
  EXPECT_TRUE(host.hasPairingSession(challenge.pairingSessionId)) << "kept until it expires here";

  host.clearTransientSetup();
  EXPECT_FALSE(host.hasPairingSession(challenge.pairingSessionId));
}

TEST_F(WindowsHostSetupDoubleTest, RequestsThatCannotSucceedAreRefusedBeforeAnyServiceCall) {
  auto& host = make(HostStartupUnconfigured{});
  const auto output = initialisedWith(host, "Bar speaker");
  const auto authorization = settle(enter([&] { return host.authenticate("owner@cafe.test", "pw"); }));
  const auto zone = *authorization.location(kZoneId);
  const auto full = *authorization.location(kFullZoneId);
  // Guards the premise of the first case: the seeded zone really is at 1 of 1 before the commit is
  // tried.
  ASSERT_EQ(full.registeredPlayers, full.maximumPlayers);
  auto noBranch = zone;
  noBranch.branchId = "";
  // Each request is valid except for one field, so the kind points at that field. A valid account
  // authorisation does not make up for a pairing id that was never opened.
  const struct {
    const char* name;
    HostSetupCommitRequest request;
    Kind kind;
  } cases[] = {
      {"a full zone", {authorization.authorizationId, std::nullopt, UsageMode::single, full, "Cellar 2", output},
       Kind::quotaExceeded},
      {"no branch", {authorization.authorizationId, std::nullopt, UsageMode::single, noBranch, "Bar", output},
       Kind::unknown},
      {"a blank name", {authorization.authorizationId, std::nullopt, UsageMode::single, zone, "  ", output},
       Kind::unknown},
      {"an output never listed", {authorization.authorizationId, std::nullopt, UsageMode::single, zone, "Bar", "x"},
       Kind::outputUnavailable},
      {"another authorisation", {"account-1", std::nullopt, UsageMode::single, zone, "Bar", output},
       Kind::authenticationDenied},
      {"an unknown pairing", {authorization.authorizationId, "pairing-9", UsageMode::single, zone, "Bar", output},
       Kind::authenticationDenied},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kindOf(settleError(enter([&] { return host.commit(c.request); }))), c.kind) << c.name;
  }
  // Neither the registration nor the capability query that belongs to it was sent for any of the
  // six cases.
  EXPECT_EQ(calls("DeviceService/RegisterDevice"), 0);
  EXPECT_EQ(calls("DeviceService/GetDeviceSetupCapabilities"), 0);
  EXPECT_FALSE(host.controller());
}

// The request itself is valid in each case, and something changes only after sign-in and listing.
// The early checks therefore pass and the failure comes up inside the provisioning.
TEST_F(WindowsHostSetupDoubleTest, FailuresOnceProvisioningStartedAreLoggedAndClassified) {
  // The service's refusal for a full zone is mapped to the quota kind although the host still saw
  // free places. The lost identity has a kind of its own and is logged as a warning that names it;
  // the other two are logged as errors.
  const struct {
    const char* name;
    std::function<void()> arrange;
    Kind kind;
    const char* log;
  } cases[] = {
      {"the zone is full at the service",
       [&] {
         double_.control("script", nlohmann::json{{"call", "DeviceService/RegisterDevice"},
                                                  {"error", {{"code", "resource_exhausted"},
                                                             {"message", "device: zone at device limit"}}}}
                                       .dump());
       },
       Kind::quotaExceeded, "E playback_host.provisioning Could not complete Host setup"},
      {"the output vanished during the commit",
       [&] { inventory->channel->list = {{ep("patio"), "Patio speaker", false, std::nullopt}}; }, Kind::unknown,
       "E playback_host.provisioning Could not complete Host setup"},
      {"the installation identity is gone", [&] { identityLost = true; }, Kind::recoveryRequired,
       "W playback_host.provisioning Could not complete Host setup: recoveryRequired"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Undoes what the previous case changed: the output list, the identity flag and the log
    // records, which would otherwise let an old line satisfy the check.
    inventory->list({{ep("bar"), "Bar speaker", true, std::nullopt}});
    identityLost = false;
    sink->records.clear();
    auto& host = make(HostStartupUnconfigured{});
    const auto output = initialisedWith(host, "Bar speaker");
    const auto authorization = settle(enter([&] { return host.authenticate("owner@cafe.test", "pw"); }));
    // Has to come after the listing and the sign-in. The second case, for example, needs a valid
    // selection id for an output that is then gone.
    c.arrange();
    const auto error = settleError(enter([&] {
      return host.commit({authorization.authorizationId, std::nullopt, UsageMode::single,
                          *authorization.location(kZoneId), "Bar " + std::to_string(++n), output});
    }));
    EXPECT_EQ(kindOf(error), c.kind) << c.name;
    EXPECT_TRUE(logged(c.log)) << c.name << ": " << ::testing::PrintToString(sink->summaries());
    // A failed commit must leave the host as it was: no controller, and still unconfigured.
    EXPECT_FALSE(host.controller()) << c.name;
    EXPECT_TRUE(std::holds_alternative<HostStartupUnconfigured>(host.startupOutcome())) << c.name;
  }
}

TEST_F(WindowsHostSetupDoubleTest, OneUsageModeNeedsExactlyOnePlayer) {
  // Takes the shared test descriptor and rebuilds it with a verified context for the customer that
  // the seeded account belongs to. The manifest below gets the same context, so host and players
  // agree on the customer.
  const auto player = [](const std::string& id) {
    auto fields = testing::descriptor(id, 1, "host-1", kCustomerId).fields();
    fields.customerContext = VerifiedCustomerContext(kCustomerId, "Cafe Mai", 1'700'000'000'000);
    return DeviceRuntimeDescriptor(fields);
  };
  const auto manifestOf = [](const std::vector<DeviceRuntimeDescriptor>& players) {
    auto fields = testing::manifest(1, players, "host-1", kCustomerId, UsageMode::multi).fields();
    fields.customerContext = VerifiedCustomerContext(kCustomerId, "Cafe Mai", 1'700'000'000'000);
    return HostManifest(fields);
  };
  // An empty refusal means that the change must succeed. Both cases start in multi mode, and the
  // number of players is the only difference.
  const struct {
    const char* name;
    std::vector<DeviceRuntimeDescriptor> players;
    std::optional<Kind> refusal;
  } cases[] = {
      {"two players", {player("d1"), player("d2")}, Kind::unsupported},
      {"one player", {player("d1")}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A folder per case, so that a manifest saved by one is not found by the next. It must be set
    // before `make`, which hands the store to the coordinator.
    manifestStore = std::make_shared<HostManifestStore>(dir.path() / c.name);
    auto& host = make(HostStartupReady{HostManifestLoaded{manifestOf(c.players), c.players}});
    const auto authorization = settle(enter([&] { return host.authenticate("owner@cafe.test", "pw"); }));
    // Started once here and settled in one of two ways below, depending on whether the case
    // expects a refusal.
    auto changing = enter([&] { return host.changeUsageMode(authorization.authorizationId, UsageMode::single); });
    if (c.refusal) {
      EXPECT_EQ(kindOf(settleError(changing)), *c.refusal) << c.name;
      EXPECT_EQ(host.controller()->usageMode(), UsageMode::multi) << c.name;
      continue;
    }
    settle(changing);
    EXPECT_EQ(host.controller()->usageMode(), UsageMode::single) << c.name;
    EXPECT_EQ(host.snapshot().usageMode, UsageMode::single) << c.name;
    const auto stored = std::get<HostManifestLoaded>(settle(enter([&] { return manifestStore->load(); })));
    // A change of mode is saved as a new generation, here from 1 to 2, even though the players
    // stay the same.
    EXPECT_EQ(stored.manifest.generation(), 2) << c.name;
    EXPECT_EQ(stored.manifest.usageMode(), UsageMode::single) << c.name;
  }
}

}  // namespace
}  // namespace yosk::playback_host
