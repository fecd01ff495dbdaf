#pragma once
// Single-threaded futures on the event loop.
// - A future is completed once, with a value or an error (an exception).
// - Continuations always run as microtasks, never inside the call that
//   completes the promise, and never inside `then` on a completed future.
// - An error that no continuation ever observed is handed to the uncaught
//   handler when the last reference to the future goes.
// - A promise dropped without completing fails its future with
//   BrokenPromiseError, so awaiting coroutines are released; such an error,
//   also where it travels on (a released coroutine, a chain, a detached
//   future), is never reported as uncaught: teardown is no crash.
// - A function returning Future<T> may be a coroutine: it runs eagerly until
//   its first co_await; co_await always resumes in a microtask.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/async/event_loop.h"
#include "core/utils/errors.h"

namespace yosk::async {

class BrokenPromiseError : public StateError {
 public:
  BrokenPromiseError() : StateError("Promise dropped without a result") {}
};

template <class T>
class Future;
template <class T>
class Promise;

namespace detail {

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
struct IsFuture : std::false_type {};
template <class T>
struct IsFuture<Future<T>> : std::true_type {
  using Inner = T;
};

// Hands a stored value on: a copy, or the value itself when it is move-only
// (such a future has a single consumer).
template <class T>
decltype(auto) passOn(Stored<T>& v) {
  if constexpr (std::is_copy_constructible_v<Stored<T>>) {
    return static_cast<const Stored<T>&>(v);
  } else {
    return std::move(v);
  }
}

// Hands an error nobody handled to the uncaught handler, unless it is the
// release of work whose promise was dropped (teardown): that is no crash.
inline void reportUnlessReleased(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BrokenPromiseError&) {
    return;
  } catch (...) {
  }
  reportUncaught(error);
}

template <class T>
class State : public std::enable_shared_from_this<State<T>> {
 public:
  using Callback = std::function<void(State&)>;

  State() : loop_(&EventLoop::current()) {}
  ~State() {
    if (completed_ && error_ && !observed_ && !broken_) reportUnlessReleased(error_);
  }

  EventLoop& loop() const { return *loop_; }
  bool completed() const { return completed_; }
  bool hasError() const { return completed_ && error_ != nullptr; }
  const std::exception_ptr& error() const { return error_; }
  Stored<T>& value() { return *value_; }
  void markObserved() { observed_ = true; }

  void complete(Stored<T> v) {
    if (completed_) throw StateError("Future already completed");
    value_.emplace(std::move(v));
    finish();
  }
  void completeError(std::exception_ptr e) {
    if (completed_) throw StateError("Future already completed");
    error_ = std::move(e);
    finish();
  }
  void breakPromise() {
    if (completed_) return;
    broken_ = true;
    completeError(std::make_exception_ptr(BrokenPromiseError()));
  }
  // Mirrors another completed state into this one.
  void completeFrom(State& other) {
    other.observed_ = true;
    if (other.error_) {
      completeError(other.error_);
    } else {
      complete(passOn<T>(other.value()));
    }
  }

  // Registers a continuation; it counts as handling an error.
  void onComplete(Callback cb) {
    observed_ = true;
    addCallback(std::move(cb));
  }
  // Registers a watcher that does not handle the error (queue tails).
  void watch(Callback cb) { addCallback(std::move(cb)); }

 private:
  void addCallback(Callback cb) {
    if (completed_) {
      loop_->scheduleMicrotask([self = this->shared_from_this(), cb = std::move(cb)] { cb(*self); });
    } else {
      callbacks_.push_back(std::move(cb));
    }
  }
  void finish() {
    completed_ = true;
    auto callbacks = std::move(callbacks_);
    callbacks_.clear();
    for (auto& cb : callbacks) {
      loop_->scheduleMicrotask([self = this->shared_from_this(), cb = std::move(cb)] { cb(*self); });
    }
  }

