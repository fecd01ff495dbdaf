#pragma once
// Cancellation of a call from outside it. An AbortController fires its
// signal once, with a reason; whoever runs the call (the transport) listens
// with onAbort and fails the call with that reason. Loop thread only.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace yosk::rpc {

struct AbortState;

// Stops listening when destroyed or cancelled.
class AbortRegistration {
 public:
  AbortRegistration() = default;
  AbortRegistration(std::weak_ptr<AbortState> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
  AbortRegistration(AbortRegistration&&) noexcept = default;
  AbortRegistration& operator=(AbortRegistration&& other) noexcept;
  AbortRegistration(const AbortRegistration&) = delete;
  AbortRegistration& operator=(const AbortRegistration&) = delete;
  ~AbortRegistration() { cancel(); }
  void cancel();

 private:
  std::weak_ptr<AbortState> state_;
  std::uint64_t id_ = 0;
};

class AbortSignal {
 public:
  // A signal that never fires.
  AbortSignal() = default;

  bool aborted() const;
  // The reason given to abort(), or nullptr while not aborted.
  std::exception_ptr reason() const;
  // Calls `f` with the reason once the signal fires; at once if it already
  // has. Keep the registration for as long as `f` may be called.
  [[nodiscard]] AbortRegistration onAbort(std::function<void(std::exception_ptr)> f) const;

  // Fires, with the first reason, when any of `inputs` fires.
  static AbortSignal any(const std::vector<AbortSignal>& inputs);

 private:
  friend class AbortController;
  explicit AbortSignal(std::shared_ptr<AbortState> state) : state_(std::move(state)) {}
  std::shared_ptr<AbortState> state_;
};

class AbortController {
 public:
  AbortController();
  AbortSignal signal() const { return AbortSignal(state_); }
  // The first call fires the signal; later calls do nothing.
  void abort(std::exception_ptr reason) const;

 private:
  std::shared_ptr<AbortState> state_;
};

}  // namespace yosk::rpc
