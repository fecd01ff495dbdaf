#pragma once
// A synchronous broadcast stream that gives each new listener its latest value
// first. (Like async::ValueStreamController, which cannot be built for bool.)
#include <optional>

#include "core/async/stream.h"

namespace yosk::quenza {

template <class T>
class LatestValue : public async::StreamController<T> {
 public:
  LatestValue() : async::StreamController<T>(typename async::StreamController<T>::Options{true, true}) {
    this->core_->replayLatest = true;
  }
  explicit LatestValue(T initial) : LatestValue() { this->core_->latest = std::move(initial); }
  const std::optional<T>& value() const { return this->core_->latest; }
};

}  // namespace yosk::quenza
