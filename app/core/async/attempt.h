#pragma once
// Awaiting work that may fail, to act on the failure with further awaits.
// A coroutine may not co_await inside a catch block, so instead of catching,
// keeping the error and rethrowing it after the clean-up, it awaits an
// attempt, which gives the Outcome and never throws:
//
//   auto releasing = async::attempt(player->release());   // a future, or
//   auto loading = async::attempt([&]() -> Future<Duration> { ... });  // work
//   auto loaded = co_await loading;
//   if (loaded.failed()) {
//     co_await cleanup;
//     loaded.rethrowIfFailed();
//   }
//   use(loaded.value());
//
// - attempt(work) calls work() at once; what it throws before returning its
//   future is the outcome without any suspension (as a catch block would see
//   it). A lambda coroutine is kept until its future completes, so its
//   captures stay valid.
// - Awaiting the attempt resumes as awaiting the future itself does: in a
//   microtask once it completes. Its error counts as handled.
// - Name the attempt before co_await (g++ 12, see README.md).
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/async/future.h"

namespace yosk::async {

// What awaited work ended with: its value, or the error it failed with.
template <class T>
class Outcome {
 public:
  static Outcome failure(std::exception_ptr error) {
    Outcome o;
    o.error_ = std::move(error);
    return o;
  }
  static Outcome success(detail::Stored<T> value) {
    Outcome o;
    o.value_.emplace(std::move(value));
    return o;
  }

  bool failed() const { return error_ != nullptr; }
  // The error; null when the work succeeded.
  const std::exception_ptr& error() const { return error_; }
  void rethrowIfFailed() const {
    if (error_) std::rethrow_exception(error_);
  }
  // The value; rethrows the error.
  template <class U = T, std::enable_if_t<!std::is_void_v<U>, int> = 0>
  U& value() {
    rethrowIfFailed();
    return *value_;
  }

 private:
  Outcome() = default;
  std::optional<detail::Stored<T>> value_;
  std::exception_ptr error_;
};

template <class T>
class Attempt {
 public:
  explicit Attempt(Future<T> future) : future_(std::move(future)) {}
  explicit Attempt(std::exception_ptr thrown) : thrown_(std::move(thrown)) {}

  bool await_ready() const noexcept { return thrown_ != nullptr; }
  void await_suspend(std::coroutine_handle<> h) {
    detail::stateOf(*future_)->onComplete([h](detail::State<T>&) { h.resume(); });
  }
  Outcome<T> await_resume() {
    if (thrown_) return Outcome<T>::failure(thrown_);
    auto& state = *detail::stateOf(*future_);
    if (state.hasError()) return Outcome<T>::failure(state.error());
    return Outcome<T>::success(detail::passOn<T>(state.value()));
  }

 private:
  std::optional<Future<T>> future_;
  std::exception_ptr thrown_;
};

template <class T>
Attempt<T> attempt(const Future<T>& future) {
  return Attempt<T>(future);
}

// work() returns a Future (a lambda coroutine, or a call that may throw
// before it hands its future over).
template <class F, std::enable_if_t<std::is_invocable_v<F&>, int> = 0>
auto attempt(F work) -> Attempt<typename std::invoke_result_t<F&>::ValueType> {
  using R = std::invoke_result_t<F&>;
  static_assert(detail::IsFuture<R>::value, "attempt(work): work() must return a Future");
  using T = typename R::ValueType;
  auto held = std::make_shared<F>(std::move(work));
  std::optional<R> future;
  try {
    future.emplace((*held)());
  } catch (...) {
    return Attempt<T>(std::current_exception());
  }
  // The lambda lives until its future completes, even if the attempt goes first.
  detail::stateOf(*future)->watch([held](detail::State<T>&) {});
  return Attempt<T>(std::move(*future));
}

}  // namespace yosk::async
