#pragma once
// The code-pairing flow of the pairing screen: asks for a code, polls every
// 2 seconds until the dashboard claims it or it expires, then stores the
// device token and the pairing. Loop thread only.
//
// Once a claim has arrived, both saves run to the end even if the screen is
// left meanwhile (the service has registered the player by then); polling
// stops only after both have succeeded. A failed save keeps the claim and
// shows the error; start() (the screen's retry) then saves the same claim
// again instead of asking for a new code.
#include <chrono>
#include <memory>

#include "core/di/di.h"
#include "features/pairing/domain/pairing_state.h"

namespace yosk::pairing {

inline constexpr std::chrono::seconds kPairingPollInterval{2};
// When the service gives no positive lifetime.
inline constexpr std::chrono::seconds kDefaultPairingLifetime{300};
inline constexpr const char* kPairingLogTag = "device.pairing";

class PairingController : public di::Notifier<PairingState> {
 public:
  PairingController();
  ~PairingController() override;

  PairingState build() override;
  // Also the retry of the screen.
  void start();

  struct Flow;

 private:
  std::shared_ptr<Flow> flow_;
};

inline const auto pairingControllerProvider =
    di::NotifierProvider<PairingController>("pairingControllerProvider", di::Disposal::autoDispose);

}  // namespace yosk::pairing
