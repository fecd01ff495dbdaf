#pragma once
// The host's one pending provisioning operation, as the provisioning
// coordinator rewrites it before every step so that an interrupted operation
// can be resumed. Immutable; copyWith makes the next phase's copy.
#include <optional>
#include <string>
#include <string_view>

#include "features/playback_host/data/provisioning_identifiers.h"

namespace yosk::playback_host {

enum class LocalProvisioningKind { registration, pairing };

enum class LocalProvisioningPhase { prepared, pairingStarting, dispatching, uncommitted, committed, acknowledged };

std::string_view localProvisioningKindName(LocalProvisioningKind kind);
std::string_view localProvisioningPhaseName(LocalProvisioningPhase phase);

class LocalProvisioningOperation {
 public:
  LocalProvisioningOperation(RecoveryOperationId operationId, LocalProvisioningKind kind, LocalProvisioningPhase phase,
                             std::string platform, std::string appVersion,
                             std::optional<std::string> zoneId = std::nullopt,
                             std::optional<std::string> deviceName = std::nullopt,
                             std::optional<std::string> deviceId = std::nullopt);

  const RecoveryOperationId& operationId() const { return operationId_; }
  LocalProvisioningKind kind() const { return kind_; }
  LocalProvisioningPhase phase() const { return phase_; }
  const std::string& platform() const { return platform_; }
  const std::string& appVersion() const { return appVersion_; }
  const std::optional<std::string>& zoneId() const { return zoneId_; }
  const std::optional<std::string>& deviceName() const { return deviceName_; }
  const std::optional<std::string>& deviceId() const { return deviceId_; }

  // The same operation at `phase`; an absent device id keeps the old one.
  LocalProvisioningOperation copyWith(LocalProvisioningPhase phase,
                                      std::optional<std::string> deviceId = std::nullopt) const;

  // Compact JSON, members in a fixed order, absent optionals left out.
  std::string toJson() const;
  // FormatError for anything but a well-formed record. Platform and app
  // version are taken as stored; the coordinator judges a mismatch.
  static LocalProvisioningOperation fromJson(std::string_view text);

 private:
  RecoveryOperationId operationId_;
  LocalProvisioningKind kind_;
  LocalProvisioningPhase phase_;
  std::string platform_;
  std::string appVersion_;
  std::optional<std::string> zoneId_;
  std::optional<std::string> deviceName_;
  std::optional<std::string> deviceId_;
};

}  // namespace yosk::playback_host