  EventLoop* loop_;
  std::optional<Stored<T>> value_;
  std::exception_ptr error_;
  bool completed_ = false;
  bool observed_ = false;
  bool broken_ = false;
  std::vector<Callback> callbacks_;
};

// Breaks the promise when the last Promise copy goes without completing.
template <class T>
struct Producer {
  explicit Producer(std::shared_ptr<State<T>> s) : state(std::move(s)) {}
  ~Producer() { state->breakPromise(); }
  std::shared_ptr<State<T>> state;
};

template <class T>
struct CoroPromise;

// The async module's own way to a future's state; nothing outside it uses it.
struct FutureAccess {
  template <class T>
  static const std::shared_ptr<State<T>>& state(const Future<T>& f) {
    return f.state_;
  }
};
template <class T>
const std::shared_ptr<State<T>>& stateOf(const Future<T>& f) {
  return FutureAccess::state(f);
}

// Calls f with the value of a completed state (or with nothing for void).
template <class T, class F>
decltype(auto) invokeWithValue(F& f, State<T>& s) {
  if constexpr (std::is_void_v<T>) {
    return f();
  } else {
    return f(static_cast<const T&>(s.value()));
  }
}

template <class T, class F>
struct ThenResultOf {
  using type = std::invoke_result_t<F&, const T&>;
};
template <class F>
struct ThenResultOf<void, F> {
  using type = std::invoke_result_t<F&>;
};
template <class T, class F>
using ThenResult = typename ThenResultOf<T, F>::type;

template <class R>
struct UnwrapFuture {
  using type = R;
};
template <class R>
struct UnwrapFuture<Future<R>> {
  using type = R;
};
template <class R>
using Unwrapped = typename UnwrapFuture<R>::type;

// Completes `target` with the result of calling `fn()`, flattening futures.
// `keepAlive` (the callable that made the future) lives until the future it
// returned completes: a coroutine lambda reads its captures from that object
// after its first suspension.
template <class U, class Fn>
void completeWith(const std::shared_ptr<State<U>>& target, Fn&& fn, std::shared_ptr<void> keepAlive = nullptr) {
  using R = std::invoke_result_t<Fn&>;
  try {
    if constexpr (IsFuture<R>::value) {
      R inner = fn();
      stateOf(inner)->onComplete(
          [target, keepAlive = std::move(keepAlive)](auto& s) { target->completeFrom(s); });
    } else if constexpr (std::is_void_v<R>) {
      fn();
      target->complete(std::monostate{});
    } else {
      target->complete(fn());
    }
  } catch (...) {
    target->completeError(std::current_exception());
  }
}

}  // namespace detail

template <class T>
class Future {
 public:
  using ValueType = T;
  using promise_type = detail::CoroPromise<T>;

  // An already completed future.
  template <class U = T, std::enable_if_t<!std::is_void_v<U>, int> = 0>
  static Future value(U v) {
    auto s = std::make_shared<detail::State<T>>();
    s->complete(std::move(v));
    return Future(s);
  }
  template <class U = T, std::enable_if_t<std::is_void_v<U>, int> = 0>
  static Future value() {
    auto s = std::make_shared<detail::State<T>>();
    s->complete(std::monostate{});
    return Future(s);
  }
  static Future error(std::exception_ptr e) {
    auto s = std::make_shared<detail::State<T>>();
    s->completeError(std::move(e));
    return Future(s);
  }
  template <class E, std::enable_if_t<std::is_base_of_v<std::exception, E>, int> = 0>
  static Future error(E e) {
    return error(std::make_exception_ptr(std::move(e)));
  }

  // Waits for every future; the values in order, or the first error to occur
  // once all have completed (the others count as handled).
  static Future<std::conditional_t<std::is_void_v<T>, void, std::vector<T>>> all(
      std::vector<Future<T>> futures);
  // The first future to complete, with its value or error.
  static Future any(std::vector<Future<T>> futures);

  bool isCompleted() const { return state_->completed(); }
  bool hasError() const { return state_->hasError(); }
  // The value of a completed future; rethrows its error; StateError while
  // pending. Meant for tests and for code that already knows it completed.
  const detail::Stored<T>& get() const {
    if (!state_->completed()) throw StateError("Future not completed");
    state_->markObserved();
    if (state_->hasError()) std::rethrow_exception(state_->error());
    return state_->value();
  }
  std::exception_ptr errorPtr() const {
    state_->markObserved();
    return state_->hasError() ? state_->error() : nullptr;
  }

  // Calls f(future) in a microtask once this future completes, with the
  // completed future (hasError, errorPtr, get). Counts as handling its error.
  template <class F>
  void onComplete(F f) const {
    state_->onComplete([f = std::move(f)](detail::State<T>& s) mutable { f(Future(s.shared_from_this())); });
  }
  // Counts an error of this future as handled: it reaches nobody.
  void ignore() const { state_->markObserved(); }

