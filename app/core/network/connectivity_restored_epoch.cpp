/*
 * Debounces restore signals: each signalRestored() replaces the pending timer, whose firing raises
 * and publishes the epoch, until dispose() ends both.
 */
#include "core/network/connectivity_restored_epoch.h"

namespace yosk::network {

void ConnectivityRestoredEpoch::signalRestored() {
  if (disposed_) return;
  pending_ = async::Timer::oneShot(kReconnectDebounce, [this] {
    epoch_ += 1;
    changes_.add(epoch_);
  });
}

void ConnectivityRestoredEpoch::dispose() {
  if (disposed_) return;
  disposed_ = true;
  pending_.cancel();
  changes_.close();
}

}  // namespace yosk::network
