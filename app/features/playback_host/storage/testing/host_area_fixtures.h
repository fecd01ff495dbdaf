#pragma once
// Manifests and descriptors for tests of the host area: valid by default,
// each piece overridable, digests filled in from the descriptors given.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/playback_host/domain/device_runtime_descriptor.h"
#include "features/playback_host/domain/host_manifest.h"
#include "features/playback_host/storage/host_manifest_store.h"

namespace yosk::playback_host::testing {

inline VerifiedCustomerContext testCustomer() {
  return VerifiedCustomerContext("customer-1", "Caf\u00e9 Central", 1767603600000);
}

inline DeviceRuntimeDescriptor::Fields descriptorFields(const std::string& deviceId, std::int64_t generation,
                                                        std::optional<std::string> binding = std::nullopt) {
  return {.generation = generation,
          .hostId = "host-1",
          .deviceId = deviceId,
          .zoneId = "zone-" + deviceId,
          .deviceName = "Bar " + deviceId,
          .zoneName = "Main room",
          .branchId = "branch-1",
          .branchName = "Downtown",
          .platform = "windows",
          .customerContext = testCustomer(),
          .namespaceReferences = DeviceNamespaceReferences::forNewDevice(deviceId),
          .outputBindingReference = std::move(binding),
          .status = DeviceRuntimeStatus::active};
}

inline DeviceRuntimeDescriptor testDescriptor(const std::string& deviceId, std::int64_t generation,
                                              std::optional<std::string> binding = std::nullopt) {
  return DeviceRuntimeDescriptor(descriptorFields(deviceId, generation, std::move(binding)));
}

// References every descriptor (in the given order) with its digest, binds
// those that name a binding, selects the first.
inline HostManifest::Fields manifestFields(std::int64_t generation,
                                           const std::vector<DeviceRuntimeDescriptor>& descriptors) {
  HostManifest::Fields fields{.generation = generation,
                              .hostId = "host-1",
                              .customerContext = testCustomer(),
                              .usageMode = UsageMode::multi};
  for (const auto& d : descriptors) {
    fields.descriptorReferences.emplace_back(d.deviceId(), d.generation(), HostManifestStore::descriptorDigest(d));
    if (d.outputBindingReference()) fields.bindingReferences.emplace_back(d.deviceId(), *d.outputBindingReference());
  }
  if (!descriptors.empty()) fields.selectedDeviceId = descriptors.front().deviceId();
  fields.setupOperationReferences.emplace_back("setup-op-1");
  return fields;
}

inline HostManifest testManifest(std::int64_t generation, const std::vector<DeviceRuntimeDescriptor>& descriptors) {
  return HostManifest(manifestFields(generation, descriptors));
}

// The crash test's second player in generation n: a name whose length and
// letters depend on n, so a mix of two generations shows.
inline DeviceRuntimeDescriptor crashDescriptor(std::int64_t n) {
  auto fields = descriptorFields("p2", n);
  fields.deviceName = std::string(2048 + n % 512, static_cast<char>('a' + n % 26));
  return DeviceRuntimeDescriptor(fields);
}

}  // namespace yosk::playback_host::testing
