#pragma once
// The code-pairing calls as the controller needs them: a code to show, and
// the device once the code was claimed.
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/pairing/data/device_remote_datasource.h"
#include "features/pairing/domain/pairing_state.h"

namespace yosk::pairing {

class PairingRepository {
 public:
  virtual ~PairingRepository() = default;
  virtual async::Future<PairingSession> startPairing(const std::string& appVersion, const std::string& platform) = 0;
  // None until the code is claimed and the answer carries a device token.
  virtual async::Future<std::optional<PairedDevice>> pollPairing(const std::string& pairingSessionId) = 0;
};

class PairingRepositoryImpl : public PairingRepository {
 public:
  explicit PairingRepositoryImpl(std::shared_ptr<DeviceRemoteDatasource> remote) : remote_(std::move(remote)) {}
  // The datasource sends its own platform and version.
  async::Future<PairingSession> startPairing(const std::string& appVersion, const std::string& platform) override;
  async::Future<std::optional<PairedDevice>> pollPairing(const std::string& pairingSessionId) override;

 private:
  std::shared_ptr<DeviceRemoteDatasource> remote_;
};

std::shared_ptr<PairingRepository> pairingRepository(di::Ref ref);
inline const auto pairingRepositoryProvider =
    di::Provider<std::shared_ptr<PairingRepository>>("pairingRepositoryProvider", pairingRepository);

}  // namespace yosk::pairing
