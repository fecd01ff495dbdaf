#pragma once
// The credentials of the host's players in the backed-up secure storage: per
// player one record of its device token, provisioning metadata and the
// credential generation by which its runtime tells a replaced credential
// from the one it started with. Every write is read back before it counts;
// an older layout (three separate entries) is read and rewritten in the
// current form; a staging area takes the earlier single-player install's
// token before it is adopted for a host player.
//
// Entries of a device: "yosk.playback_host.device.v1.<id>" (the unpadded
// base64url of the id's UTF-8) followed by ".credential_record" (current),
// ".token", ".metadata", ".credential_generation" (older form, never
// written), ".migration_staged_token" and
// ".migration_staged_credential_generation" (staging).
//
// Loop thread only; keeps nothing in memory and takes no lock of its own:
// the secure storage serialises its calls, and callers do not write one
// device from two places at once. A pending call holds the storage itself.
// Nothing is logged, and no error text carries a token.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/async/future.h"
#include "core/network/identity/device_runtime_credential.h"
#include "core/storage/secure_storage_platform.h"
#include "features/playback_host/data/device_scoped_credential.h"

namespace yosk::playback_host {

using network::DeviceRuntimeStoredCredential;

class DeviceCredentialStoreException : public std::runtime_error {
 public:
  DeviceCredentialStoreException() : std::runtime_error("Device credential storage is unavailable.") {}

 protected:
  explicit DeviceCredentialStoreException(const char* text) : std::runtime_error(text) {}
};

// The storage could not be read.
class DeviceCredentialStoreUnreadable : public DeviceCredentialStoreException {
 public:
  DeviceCredentialStoreUnreadable() : DeviceCredentialStoreException("Device credential storage could not be read.") {}
};

// A stored record breaks the format; it is left in place for the start-up
// check and repair to see.
class DeviceCredentialRecordDamaged : public DeviceCredentialStoreException {
 public:
  DeviceCredentialRecordDamaged() : DeviceCredentialStoreException("Device credential record is damaged.") {}
};

class SecureDeviceCredentialSink : public network::DeviceCredentialSink {
 public:
  explicit SecureDeviceCredentialSink(std::shared_ptr<storage::SecureStoragePlatform> storage);

  // The entry-name base of a device; DeviceCredentialStoreException for an
  // empty id or one longer than 256 UTF-8 bytes (every operation fails so).
  static std::string entryBase(const std::string& deviceId);

  // Each read may rewrite an older-form credential into the current form.
  async::Future<std::optional<DeviceScopedCredential>> read(const std::string& deviceId);
  async::Future<std::optional<std::int64_t>> readCredentialGeneration(const std::string& deviceId);
  async::Future<std::optional<DeviceRuntimeStoredCredential>> readRuntimeCredential(
      const std::string& deviceId) override;

  // Keeps the generation of the credential it replaces (1 for a new device).
  async::Future<void> write(DeviceScopedCredential credential);
  // Completes once nothing of the device is left.
  async::Future<void> clear(const std::string& deviceId) override;

  async::Future<void> writeMigrationStaging(std::int64_t generation, const std::string& deviceId,
                                            const std::string& deviceToken);
  async::Future<std::optional<DeviceRuntimeStoredCredential>> readMigrationStaging(const std::string& deviceId);
  // Makes the staged token of that generation the device's credential.
  async::Future<void> promoteMigrationStaging(DeviceProvisioningMetadata metadata, std::int64_t generation);

 private:
  std::shared_ptr<storage::SecureStoragePlatform> storage_;
};

// The credential store a player runtime reads its credential through.
std::shared_ptr<network::ProvisionedDeviceRuntimeCredentialStore> provisionedDeviceRuntimeCredentialStore(
    std::shared_ptr<SecureDeviceCredentialSink> sink);

}  // namespace yosk::playback_host
