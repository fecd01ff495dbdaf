#pragma once
// The host's configuration of one generation: which computer and customer it
// belongs to, the players it holds (each by one exact descriptor generation
// and its digest), the selection, a removal in progress, the completed setup
// operations and the output bindings. Values are immutable; a change is a
// new manifest with a higher generation.
//
// Failures of the constructors: FormatError for an id that is no opaque
// identifier (named by its JSON key), ArgumentError for any other broken rule.
// Readers raise FormatError for a document of the wrong shape, then whatever
// the constructor raises; they never repair or default a field.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "features/playback_host/domain/verified_customer_context.h"

namespace yosk::playback_host {

enum class UsageMode { single, multi };

// "single" or "multi".
std::string_view usageModeText(UsageMode mode);

// The manifest's pointer to one generation of a player's descriptor.
class DeviceDescriptorReference {
 public:
  // `sha256`: the descriptor's digest, 64 lower-case hexadecimal digits.
  DeviceDescriptorReference(std::string deviceId, std::int64_t generation, std::string sha256);

  const std::string& deviceId() const { return deviceId_; }
  std::int64_t generation() const { return generation_; }
  const std::string& sha256() const { return sha256_; }

  nlohmann::json toJson() const;
  static DeviceDescriptorReference fromJson(const nlohmann::json& value);

  bool operator==(const DeviceDescriptorReference&) const = default;

 private:
  std::string deviceId_;
  std::int64_t generation_;
  std::string sha256_;
};

// A completed setup or provisioning operation.
class SetupOperationReference {
 public:
  explicit SetupOperationReference(std::string operationId);

  const std::string& operationId() const { return operationId_; }

  nlohmann::json toJson() const;
  static SetupOperationReference fromJson(const nlohmann::json& value);

  bool operator==(const SetupOperationReference&) const = default;

 private:
  std::string operationId_;
};

// The output binding that a player's descriptor names.
class HostBindingReference {
 public:
  HostBindingReference(std::string deviceId, std::string bindingId);

  const std::string& deviceId() const { return deviceId_; }
  const std::string& bindingId() const { return bindingId_; }

  nlohmann::json toJson() const;
  static HostBindingReference fromJson(const nlohmann::json& value);

  bool operator==(const HostBindingReference&) const = default;

 private:
  std::string deviceId_;
  std::string bindingId_;
};

class HostManifest {
 public:
  // Everything a manifest holds, in its order; built with designated
  // initializers, so a call site names each field.
  struct Fields {
    std::int64_t schemaVersion = 1;
    std::int64_t generation;
    std::string hostId;
    VerifiedCustomerContext customerContext;
    UsageMode usageMode;
    std::optional<std::string> selectedDeviceId = std::nullopt;
    std::optional<std::string> pendingRemovalDeviceId = std::nullopt;
    // The order is the order of the players everywhere in the host.
    std::vector<DeviceDescriptorReference> descriptorReferences = {};
    std::vector<SetupOperationReference> setupOperationReferences = {};
    std::vector<HostBindingReference> bindingReferences = {};

    bool operator==(const Fields&) const = default;
  };

  // Checks the host id, the selected and the pending-removal id, then:
  // "Unsupported manifest schema or generation", "Descriptor references must
  // have an exact selection and pending removal", "Binding references must
  // belong to configured devices".
  explicit HostManifest(Fields fields);

  std::int64_t schemaVersion() const { return fields_.schemaVersion; }
  std::int64_t generation() const { return fields_.generation; }
  const std::string& hostId() const { return fields_.hostId; }
  const VerifiedCustomerContext& customerContext() const { return fields_.customerContext; }
  UsageMode usageMode() const { return fields_.usageMode; }
  const std::optional<std::string>& selectedDeviceId() const { return fields_.selectedDeviceId; }
  const std::optional<std::string>& pendingRemovalDeviceId() const { return fields_.pendingRemovalDeviceId; }
  const std::vector<DeviceDescriptorReference>& descriptorReferences() const {
    return fields_.descriptorReferences;
  }
  const std::vector<SetupOperationReference>& setupOperationReferences() const {
    return fields_.setupOperationReferences;
  }
  const std::vector<HostBindingReference>& bindingReferences() const { return fields_.bindingReferences; }
  // A copy to derive the next generation from.
  const Fields& fields() const { return fields_; }

  // All ten keys; absent ids as null.
  nlohmann::json toJson() const;
  // Accepts a document without "pending_removal_device_id" as one with null.
  static HostManifest fromJson(const nlohmann::json& value);

  bool operator==(const HostManifest&) const = default;

 private:
  Fields fields_;
};

}  // namespace yosk::playback_host
