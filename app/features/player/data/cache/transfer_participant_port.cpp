/*
 * Ends a port once and runs its listeners; the flag drops first, so a listener added during those
 * calls runs at once.
 */
#include "features/player/data/cache/transfer_participant_port.h"

namespace yosk::player::cache {

void TransferParticipantPort::invalidate() {
  if (!valid_) return;
  valid_ = false;
  auto listeners = std::move(listeners_);
  listeners_.clear();
  for (auto& listener : listeners) listener();
}

void TransferParticipantPort::onInvalidated(std::function<void()> listener) {
  if (!valid_) {
    listener();
    return;
  }
  listeners_.push_back(std::move(listener));
}

}  // namespace yosk::player::cache
