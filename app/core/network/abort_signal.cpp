/*
 * Fires a signal once and manages the listeners waiting for it. Registrations and combined signals
 * are linked by weak pointers, so a source does not keep a combined signal alive. The combined
 * signal owns its registrations on the sources and drops them after firing.
 */
#include "core/network/abort_signal.h"

namespace yosk::network {

AbortSignal::Registration& AbortSignal::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    signal_ = std::move(other.signal_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void AbortSignal::Registration::reset() {
  if (id_ == 0) return;
  if (auto signal = signal_.lock()) signal->listeners_.erase(id_);
  id_ = 0;
  signal_.reset();
}

std::shared_ptr<AbortSignal> AbortSignal::any(const std::vector<std::shared_ptr<AbortSignal>>& inputs) {
  auto combined = create();
  for (const auto& source : inputs) {
    if (!source) continue;
    if (source->aborted()) {
      combined->abort(source->reason());
      return combined;
    }
  }
  std::weak_ptr<AbortSignal> weak = combined;
  for (const auto& source : inputs) {
    if (!source) continue;
    combined->sourceRegistrations_.push_back(source->onAbort([weak](std::exception_ptr reason) {
      if (auto target = weak.lock()) target->abort(reason);
    }));
  }
  return combined;
}

void AbortSignal::abort(std::exception_ptr reason) {
  if (aborted_) return;
  aborted_ = true;
  reason_ = std::move(reason);
  // A listener may release the last outside reference, and members are still used after it
  // returns.
  auto keepAlive = shared_from_this();
  // Moved out first, so a listener that resets a Registration does not erase from the map being
  // walked.
  auto listeners = std::move(listeners_);
  listeners_.clear();
  for (auto& [id, listener] : listeners) listener(reason_);
  sourceRegistrations_.clear();
}

AbortSignal::Registration AbortSignal::onAbort(Listener listener) {
  if (aborted_) {
    listener(reason_);
    return {};
  }
  const auto id = nextId_++;
  listeners_.emplace(id, std::move(listener));
  return Registration(weak_from_this(), id);
}

}  // namespace yosk::network
