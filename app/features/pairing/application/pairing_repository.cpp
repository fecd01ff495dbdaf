/*
 * Turns the datasource's answers into the session and device types the controller works with, by
 * chaining a conversion onto each call's future.
 */
#include "features/pairing/application/pairing_repository.h"

namespace yosk::pairing {

async::Future<PairingSession> PairingRepositoryImpl::startPairing(const std::string&, const std::string&) {
  return remote_->startPairing().then([](const music::v1::StartPairingResponse& response) {
    return PairingSession{response.pairing_session_id(), response.code(), response.expires_in_seconds()};
  });
}

async::Future<std::optional<PairedDevice>> PairingRepositoryImpl::pollPairing(const std::string& pairingSessionId) {
  return remote_->pollPairing(pairingSessionId).then([](const music::v1::PollPairingResponse& response) {
    std::optional<PairedDevice> device;
    // A claim without a token could not be used to sign requests in, so it reads as not yet
    // claimed and the controller goes on polling.
    if (response.claimed() && !response.device_token().empty()) {
      device = pairedDeviceFromProto(response.device(), response.device_token(), response.zone_name());
    }
    return device;
  });
}

std::shared_ptr<PairingRepository> pairingRepository(di::Ref ref) {
  return std::make_shared<PairingRepositoryImpl>(ref.watch(deviceRemoteDatasourceProvider));
}

}  // namespace yosk::pairing
