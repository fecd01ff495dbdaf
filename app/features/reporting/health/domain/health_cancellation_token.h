/*
 * Declares the token that carries one cancellation signal, the registration that takes a handler
 * back, and the exception for cancelled operations. Work passes through track or trackProbe, which
 * return the caller's own future and record a separate marker for the drains to wait on.
 */
#pragma once
// The cancellation shared by a run's runner and probes. Loop thread only.
// cancel runs the registered handlers synchronously inside the call; drain
// waits for tracked operations and running handlers, absorbing their errors.
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "core/async/future.h"

namespace yosk::health {

class HealthOperationCancelled : public std::runtime_error {
 public:
  HealthOperationCancelled() : std::runtime_error("health operation cancelled") {}
};

class HealthCancellationRegistration {
 public:
  HealthCancellationRegistration() = default;
  explicit HealthCancellationRegistration(std::function<void()> undo) : undo_(std::move(undo)) {}
  // A second call does nothing, and a default-built registration has nothing to undo.
  void dispose();

 private:
  std::function<void()> undo_;
  bool disposed_ = false;
};

class HealthCancellationToken : public std::enable_shared_from_this<HealthCancellationToken> {
 public:
  HealthCancellationToken();

  bool isCancelled() const { return signal_.isCompleted(); }
  async::Future<void> whenCancelled() const { return signalFuture_; }
  void cancel();
  HealthCancellationRegistration registerCancellationHandler(std::function<async::Future<void>()> handler);
  HealthCancellationRegistration registerCancellationHandler(std::function<void()> handler);

  template <class T>
  async::Future<T> track(async::Future<T> future) {
    // The marker drops the result and swallows any error, while the returned future still delivers
    // both to the caller.
    addMarker(tracked_, future.then([](const auto&...) {}).catchError([](std::exception_ptr) {}));
    return future;
  }
  template <class T>
  async::Future<T> trackProbe(async::Future<T> future) {
    // Probes have a list of their own, so drain does not wait for them and drainProbes can wait
    // without cancelling.
    addMarker(probes_, future.then([](const auto&...) {}).catchError([](std::exception_ptr) {}));
    return future;
  }

  async::Future<void> drain();
  async::Future<void> drainProbes();

 private:
  using Set = std::shared_ptr<std::list<async::Future<void>>>;
  void invoke(const std::function<async::Future<void>()>& handler);
  static void addMarker(const Set& set, async::Future<void> marker);
  static async::Future<void> drainSet(Set set);

  async::Promise<void> signal_;
  async::Future<void> signalFuture_;
  // Shared so that a registration can hold it weakly and be disposed after the token is gone.
  std::shared_ptr<std::list<std::pair<int, std::function<async::Future<void>()>>>> handlers_;
  int nextHandlerId_ = 0;
  Set tracked_;
  Set probes_;
  Set running_;
};

}  // namespace yosk::health
