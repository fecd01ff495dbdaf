/*
 * Fills one protobuf request per call, sends it through a client stub built on the spot over the
 * shared transport, and hands back the stub's future. Nothing is cached between calls, so the
 * transport is the only state they share. A registration answer becomes the app's own record
 * through the free conversion function.
 */
#include "features/pairing/data/device_remote_datasource.h"

#include "core/network/rpc/service_providers.h"
#include "gen/service_clients.h"

namespace yosk::pairing {

namespace v1 = music::v1;

async::Future<v1::StartPairingResponse> DeviceRemoteDatasource::startPairing() {
  v1::StartPairingRequest request;
  request.set_platform(kPairingPlatform);
  request.set_app_version(kPairingAppVersion);
  return v1::DeviceServiceClient(transport_).startPairing(request);
}

async::Future<v1::PollPairingResponse> DeviceRemoteDatasource::pollPairing(const std::string& pairingSessionId) {
  v1::PollPairingRequest request;
  request.set_pairing_session_id(pairingSessionId);
  return v1::DeviceServiceClient(transport_).pollPairing(request);
}

async::Future<v1::RegisterDeviceResponse> DeviceRemoteDatasource::registerDevice(const std::string& deviceName,
                                                                                  const std::string& zoneId) {
  v1::RegisterDeviceRequest request;
  request.set_zone_id(zoneId);
  request.set_device_name(deviceName);
  request.set_platform(kPairingPlatform);
  request.set_app_version(kPairingAppVersion);
  return v1::DeviceServiceClient(transport_).registerDevice(request);
}

async::Future<v1::RevokeDeviceResponse> DeviceRemoteDatasource::revokeSelf(const std::string& deviceId) {
  v1::RevokeDeviceRequest request;
  request.set_device_id(deviceId);
  return v1::DeviceServiceClient(transport_).revokeDevice(request);
}

// A status other than active or revoked, including one added to the protocol later, comes out as
// "unspecified".
PairedDevice pairedDeviceFromProto(const v1::Device& device, const std::string& deviceToken,
                                   const std::string& zoneName) {
  std::string status = "unspecified";
  if (device.status() == v1::DEVICE_STATUS_ACTIVE) status = "active";
  if (device.status() == v1::DEVICE_STATUS_REVOKED) status = "revoked";
  // Filled by position: zoneName, status and deviceToken are all strings, so swapping them would
  // still compile and put the token in the wrong field.
  return PairedDevice{device.id(), device.zone_id(), zoneName, device.name(), device.platform(), status, deviceToken};
}

const di::Provider<std::shared_ptr<DeviceRemoteDatasource>> deviceRemoteDatasourceProvider(
    "deviceRemoteDatasourceProvider", [](di::Ref ref) {
      // Despite its name, the watched provider yields the transport that the constructor takes.
      return std::make_shared<DeviceRemoteDatasource>(ref.watch(network::deviceServiceClientProvider));
    });

}  // namespace yosk::pairing
