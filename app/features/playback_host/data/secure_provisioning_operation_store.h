#pragma once
// The durable record of the host's one pending provisioning operation: one
// secure-storage entry "yosk.playback_host.provisioning.operation.<scope>"
// of compact JSON (the host's scope is "host-setup"). Every write is read
// back before it counts. Keeps nothing in memory. Loop thread only; every
// failure is ProvisioningOperationStoreException, and nothing is logged.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/async/future.h"
#include "core/storage/secure_storage_platform.h"
#include "features/playback_host/data/local_provisioning_operation.h"

namespace yosk::playback_host {

inline constexpr const char* kHostSetupProvisioningScope = "host-setup";

class ProvisioningOperationStoreException : public std::runtime_error {
 public:
  ProvisioningOperationStoreException() : std::runtime_error("Provisioning operation state is unavailable.") {}
};

class SecureProvisioningOperationStore {
 public:
  SecureProvisioningOperationStore(std::shared_ptr<storage::SecureStoragePlatform> storage, std::string scope);

  const std::string& entryName() const { return name_; }

  // The record, or nothing when the entry holds no value; a damaged record
  // or a storage failure fails.
  async::Future<std::optional<LocalProvisioningOperation>> read();
  // Replaces the record; fails unless it reads back with the same id, phase
  // and device id.
  async::Future<void> write(LocalProvisioningOperation operation);
  // Removes the record of that operation; a record of another operation is
  // left in place and fails.
  async::Future<void> clear(RecoveryOperationId operationId);
  // Removes whatever the entry holds, without reading it.
  async::Future<void> discard();

 private:
  std::shared_ptr<storage::SecureStoragePlatform> storage_;
  std::string name_;
};

}  // namespace yosk::playback_host