  // f(const T&) or f() for void; returns U or Future<U>.
  template <class F>
  auto then(F f) const -> Future<detail::Unwrapped<detail::ThenResult<T, F>>> {
    using U = detail::Unwrapped<detail::ThenResult<T, F>>;
    auto next = std::make_shared<detail::State<U>>();
    // Held by pointer: the callback must be copyable even when f is not.
    state_->onComplete([next, f = std::make_shared<F>(std::move(f))](detail::State<T>& s) {
      if (s.hasError()) {
        next->completeError(s.error());
        return;
      }
      detail::completeWith(
          next, [&]() -> decltype(auto) { return detail::invokeWithValue<T>(*f, s); }, f);
    });
    return Future<U>(next);
  }

  // f(std::exception_ptr) returns T or Future<T>; a value passes through.
  template <class F>
  Future catchError(F f) const {
    auto next = std::make_shared<detail::State<T>>();
    state_->onComplete([next, f = std::make_shared<F>(std::move(f))](detail::State<T>& s) {
      if (!s.hasError()) {
        next->complete(detail::passOn<T>(s.value()));
        return;
      }
      detail::completeWith(next, [&]() -> decltype(auto) { return (*f)(s.error()); }, f);
    });
    return Future(next);
  }

  // f() returns void or Future<void>; the result is this future's own, unless
  // f fails.
  template <class F>
  Future whenComplete(F f) const {
    auto next = std::make_shared<detail::State<T>>();
    state_->onComplete([next, f = std::make_shared<F>(std::move(f))](detail::State<T>& s) {
      auto original = s.shared_from_this();
      auto after = std::make_shared<detail::State<void>>();
      detail::completeWith(after, *f, f);
      after->onComplete([next, original](detail::State<void>& a) {
        if (a.hasError()) {
          next->completeError(a.error());
        } else {
          next->completeFrom(*original);
        }
      });
    });
    return Future(next);
  }

  // Fails with TimeoutError after `d` unless completed first; the work goes
  // on and its late result is dropped.
  Future timeout(Duration d) const {
    auto next = std::make_shared<detail::State<T>>();
    EventLoop* loop = &state_->loop();
    const TimerId timer = loop->startTimer(d, [next] {
      if (!next->completed()) next->completeError(std::make_exception_ptr(TimeoutError()));
    });
    state_->onComplete([next, loop, timer](detail::State<T>& s) {
      loop->cancelTimer(timer);
      if (next->completed()) {
        s.markObserved();
      } else {
        next->completeFrom(s);
      }
    });
    return Future(next);
  }

  // Awaiting always suspends and resumes in a microtask.
  struct Awaiter {
    std::shared_ptr<detail::State<T>> state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      state->onComplete([h](detail::State<T>&) { h.resume(); });
    }
    T await_resume() {
      if (state->hasError()) std::rethrow_exception(state->error());
      if constexpr (!std::is_void_v<T>) return detail::passOn<T>(state->value());
    }
  };
  Awaiter operator co_await() const { return Awaiter{state_}; }

  explicit Future(std::shared_ptr<detail::State<T>> s) : state_(std::move(s)) {}

 private:
  friend struct detail::FutureAccess;
  std::shared_ptr<detail::State<T>> state_;
};

template <class T>
class Promise {
 public:
  Promise()
      : producer_(std::make_shared<detail::Producer<T>>(std::make_shared<detail::State<T>>())) {}

  Future<T> future() const { return Future<T>(producer_->state); }
  bool isCompleted() const { return producer_->state->completed(); }

  template <class U = T, std::enable_if_t<!std::is_void_v<U>, int> = 0>
  void complete(U v) const {
    producer_->state->complete(std::move(v));
  }
  template <class U = T, std::enable_if_t<std::is_void_v<U>, int> = 0>
  void complete() const {
    producer_->state->complete(std::monostate{});
  }
  void completeError(std::exception_ptr e) const { producer_->state->completeError(std::move(e)); }
  template <class E, std::enable_if_t<std::is_base_of_v<std::exception, E>, int> = 0>
  void completeError(E e) const {
    completeError(std::make_exception_ptr(std::move(e)));
  }
  // Completes with whatever `other` completes with.
  void completeFrom(const Future<T>& other) const {
    auto self = producer_;
    detail::stateOf(other)->onComplete([self](detail::State<T>& s) { self->state->completeFrom(s); });
  }

