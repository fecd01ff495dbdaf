#pragma once
// Short blocking jobs (compression, hashing large files) on a background
// thread pool. The job must not touch loop objects; its result or exception
// is delivered on the loop that called run().
#include <functional>
#include <memory>
#include <type_traits>

#include "core/async/future.h"

namespace yosk::async {

// Runs `job` on another thread through `submit`, which queues it there, and
// delivers its result or exception on the loop that called this. The job
// must not touch loop objects.
template <class F, class Submit>
auto runElsewhere(Submit&& submit, F job) -> Future<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  std::shared_ptr<LoopHandle> loop = EventLoop::current().handle();
  // The promise is owned by the loop side only: it is created here and
  // destroyed inside the task posted back, never on the worker thread.
  auto* promise = new Promise<R>();
  Future<R> future = promise->future();
  // Held by pointer: the pool's job must be copyable even when `job` is not.
  submit(std::function<void()>([loop, promise, job = std::make_shared<F>(std::move(job))] {
    std::shared_ptr<detail::Stored<R>> value;
    std::exception_ptr error;
    try {
      if constexpr (std::is_void_v<R>) {
        (*job)();
        value = std::make_shared<detail::Stored<R>>();
      } else {
        value = std::make_shared<detail::Stored<R>>((*job)());
      }
    } catch (...) {
      error = std::current_exception();
    }
    // A loop that went meanwhile leaves the promise behind: its state
    // belongs to that loop and must not be touched from here.
    EventLoop::postIfAlive(loop, [promise, value, error] {
      std::unique_ptr<Promise<R>> owned(promise);
      if (error) {
        owned->completeError(error);
      } else if constexpr (std::is_void_v<R>) {
        owned->complete();
      } else {
        owned->complete(std::move(*value));
      }
    });
  }));
  return future;
}

class Worker {
 public:
  template <class F>
  static auto run(F job) -> Future<std::invoke_result_t<F&>> {
    return runElsewhere([](std::function<void()> queued) { submit(std::move(queued)); }, std::move(job));
  }

  // Number of pool threads (fixed at first use).
  static unsigned threadCount();

 private:
  static void submit(std::function<void()> job);
};

}  // namespace yosk::async
