// The event loop's hot paths: a million tasks, microtasks and continuations.
#include <benchmark/benchmark.h>

#include "core/async/future.h"
#include "core/async/manual_event_loop.h"

namespace {

using yosk::async::Future;
using yosk::async::ManualEventLoop;
using yosk::async::Promise;

// Four benchmarks time the event loop by queueing work and then draining it on the benchmark's own
// thread. Each makes one loop before the timed iterations and reuses it, so building it stays out
// of the figures. Where tasks count into a local by reference, they must all have run before the
// iteration ends.
constexpr int kCount = 1'000'000;

void PostAndRunTasks(benchmark::State& state) {
  ManualEventLoop loop;
  for (auto _ : state) {
    int ran = 0;
    for (int i = 0; i < kCount; ++i) loop.post([&ran] { ++ran; });
    loop.runUntilIdle();
    benchmark::DoNotOptimize(ran);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(PostAndRunTasks)->Unit(benchmark::kMillisecond);

void ScheduleAndRunMicrotasks(benchmark::State& state) {
  ManualEventLoop loop;
  for (auto _ : state) {
    int ran = 0;
    for (int i = 0; i < kCount; ++i) loop.scheduleMicrotask([&ran] { ++ran; });
    loop.runUntilIdle();
    benchmark::DoNotOptimize(ran);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(ScheduleAndRunMicrotasks)->Unit(benchmark::kMillisecond);

void FutureContinuations(benchmark::State& state) {
  ManualEventLoop loop;
  for (auto _ : state) {
    Promise<int> p;
    Future<int> f = p.future();
    // Each then() replaces f, so one chain of 100,000 links hangs off p. It is built before p
    // completes, so the value 0 passes through every link and f ends at 100,000.
    for (int i = 0; i < kCount / 10; ++i) f = f.then([](int v) { return v + 1; });
    p.complete(0);
    loop.runUntilIdle();
    benchmark::DoNotOptimize(f.get());
  }
  state.SetItemsProcessed(state.iterations() * (kCount / 10));
}
BENCHMARK(FutureContinuations)->Unit(benchmark::kMillisecond);

void PostFromAnotherThread(benchmark::State& state) {
  ManualEventLoop loop;
  for (auto _ : state) {
    int ran = 0;
    std::thread producer([&] {
      for (int i = 0; i < kCount; ++i) loop.post([&ran] { ++ran; });
    });
    loop.runUntil([&] { return ran == kCount; }, std::chrono::seconds(60));
    // A std::thread still joinable when destroyed terminates the process.
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(PostFromAnotherThread)->Unit(benchmark::kMillisecond);

}  // namespace
