#pragma once
// Makes start, stop and close idempotent: the first call runs the operation,
// every later call gets the first call's future.
#include <optional>

#include "core/async/future.h"

namespace yosk::async {

template <class T>
class OnceFuture {
 public:
  template <class F>
  Future<T> run(F op) {
    if (!future_) {
      auto state = std::make_shared<detail::State<T>>();
      future_.emplace(state);
      auto held = std::make_shared<F>(std::move(op));
      detail::completeWith(state, *held, held);
    }
    return *future_;
  }
  bool started() const { return future_.has_value(); }
  // The stored future, if the operation has started.
  const std::optional<Future<T>>& future() const { return future_; }

 private:
  std::optional<Future<T>> future_;
};

}  // namespace yosk::async
