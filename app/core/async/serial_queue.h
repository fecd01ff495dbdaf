#pragma once
// Runs the operations of one owner one at a time, in call order. A failed
// operation fails only its own future; the next one still runs.
#include <type_traits>

#include "core/async/future.h"

namespace yosk::async {

class SerialQueue {
 public:
  SerialQueue() : tail_(Future<void>::value()) {}

  // op() returns Future<T> (or a plain value); it starts once every earlier
  // operation has finished.
  template <class F>
  auto run(F op) -> Future<detail::Unwrapped<std::invoke_result_t<F&>>> {
    using T = detail::Unwrapped<std::invoke_result_t<F&>>;
    auto result = std::make_shared<detail::State<T>>();
    auto done = std::make_shared<detail::State<void>>();
    // Held by pointer: the callback must be copyable even when op is not.
    detail::stateOf(tail_)->watch([result, done, op = std::make_shared<F>(std::move(op))](detail::State<void>&) {
      detail::completeWith(result, *op, op);
      // The tail follows the result without handling its error: an error
      // nobody awaits still reaches the uncaught handler.
      result->watch([done](detail::State<T>&) { done->complete(std::monostate{}); });
    });
    tail_ = Future<void>(done);
    ++pending_;
    Future<void>(done).then([this, alive = alive_] {
      if (*alive) --pending_;
    });
    return Future<T>(result);
  }

  // Completes when every operation queued so far has finished; never fails.
  Future<void> tail() const { return tail_; }
  bool isIdle() const { return pending_ == 0; }

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;
  ~SerialQueue() { *alive_ = false; }

 private:
  Future<void> tail_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int pending_ = 0;
};

}  // namespace yosk::async
