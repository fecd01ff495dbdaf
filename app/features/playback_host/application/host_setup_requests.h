#pragma once
// The values the setup wizard exchanges with the coordinator through the
// host presentation port: a pairing code and its polls, and the request that
// commits a new player.
#include <optional>
#include <string>

#include "features/playback_host/application/host_account_operations.h"
#include "features/playback_host/domain/host_manifest.h"

namespace yosk::playback_host {

struct HostPairingChallenge {
  std::string pairingSessionId;
  std::string code;
  bool operator==(const HostPairingChallenge&) const = default;
};

enum class HostPairingPollState { waiting, approved, expired };

// The approval fixes the zone and the player name; its authorisation holds
// exactly that one location.
struct HostPairingApproval {
  HostAuthorization authorization;
  std::string fixedLocationId;
  std::string fixedDeviceName;
  bool operator==(const HostPairingApproval&) const = default;
};

// `approval` is present with `approved` only.
struct HostPairingPollResult {
  HostPairingPollState state = HostPairingPollState::waiting;
  std::optional<HostPairingApproval> approval;
  bool operator==(const HostPairingPollResult&) const = default;
};

// A pairing session id for a player from an approved pairing; none for a
// registration by the setup account. `endpointId` is an output selection id.
struct HostSetupCommitRequest {
  std::string authorizationId;
  std::optional<std::string> pairingSessionId;
  UsageMode usageMode = UsageMode::single;
  HostLocationOption location;
  std::string deviceName;
  std::string endpointId;
};

}  // namespace yosk::playback_host
