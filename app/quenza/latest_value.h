#pragma once
// The player's state streams: synchronous value streams that give each new
// listener the latest value first, constructed from their initial value.
#include "core/async/stream.h"

namespace yosk::quenza {

template <class T>
class LatestValue : public async::ValueStreamController<T> {
 public:
  LatestValue() : async::ValueStreamController<T>(/*sync=*/true) {}
  explicit LatestValue(T initial) : LatestValue() { this->core_->latest = std::move(initial); }
};

}  // namespace yosk::quenza
