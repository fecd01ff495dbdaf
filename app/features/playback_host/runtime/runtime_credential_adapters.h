#pragma once
// What a player's container gets in place of the single-player stores and of
// the calls a player must never make: the token and pairing come from the
// player's credential and descriptor and cannot be rewritten from inside,
// and setup or owner-authorised calls are refused (the host makes those
// through its setup account). Loop thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/network/identity/device_identity.h"
#include "core/network/identity/device_runtime_credential.h"
#include "core/network/identity/paired_device_info.h"
#include "core/utils/errors.h"
#include "gen/rpc/transport.h"

namespace yosk::playback_host {

// The player has no stored credential to run with.
class DeviceRuntimeCredentialMissing : public StateError {
 public:
  explicit DeviceRuntimeCredentialMissing(const std::string& deviceId)
      : StateError("Device " + deviceId + " has no stored runtime credential"), deviceId_(deviceId) {}
  const std::string& deviceId() const noexcept { return deviceId_; }

 private:
  std::string deviceId_;
};

// Every unary and streaming call fails (through its future) with a
// StateError naming the player.
class DeniedRuntimeTransport : public rpc::Transport {
 public:
  explicit DeniedRuntimeTransport(std::string deviceId) : deviceId_(std::move(deviceId)) {}

  async::Future<std::string> unary(const rpc::MethodInfo& method, std::string request,
                                   rpc::CallOptions options) override;
  async::Future<rpc::StreamResponse> stream(const rpc::MethodInfo& method, std::string request,
                                            rpc::CallOptions options) override;

  const std::string& deviceId() const { return deviceId_; }
  std::string message() const;

 private:
  std::string deviceId_;
};

// The player's token is its credential's current token. Only a new
// descriptor rotates it; a clear removes the stored credential only while it
// is still the generation this runtime holds.
class RuntimeDeviceTokenStore : public network::DeviceTokenStore {
 public:
  explicit RuntimeDeviceTokenStore(std::shared_ptr<network::DeviceRuntimeCredential> credential)
      : credential_(std::move(credential)) {}

  async::Future<std::optional<std::string>> read() override;
  async::Future<void> write(std::string token) override;
  async::Future<void> clear() override;

 private:
  std::shared_ptr<network::DeviceRuntimeCredential> credential_;
};

// The player's pairing, fixed from its identity; a clear forgets it in
// memory only (the host owns the records).
class RuntimePairedDeviceStore : public network::PairedDeviceStore {
 public:
  explicit RuntimePairedDeviceStore(network::PairedDeviceInfo info) : info_(std::move(info)) {}

  async::Future<std::optional<network::PairedDeviceInfo>> read() override;
  async::Future<void> write(network::PairedDeviceInfo info) override;
  async::Future<void> clear() override;

 private:
  std::optional<network::PairedDeviceInfo> info_;
};

}  // namespace yosk::playback_host
