#pragma once
// Everything the host needs to build one player's runtime, in one generation:
// its identity at the service, its customer, the ids of its own stores, its
// output binding and its status. Values are immutable; a change is a new
// descriptor with a higher generation.
//
// Failures as in host_manifest.h: FormatError for an id that is no opaque
// identifier, ArgumentError for any other broken rule, FormatError from the
// readers for a document of the wrong shape.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "features/playback_host/domain/verified_customer_context.h"

namespace yosk::playback_host {

enum class DeviceRuntimeStatus {
  active,
  // Carried over from the single-player layout with its customer unverified;
  // never has a customer context.
  legacyIdentityUnverified,
  // Read and written like the others; the host never produces it.
  faulted,
  // Keeps its place in the manifest but never runs again.
  revoked,
};

// "active", "legacy_identity_unverified", "faulted", "revoked".
std::string_view deviceRuntimeStatusText(DeviceRuntimeStatus status);

// The ids of a player's six own stores, each an opaque identifier.
class DeviceNamespaceReferences {
 public:
  DeviceNamespaceReferences(std::string credentialKeyId, std::string scheduleStoreId,
                            std::string downloadRegistryId, std::string reportingQueueId,
                            std::string supportStoreId, std::string consentStoreId);

  // The ids that setup gives a new player: its id with ".credential",
  // ".schedule", ".downloads", ".reports", ".support" and ".consent". An id
  // longer than 117 characters leaves no room for them and fails with
  // "credential_key_id must be a safe opaque identifier".
  static DeviceNamespaceReferences forNewDevice(std::string_view deviceId);

  const std::string& credentialKeyId() const { return credentialKeyId_; }
  const std::string& scheduleStoreId() const { return scheduleStoreId_; }
  const std::string& downloadRegistryId() const { return downloadRegistryId_; }
  const std::string& reportingQueueId() const { return reportingQueueId_; }
  const std::string& supportStoreId() const { return supportStoreId_; }
  const std::string& consentStoreId() const { return consentStoreId_; }

  nlohmann::json toJson() const;
  static DeviceNamespaceReferences fromJson(const nlohmann::json& value);

  bool operator==(const DeviceNamespaceReferences&) const = default;

 private:
  std::string credentialKeyId_;
  std::string scheduleStoreId_;
  std::string downloadRegistryId_;
  std::string reportingQueueId_;
  std::string supportStoreId_;
  std::string consentStoreId_;
};

class DeviceRuntimeDescriptor {
 public:
  // Everything a descriptor holds, in its order; built with designated
  // initializers, so a call site names each field.
  struct Fields {
    std::int64_t schemaVersion = 1;
    std::int64_t generation;
    std::string hostId;
    std::string deviceId;  // the player's device id at the service
    std::string zoneId;
    std::string deviceName;
    std::string zoneName;
    std::string branchId;
    std::string branchName;
    std::string platform;
    std::optional<VerifiedCustomerContext> customerContext;
    DeviceNamespaceReferences namespaceReferences;
    std::optional<std::string> outputBindingReference = std::nullopt;
    DeviceRuntimeStatus status;

    bool operator==(const Fields&) const = default;
  };

  // Checks the ids and display values in field order (the binding reference
  // last), then "Unsupported descriptor schema or generation", "Legacy
  // identity must not claim verified customer context" and "Verified
  // customer context is required for this status".
  explicit DeviceRuntimeDescriptor(Fields fields);

  std::int64_t schemaVersion() const { return fields_.schemaVersion; }
  std::int64_t generation() const { return fields_.generation; }
  const std::string& hostId() const { return fields_.hostId; }
  const std::string& deviceId() const { return fields_.deviceId; }
  const std::string& zoneId() const { return fields_.zoneId; }
  const std::string& deviceName() const { return fields_.deviceName; }
  const std::string& zoneName() const { return fields_.zoneName; }
  const std::string& branchId() const { return fields_.branchId; }
  const std::string& branchName() const { return fields_.branchName; }
  const std::string& platform() const { return fields_.platform; }
  const std::optional<VerifiedCustomerContext>& customerContext() const { return fields_.customerContext; }
  const DeviceNamespaceReferences& namespaceReferences() const { return fields_.namespaceReferences; }
  const std::optional<std::string>& outputBindingReference() const { return fields_.outputBindingReference; }
  DeviceRuntimeStatus status() const { return fields_.status; }
  // A copy to derive the next generation from.
  const Fields& fields() const { return fields_; }

  // The next generation with status revoked, all else unchanged. StateError
  // when the generation cannot grow any further.
  DeviceRuntimeDescriptor asRevoked() const;

  // All fourteen keys; an absent customer context or binding as null.
  nlohmann::json toJson() const;
  static DeviceRuntimeDescriptor fromJson(const nlohmann::json& value);

  bool operator==(const DeviceRuntimeDescriptor&) const = default;

 private:
  Fields fields_;
};

// Lower-case hexadecimal SHA-256 of the UTF-8 bytes of the descriptor's
// canonical JSON: the digest a manifest's descriptor reference carries.
std::string descriptorSha256(const DeviceRuntimeDescriptor& descriptor);

}  // namespace yosk::playback_host
