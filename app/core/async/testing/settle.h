#pragma once
// Test helpers: run the virtual loop until a future has settled, then take
// its value or its error.
#include <exception>
#include <type_traits>

#include "core/async/future.h"
#include "core/async/manual_event_loop.h"
#include "core/utils/errors.h"

namespace yosk::async::testing {

// Runs `loop` until idle; StateError if `future` is still pending then.
template <class T>
void runUntilSettled(ManualEventLoop& loop, const Future<T>& future) {
  loop.runUntilIdle();
  if (!future.isCompleted()) throw StateError("The future is still pending once the loop is idle");
}

// The value of `future` once the loop is idle; rethrows its error. Taken by
// value: a future moved in is let go with the call.
template <class T>
T settle(ManualEventLoop& loop, Future<T> future) {
  runUntilSettled(loop, future);
  if constexpr (std::is_void_v<T>) {
    future.get();
  } else {
    return future.get();
  }
}

// The error `future` failed with once the loop is idle; null if it succeeded.
template <class T>
std::exception_ptr settleError(ManualEventLoop& loop, Future<T> future) {
  runUntilSettled(loop, future);
  return future.errorPtr();
}

}  // namespace yosk::async::testing
