/*
 * Collapses bursts of restore signals into single increments of an integer state.
 */
#include "core/network/rpc/connectivity_restored_epoch.h"

namespace yosk::network {

int ConnectivityRestoredEpoch::build() {
  // Disposal cancels a pending raise.
  ref().onDispose([pending = pending_] { pending->cancel(); });
  return 0;
}

void ConnectivityRestoredEpoch::signalRestored() {
  if (!mounted()) return;
  *pending_ = async::Timer::oneShot(kReconnectDebounce, [this] {
    if (mounted()) setState(state() + 1);
  });
}

}  // namespace yosk::network
