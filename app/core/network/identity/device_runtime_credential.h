#pragma once
// One player's credential as the running player sees it: its device id, the
// generation of the stored credential it runs with, and the token, if any.
// Loop thread only; readBack and clearIfGeneration run one at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/serial_queue.h"

namespace yosk::network {

struct DeviceRuntimeStoredCredential {
  std::string token;
  std::int64_t generation = 0;
};

struct DeviceRuntimeCredentialSnapshot {
  std::int64_t generation = 0;
  std::string token;
};

// What a player's credential needs of the host's secure credential records
// (the host's SecureDeviceCredentialSink implements it).
class DeviceCredentialSink {
 public:
  virtual ~DeviceCredentialSink() = default;
  virtual async::Future<std::optional<DeviceRuntimeStoredCredential>> readRuntimeCredential(
      const std::string& deviceId) = 0;
  // Deletes every entry of the device's credential, then reads back.
  virtual async::Future<void> clear(const std::string& deviceId) = 0;
};

class ProvisionedDeviceRuntimeCredentialStore {
 public:
  explicit ProvisionedDeviceRuntimeCredentialStore(std::shared_ptr<DeviceCredentialSink> sink) : sink_(std::move(sink)) {}
  async::Future<std::optional<DeviceRuntimeStoredCredential>> read(const std::string& deviceId) {
    return sink_->readRuntimeCredential(deviceId);
  }
  async::Future<void> clear(const std::string& deviceId) { return sink_->clear(deviceId); }

 private:
  std::shared_ptr<DeviceCredentialSink> sink_;
};

class DeviceRuntimeCredential : public std::enable_shared_from_this<DeviceRuntimeCredential> {
 public:
  // Throws ArgumentError for a bad device id, generation or token.
  static std::shared_ptr<DeviceRuntimeCredential> create(std::string deviceId, std::int64_t generation,
                                                         std::shared_ptr<ProvisionedDeviceRuntimeCredentialStore> store,
                                                         std::optional<std::string> token = std::nullopt);

  const std::string& deviceId() const { return deviceId_; }
  std::int64_t generation() const { return generation_; }
  std::optional<DeviceRuntimeCredentialSnapshot> snapshot() const;

  // Adopts the stored generation and token (unless the generation moved meanwhile).
  async::Future<std::optional<DeviceRuntimeCredentialSnapshot>> readBack();
  // Clears the stored credential when `generation` is still the current one.
  async::Future<bool> clearIfGeneration(std::int64_t generation);

 private:
  DeviceRuntimeCredential(std::string deviceId, std::int64_t generation,
                          std::shared_ptr<ProvisionedDeviceRuntimeCredentialStore> store, std::optional<std::string> token);
  async::Future<std::optional<DeviceRuntimeCredentialSnapshot>> doReadBack();
  async::Future<bool> doClear(std::int64_t generation);

  std::string deviceId_;
  std::int64_t generation_;
  std::optional<std::string> token_;
  std::shared_ptr<ProvisionedDeviceRuntimeCredentialStore> store_;
  async::SerialQueue chain_;
};

}  // namespace yosk::network
