#pragma once
// The player's calls to the device service for pairing, registration and
// self-revocation. Each is one unary call on the device service transport;
// the service's error reaches the caller unchanged. Loop thread only.
#include <memory>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/utils/app_version.h"
#include "features/pairing/domain/pairing_state.h"
#include "gen/rpc/transport.h"
#include "yosk/music/v1/device.pb.h"

namespace yosk::pairing {

inline constexpr const char* kPairingPlatform = "windows";
inline constexpr const char* kPairingAppVersion = kAppVersion;

class DeviceRemoteDatasource {
 public:
  explicit DeviceRemoteDatasource(std::shared_ptr<rpc::Transport> transport) : transport_(std::move(transport)) {}
  virtual ~DeviceRemoteDatasource() = default;

  virtual async::Future<music::v1::StartPairingResponse> startPairing();
  // The session id only: this flow never sends the session secret.
  virtual async::Future<music::v1::PollPairingResponse> pollPairing(const std::string& pairingSessionId);
  virtual async::Future<music::v1::RegisterDeviceResponse> registerDevice(const std::string& deviceName,
                                                                          const std::string& zoneId);
  virtual async::Future<music::v1::RevokeDeviceResponse> revokeSelf(const std::string& deviceId);

 private:
  std::shared_ptr<rpc::Transport> transport_;
};

// `Device` plus the token and zone name the answer carries beside it.
PairedDevice pairedDeviceFromProto(const music::v1::Device& device, const std::string& deviceToken,
                                   const std::string& zoneName);

extern const di::Provider<std::shared_ptr<DeviceRemoteDatasource>> deviceRemoteDatasourceProvider;

}  // namespace yosk::pairing