 private:
  std::shared_ptr<detail::Producer<T>> producer_;
};

namespace detail {

template <class T>
struct CoroPromiseBase {
  std::shared_ptr<State<T>> state = std::make_shared<State<T>>();
  Future<T> get_return_object() { return Future<T>(state); }
  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  void unhandled_exception() { state->completeError(std::current_exception()); }
};

template <class T>
struct CoroPromise : CoroPromiseBase<T> {
  void return_value(T v) { this->state->complete(std::move(v)); }
};

template <>
struct CoroPromise<void> : CoroPromiseBase<void> {
  void return_void() { this->state->complete(std::monostate{}); }
};

}  // namespace detail

template <class T>
auto Future<T>::all(std::vector<Future<T>> futures)
    -> Future<std::conditional_t<std::is_void_v<T>, void, std::vector<T>>> {
  using R = std::conditional_t<std::is_void_v<T>, void, std::vector<T>>;
  struct Gather {
    std::vector<std::optional<detail::Stored<T>>> values;
    std::exception_ptr firstError;
    size_t remaining = 0;
    std::shared_ptr<detail::State<R>> out = std::make_shared<detail::State<R>>();
  };
  auto g = std::make_shared<Gather>();
  g->values.resize(futures.size());
  g->remaining = futures.size();
  auto finish = [](Gather& gather) {
    if (gather.firstError) {
      gather.out->completeError(gather.firstError);
      return;
    }
    if constexpr (std::is_void_v<T>) {
      gather.out->complete(std::monostate{});
    } else {
      std::vector<T> values;
      values.reserve(gather.values.size());
      for (auto& v : gather.values) values.push_back(std::move(*v));
      gather.out->complete(std::move(values));
    }
  };
  if (futures.empty()) {
    finish(*g);
    return Future<R>(g->out);
  }
  for (size_t i = 0; i < futures.size(); ++i) {
    detail::stateOf(futures[i])->onComplete([g, i, finish](detail::State<T>& s) {
      if (s.hasError()) {
        if (!g->firstError) g->firstError = s.error();
      } else {
        g->values[i].emplace(detail::passOn<T>(s.value()));
      }
      if (--g->remaining == 0) finish(*g);
    });
  }
  return Future<R>(g->out);
}

template <class T>
Future<T> Future<T>::any(std::vector<Future<T>> futures) {
  if (futures.empty()) return Future<T>::error(ArgumentError("No futures to wait for"));
  auto out = std::make_shared<detail::State<T>>();
  for (auto& f : futures) {
    detail::stateOf(f)->onComplete([out](detail::State<T>& s) {
      if (!out->completed()) out->completeFrom(s);
    });
  }
  return Future<T>(out);
}

// The future futureOf(f) gives: Future<R> for an f returning R or Future<R>.
template <class F>
using FutureOf = Future<detail::Unwrapped<std::invoke_result_t<F&>>>;

// Calls f() now and hands its result over as a future: the value it
// returned, the future it returned, or what it threw. f (a lambda coroutine
// reads its captures from it) is kept until that future completes.
template <class F>
FutureOf<F> futureOf(F f) {
  using T = typename FutureOf<F>::ValueType;
  auto state = std::make_shared<detail::State<T>>();
  auto held = std::make_shared<F>(std::move(f));
  detail::completeWith(state, *held, held);
  return FutureOf<F>(state);
}

// Starts fire-and-forget work: its error, if any, reaches the uncaught
// handler; a BrokenPromiseError (work released by a dropped promise) does not.
template <class T>
void detach(const Future<T>& future) {
  detail::stateOf(future)->onComplete([](detail::State<T>& s) {
    if (s.hasError()) detail::reportUnlessReleased(s.error());
  });
}

// Completes after `d` on the current loop.
inline Future<void> delay(Duration d) {
  Promise<void> p;
  EventLoop::current().startTimer(d, [p] { p.complete(); });
  return p.future();
}

// True when `error` holds an exception of type E.
template <class E>
bool isError(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace yosk::async
