#pragma once
// The code-pairing flow's values: the code the service handed out, the device
// record a claim or a registration returns, and the screen's state.
#include <optional>
#include <string>

namespace yosk::pairing {

struct PairingSession {
  std::string pairingSessionId;
  std::string code;
  int expiresInSeconds = 0;
  bool operator==(const PairingSession&) const = default;
};

// What the service returns for a newly registered player. `status` is
// "active", "revoked" or "unspecified".
struct PairedDevice {
  std::string deviceId;
  std::string zoneId;
  std::string zoneName;
  std::string deviceName;
  std::string platform;
  std::string status;
  std::string deviceToken;
  bool operator==(const PairedDevice&) const = default;
};

enum class PairingStatus { requesting, waiting, claimed, expired, error };

struct PairingState {
  PairingStatus status = PairingStatus::requesting;
  std::optional<PairingSession> session;
  std::optional<std::string> errorMessage;

  // Keeps the session when none is given; always replaces the message.
  PairingState copyWith(PairingStatus nextStatus, std::optional<PairingSession> nextSession = std::nullopt,
                        std::optional<std::string> nextError = std::nullopt) const {
    return PairingState{nextStatus, nextSession ? std::move(nextSession) : session, std::move(nextError)};
  }
  bool operator==(const PairingState&) const = default;
};

}  // namespace yosk::pairing
