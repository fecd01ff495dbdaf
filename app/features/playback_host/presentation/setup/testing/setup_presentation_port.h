/*
 * Prepares a scripted port for the setup screens by giving it a starting snapshot and replacing
 * four of its handlers; whatever else the port does stays as its class defines it. The builders
 * make the demo account, zones and outputs, and the sign-in handler uses two of them. A test takes
 * the port from the factory and may then overwrite single handlers before handing it on.
 */
#pragma once
// The presentation port of the setup tests and their demo values.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/playback_host/presentation/port/testing/scripted_host_presentation_port.h"

namespace yosk::playback_host::testing {

// One id fills both the option and its zone, so "zone-2" yields the zone name "Zone zone-2". The
// counts default to 1 of 5, which leaves four places free.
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

inline HostAudioEndpoint demoEndpoint(std::string selectionId, std::string label, bool isDefault = false,
                                      std::optional<std::string> owner = std::nullopt) {
  HostAudioEndpoint endpoint;
  endpoint.selectionId = std::move(selectionId);
  endpoint.label = std::move(label);
  endpoint.isDefault = isDefault;
  endpoint.ownerDeviceId = std::move(owner);
  return endpoint;
}

// The port as the setup screens meet it: an unconfigured host named
// "Front desk" whose sign-in offers one zone, whose pairing codes are
// "K7Q2M9" under a new session each time, and whose commits succeed.
inline std::shared_ptr<ScriptedHostPresentationPort> setupPresentationPort() {
  // None of the handlers below captures port: a shared pointer to it stored inside its own handler
  // would keep it alive forever.
  auto port = std::make_shared<ScriptedHostPresentationPort>();
  port->current.surface = HostSurfaceUnconfigured{};
  port->current.hostName = "Front desk";
  port->onAuthenticate = [](const std::string&, const std::string&) {
    return async::Future<HostAuthorization>::value(demoAuthorization({demoLocation("zone-1")}));
  };
  // The counter sits behind a shared pointer because a lambda's captures are const when it is
  // called, and because copies of the handler then go on with one numbering: "session-1",
  // "session-2".
  port->onBeginPairing = [challenges = std::make_shared<int>(0)] {
    ++*challenges;
    return async::Future<HostPairingChallenge>::value(
        HostPairingChallenge{"session-" + std::to_string(*challenges), "K7Q2M9"});
  };
  // The name and zone come from the request, so a test can see its own input in the completion.
  port->onCommitSetup = [](const HostSetupCommitRequest& request) {
    return async::Future<HostSetupCompletion>::value(
        HostSetupCompletion{"device-new", request.deviceName, request.location.zoneName});
  };
  port->onRecover = [] {
    return async::Future<HostSetupCompletion>::value(HostSetupCompletion{"device-1", "Bar", "Zone zone-1"});
  };
  return port;
}

}  // namespace yosk::playback_host::testing
