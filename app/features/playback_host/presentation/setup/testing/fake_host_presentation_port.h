/*
 * Lets setup screens run against a host whose answers the test controls. An operation first goes
 * into the log, then its result comes from a swappable handler or a fixed value. Results are not
 * fed back into the state: signing in or committing leaves the snapshot and the account as they
 * were, so the test sets those itself and publishes a surface when listeners should hear of a
 * change. The builders at the top supply demo values, which the default sign-in also uses.
 */
#pragma once
// A presentation port for the setup tests: a settable snapshot with its
// change stream, every call recorded by name, and each operation answered
// by a replaceable handler (immediate answers by default; a test holds a
// Promise in the handler to answer later).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "features/playback_host/presentation/port/host_presentation_port.h"

namespace yosk::playback_host::testing {

// The id doubles as option id and zone id, and the zone name is built from it: "zone-1" gives
// "Zone zone-1". The branch is fixed, so two locations made here with the same counts differ only
// by zone. Pass equal registered and maximum counts for a zone with no room left.
inline HostLocationOption demoLocation(std::string id, int registered = 1, int maximum = 5,
                                       std::optional<std::string> suggested = std::nullopt) {
  return HostLocationOption{.id = id,
                            .branchId = "branch-1",
                            .branchName = "Demo Cafe Downtown",
                            .zoneId = id,
                            .zoneName = "Zone " + id,
                            .registeredPlayers = registered,
                            .maximumPlayers = maximum,
                            .suggestedPlayerName = std::move(suggested)};
}

inline HostAuthorization demoAuthorization(std::vector<HostLocationOption> locations) {
  HostAuthorization authorization;
  authorization.authorizationId = "account-1";
  authorization.customerName = "Demo Cafe";
  authorization.locations = std::move(locations);
  return authorization;
}

// Without an owner, ownerDeviceId stays empty; pass an id to describe an output that a device
// already holds.
inline HostAudioEndpoint demoEndpoint(std::string selectionId, std::string label, bool isDefault = false,
                                      std::optional<std::string> owner = std::nullopt) {
  HostAudioEndpoint endpoint;
  endpoint.selectionId = std::move(selectionId);
  endpoint.label = std::move(label);
  endpoint.isDefault = isDefault;
  endpoint.ownerDeviceId = std::move(owner);
  return endpoint;
}

// The three getters are not logged, so calls holds operations only. Handlers receive references to
// the operation's own parameters, which end when the operation returns, so a handler that answers
// later must copy what it needs. A handler set to an empty function throws std::bad_function_call
// when its operation is called.
class FakeHostPresentationPort final : public HostPresentationPort {
 public:
  FakeHostPresentationPort() {
    current.surface = HostSurfaceUnconfigured{};
    current.hostName = "Front desk";
  }

  HostPresentationSnapshot snapshot() const override { return current; }
  async::Stream<HostPresentationSnapshot> changes() const override { return stream.stream(); }
  std::optional<HostAuthorization> authorization() const override { return account; }
  async::Future<HostAuthorization> authenticate(std::string email, std::string password) override {
    // Logged before the handler runs, so a handler that inspects calls finds its own entry last.
    calls.push_back("authenticate " + email + " " + password);
    return onAuthenticate(email, password);
  }
  async::Future<HostPairingChallenge> beginPairing() override {
    calls.push_back("beginPairing");
    return onBeginPairing();
  }
  async::Future<HostPairingPollResult> pollPairing(std::string sessionId) override {
    calls.push_back("pollPairing " + sessionId);
    return onPollPairing(sessionId);
  }
  async::Future<HostSetupCompletion> commitSetup(HostSetupCommitRequest request) override {
    // The log keeps just the endpoint id; the full request goes to commits, where the device name
    // and location can be checked. Both are written before the answer, so an attempt that fails is
    // still recorded.
    calls.push_back("commitSetup " + request.endpointId);
    commits.push_back(request);
    return onCommitSetup(request);
  }
  async::Future<HostSetupCompletion> recoverProvisioning() override {
    calls.push_back("recoverProvisioning");
    return onRecover();
  }
  async::Future<void> changeUsageMode(std::string authorizationId, UsageMode mode) override {
    // No handler exists for this one: it completes at once, and the requested mode shows up only
    // in the log entry.
    calls.push_back("changeUsageMode " + authorizationId + " " + std::string(usageModeText(mode)));
    return async::Future<void>::value();
  }
  async::Future<void> refreshZoneQuotas() override {
    calls.push_back("refreshZoneQuotas");
    return async::Future<void>::value();
  }
  async::Future<void> cancelSetupSession() override {
    calls.push_back("cancelSetupSession");
    return async::Future<void>::value();
  }
  async::Future<std::vector<HostAudioEndpoint>> listEndpoints() override {
    calls.push_back("listEndpoints");
    return async::Future<std::vector<HostAudioEndpoint>>::value(outputs);
  }
  async::Future<void> playListenTest(std::string selectionId) override {
    calls.push_back("playListenTest " + selectionId);
    return onListenTest(selectionId);
  }
  async::Future<void> rebindOutput(std::string deviceId, std::string selectionId) override {
    calls.push_back("rebindOutput " + deviceId + " " + selectionId);
    return async::Future<void>::value();
  }
  async::Future<void> retryBoundOutput(std::string deviceId) override {
    calls.push_back("retryBoundOutput " + deviceId);
    return async::Future<void>::value();
  }
  async::Future<void> togglePlayback(std::string deviceId) override {
    calls.push_back("togglePlayback " + deviceId);
    return async::Future<void>::value();
  }
  async::Future<void> selectDeviceView(std::string deviceId) override {
    calls.push_back("selectDeviceView " + deviceId);
    return async::Future<void>::value();
  }
  async::Future<HostDeviceRemovalResult> removeDevice(std::string authorizationId, std::string deviceId) override {
    calls.push_back("removeDevice " + authorizationId + " " + deviceId);
    // The removal is reported as done, yet current, account and outputs stay unchanged; a test
    // that needs the device gone updates them itself.
    return async::Future<HostDeviceRemovalResult>::value(HostDeviceRemovalResult{HostDeviceRemovalState::removed});
  }
  async::Future<void> requestExit() override {
    calls.push_back("requestExit");
    return async::Future<void>::value();
  }

