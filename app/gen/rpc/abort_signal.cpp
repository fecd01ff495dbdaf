/*
 * Signals and their controller share one AbortState, while registrations point to it weakly and so
 * never keep it alive. abort() leads to fire(), which records the reason and calls the listeners
 * in order of registration. A combined signal has a state of its own, fired by listeners placed on
 * its inputs.
 */
#include "gen/rpc/abort_signal.h"

#include <map>

namespace yosk::rpc {

struct AbortState {
  bool aborted = false;
  std::exception_ptr reason;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::function<void(std::exception_ptr)>> listeners;
  std::vector<AbortRegistration> upstream;  // of a combined signal

  void fire(std::exception_ptr why) {
    if (aborted) return;
    // Set before the listeners run, so one that aborts again changes nothing and one added
    // meanwhile is called at once instead of being stored.
    aborted = true;
    reason = std::move(why);
    auto pending = std::move(listeners);
    listeners.clear();
    for (auto& [id, f] : pending) f(reason);
    upstream.clear();
  }
};

AbortRegistration& AbortRegistration::operator=(AbortRegistration&& other) noexcept {
  if (this != &other) {
    // The old listener goes first; once state_ is overwritten, nothing could erase it.
    cancel();
    state_ = std::move(other.state_);
    id_ = other.id_;
  }
  return *this;
}

void AbortRegistration::cancel() {
  if (auto state = state_.lock()) state->listeners.erase(id_);
  state_.reset();
}

bool AbortSignal::aborted() const { return state_ && state_->aborted; }

std::exception_ptr AbortSignal::reason() const { return state_ ? state_->reason : nullptr; }

AbortRegistration AbortSignal::onAbort(std::function<void(std::exception_ptr)> f) const {
  if (!state_) return {};
  if (state_->aborted) {
    f(state_->reason);
    return {};
  }
  const std::uint64_t id = state_->nextId++;
  state_->listeners.emplace(id, std::move(f));
  return AbortRegistration(state_, id);
}

AbortSignal AbortSignal::any(const std::vector<AbortSignal>& inputs) {
  auto combined = std::make_shared<AbortState>();
  // Weak, or the listeners stored in the inputs would keep the combined state alive after its last
  // user is gone.
  std::weak_ptr<AbortState> weak = combined;
  for (const AbortSignal& signal : inputs) {
    if (combined->aborted) break;
    auto registration = signal.onAbort([weak](std::exception_ptr why) {
      if (auto state = weak.lock()) state->fire(std::move(why));
    });
    if (!combined->aborted) combined->upstream.push_back(std::move(registration));
  }
  return AbortSignal(combined);
}

AbortController::AbortController() : state_(std::make_shared<AbortState>()) {}

void AbortController::abort(std::exception_ptr reason) const { state_->fire(std::move(reason)); }

}  // namespace yosk::rpc
