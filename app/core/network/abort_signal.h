#pragma once
// Cancellation of a call: a signal that fires once with a reason. Loop thread only.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace yosk::network {

class AbortSignal : public std::enable_shared_from_this<AbortSignal> {
 public:
  using Listener = std::function<void(std::exception_ptr reason)>;

  static std::shared_ptr<AbortSignal> create() { return std::shared_ptr<AbortSignal>(new AbortSignal()); }
  // Fires when any of the given signals fires (null entries are ignored).
  static std::shared_ptr<AbortSignal> any(const std::vector<std::shared_ptr<AbortSignal>>& inputs);

  bool aborted() const { return aborted_; }
  std::exception_ptr reason() const { return reason_; }

  // Fires the signal: every listener runs once, synchronously, in the order
  // added. Later calls do nothing.
  void abort(std::exception_ptr reason);

  // Registration that removes its listener when destroyed.
  class Registration {
   public:
    Registration() = default;
    Registration(std::weak_ptr<AbortSignal> signal, std::uint64_t id) : signal_(std::move(signal)), id_(id) {}
    Registration(Registration&& other) noexcept { *this = std::move(other); }
    Registration& operator=(Registration&& other) noexcept;
    ~Registration() { reset(); }
    void reset();

   private:
    std::weak_ptr<AbortSignal> signal_;
    std::uint64_t id_ = 0;
  };
  // Runs the listener at once when the signal has already fired.
  [[nodiscard]] Registration onAbort(Listener listener);

 private:
  AbortSignal() = default;
  bool aborted_ = false;
  std::exception_ptr reason_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
  std::vector<Registration> sourceRegistrations_;
};

}  // namespace yosk::network
