#pragma once
// Counts "connectivity came back" moments, debounced: a burst of signals less
// than 3 seconds apart raises the epoch once, 3 seconds after the last one.
// Loop thread only.
#include <chrono>

#include "core/async/event_loop.h"
#include "core/async/stream.h"

namespace yosk::network {

inline constexpr std::chrono::seconds kReconnectDebounce{3};

class ConnectivityRestoredEpoch {
 public:
  ConnectivityRestoredEpoch() : changes_(0, /*sync=*/true) {}
  ~ConnectivityRestoredEpoch() { dispose(); }
  ConnectivityRestoredEpoch(const ConnectivityRestoredEpoch&) = delete;
  ConnectivityRestoredEpoch& operator=(const ConnectivityRestoredEpoch&) = delete;

  int state() const { return epoch_; }
  // The epoch now and after every change.
  async::Stream<int> changes() const { return changes_.stream(); }

  void signalRestored();
  // Cancels a pending raise; later signals do nothing.
  void dispose();

 private:
  int epoch_ = 0;
  bool disposed_ = false;
  async::Timer pending_;
  async::ValueStreamController<int> changes_;
};

}  // namespace yosk::network
