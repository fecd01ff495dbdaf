#pragma once
// A player runtime's standing in track transfers: its participant, fixed for
// the port's life, and whether that runtime is still running. The runtime
// invalidates the port when it closes; from then on the participant's claims
// and commits fail, and the coordinator cancels what it still holds.
// Loop thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/di/di.h"
#include "core/utils/errors.h"
#include "features/player/data/cache/transfer_participant.h"

namespace yosk::player::cache {

class TransferParticipantPort {
 public:
  explicit TransferParticipantPort(TransferParticipant participant) : participant_(std::move(participant)) {}
  TransferParticipantPort(const TransferParticipantPort&) = delete;
  TransferParticipantPort& operator=(const TransferParticipantPort&) = delete;

  const TransferParticipant& participant() const { return participant_; }
  bool isValid() const { return valid_; }
  // For good. Calls the invalidation listeners once, in the order they came.
  void invalidate();
  // The port is valid and `participant` is its own.
  bool isCurrent(const TransferParticipant& participant) const { return valid_ && participant == participant_; }

  // `listener` runs when the port is invalidated (at once if it already is).
  void onInvalidated(std::function<void()> listener);

 private:
  TransferParticipant participant_;
  bool valid_ = true;
  std::vector<std::function<void()>> listeners_;
};

// Player: the runtime's port. Only a device runtime has one.
inline const auto transferParticipantPortProvider = di::Provider<std::shared_ptr<TransferParticipantPort>>(
    "transferParticipantPortProvider", [](di::Ref) -> std::shared_ptr<TransferParticipantPort> {
      throw StateError("transferParticipantPortProvider must be overridden by a Device runtime");
    });

}  // namespace yosk::player::cache