  void publish(HostSurface surface) {
    // The surface is stored before the event goes out, so a listener that calls snapshot() sees
    // the state the event carries. Writing to current directly alters later snapshots but sends no
    // event.
    current.surface = std::move(surface);
    stream.add(current);
  }
  // How often `name` was called (the calls' first words).
  int count(const std::string& name) const {
    int n = 0;
    // For an entry without arguments find gives npos and substr takes the whole text, so
    // "beginPairing" is matched as well as "pollPairing session-1". The name must equal the entire
    // first word: "poll" counts nothing.
    for (const auto& call : calls) n += call.substr(0, call.find(' ')) == name;
    return n;
  }

  HostPresentationSnapshot current;
  // Stays empty after a successful authenticate() until the test fills it.
  std::optional<HostAuthorization> account;
  std::vector<HostAudioEndpoint> outputs;
  std::vector<std::string> calls;
  std::vector<HostSetupCommitRequest> commits;
  std::function<async::Future<HostAuthorization>(const std::string&, const std::string&)> onAuthenticate =
      [](const std::string&, const std::string&) {
        return async::Future<HostAuthorization>::value(demoAuthorization({demoLocation("zone-1")}));
      };
  // Sessions are numbered from 1, so the second call answers "session-2" with the same code. The
  // handler holds this and must not be called after the fake is gone. A replacement handler leaves
  // challenges alone unless it counts by itself.
  std::function<async::Future<HostPairingChallenge>()> onBeginPairing = [this] {
    ++challenges;
    return async::Future<HostPairingChallenge>::value(
        HostPairingChallenge{"session-" + std::to_string(challenges), "K7Q2M9"});
  };
  std::function<async::Future<HostPairingPollResult>(const std::string&)> onPollPairing = [](const std::string&) {
    return async::Future<HostPairingPollResult>::value(HostPairingPollResult{});
  };
  // Echoes the request: its device name and zone name come back under the fixed id "device-new".
  std::function<async::Future<HostSetupCompletion>(const HostSetupCommitRequest&)> onCommitSetup =
      [](const HostSetupCommitRequest& request) {
        return async::Future<HostSetupCompletion>::value(
            HostSetupCompletion{"device-new", request.deviceName, request.location.zoneName});
      };
  // Does not depend on earlier commits; the zone name is the one demoLocation("zone-1") produces.
  std::function<async::Future<HostSetupCompletion>()> onRecover = [] {
    return async::Future<HostSetupCompletion>::value(HostSetupCompletion{"device-1", "Bar", "Zone zone-1"});
  };
  std::function<async::Future<void>(const std::string&)> onListenTest = [](const std::string&) {
    return async::Future<void>::value();
  };
  int challenges = 0;
  async::StreamController<HostPresentationSnapshot> stream =
      async::StreamController<HostPresentationSnapshot>::broadcast();
};

}  // namespace yosk::playback_host::testing
