/*
 * Drives the asynchronous providers through loading, data, error and rebuild, and compares each
 * state as a short string from describe(). Fetching builders take a promise from a shared queue,
 * so a test decides when and in which order builds finish; stream tests push events through a
 * shared controller. Both outlive a single test, so the tests that use them reset them first. Most
 * steps change something, run the manual loop until idle, and only then read the state.
 */
#include "core/di/async_provider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/di/family.h"
#include "core/di/provider.h"

namespace yosk::di {
namespace {

using ::testing::ElementsAre;

// A compact picture of an AsyncValue<int> for table comparisons.
std::string describe(const AsyncValue<int>& v) {
  // Value and error are printed independently, because a failed reload can carry both: withError
  // on data(2) gives "done value=2 error".
  std::string out = v.isLoading() ? "loading" : "done";
  if (v.value()) out += " value=" + std::to_string(*v.value());
  if (v.hasError()) out += " error";
  if (v.isRefreshing()) out += " refreshing";
  if (v.settled()) out += " settled";
  return out;
}

TEST(AsyncValueTest, FlagsOfEachState) {
  const auto error = std::make_exception_ptr(FormatError("bad"));
  struct Case {
    AsyncValue<int> value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {AsyncValue<int>::loading(), "loading"},
      {AsyncValue<int>::data(1), "done value=1 settled"},
      {AsyncValue<int>::data(1).toLoading(), "loading value=1 refreshing"},
      {AsyncValue<int>::error(error), "done error"},
      {AsyncValue<int>::data(1).withError(error), "done value=1 error"},
      {AsyncValue<int>::error(error).toLoading(), "loading error refreshing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(c.value), c.expected);
    // Mapping the value keeps every flag.
    const auto mapped = c.value.map([](int v) { return v + 1; });
    const auto back = mapped.map([](int v) { return v - 1; });
    EXPECT_EQ(describe(back), c.expected);
    if (c.value.value()) {
      EXPECT_EQ(*mapped.value(), *c.value.value() + 1);
    }
  }
  // An error wins over a value kept beside it, while a loading state with a kept value still
  // yields that value.
  EXPECT_THROW(AsyncValue<int>::data(1).withError(error).requireValue(), FormatError);
  EXPECT_THROW(AsyncValue<int>::loading().requireValue(), StateError);
  EXPECT_EQ(AsyncValue<int>::data(1).toLoading().requireValue(), 1);
}

class AsyncProviderTest : public ::testing::Test {
 protected:
  // The callback captures the fixture, so a container given these options must not outlive the
  // test.
  ContainerOptions recordingUncaught() {
    return {.onUncaughtError = [this](std::exception_ptr e) { uncaught.push_back(e); }};
  }

  // As a fixture member the loop exists before the test body starts and outlives the containers
  // created there.
  async::ManualEventLoop loop;
  std::vector<std::exception_ptr> uncaught;
};

// Each build hands the test a promise to complete.
std::deque<async::Promise<int>>& pending() {
  // A deque keeps references to its elements valid across emplace_back, and indexes follow build
  // order: [0] is the first fetch since the last clear(), back() the newest.
  static std::deque<async::Promise<int>> promises;
  return promises;
}
async::Future<int> nextFetch() {
  pending().emplace_back();
  return pending().back().future();
}

inline const auto fetchProvider =
    FutureProvider<int>("fetchProvider", [](Ref) { return nextFetch(); });

class Loader : public AsyncNotifier<int> {
 public:
  async::Future<int> build() override { return nextFetch(); }
};
inline const auto loaderProvider = AsyncNotifierProvider<Loader>("loaderProvider");

struct Step {
  enum Kind { complete, fail, invalidate } kind;
  int value = 0;
  std::string expected;  // the state after the step and a loop turn
};

// One table row, run against either provider kind; `notifier` selects loaderProvider over
// fetchProvider, and both must pass through the same states.
struct ReloadCase {
  std::string name;
  bool notifier;
  std::vector<Step> steps;
};

class ReloadTest : public AsyncProviderTest, public ::testing::WithParamInterface<ReloadCase> {};

TEST_P(ReloadTest, ReloadKeepsThePreviousValueWhileRefreshing) {
  pending().clear();
  const auto& c = GetParam();
  ProviderContainer container({}, recordingUncaught());
  const auto read = [&] {
    return describe(c.notifier ? container.read(loaderProvider) : container.read(fetchProvider));
  };
  auto sub = c.notifier ? container.listen(loaderProvider, [](const auto&, const auto&) {})
                        : container.listen(fetchProvider, [](const auto&, const auto&) {});
  EXPECT_EQ(read(), "loading");
  for (const auto& step : c.steps) {
    switch (step.kind) {
      case Step::complete:
        // A rebuild has pushed its own promise by the time the step after an invalidate runs, so
        // back() belongs to the current build. Completing an older one would be dropped as
        // superseded.
        pending().back().complete(step.value);
        break;
      case Step::fail:
        pending().back().completeError(FormatError("offline"));
        break;
      case Step::invalidate:
        if (c.notifier) {
          container.invalidate(loaderProvider);
        } else {
          container.invalidate(fetchProvider);
        }
        break;
    }
    loop.runUntilIdle();
    EXPECT_EQ(read(), step.expected);
  }
  EXPECT_TRUE(uncaught.empty()) << "asynchronous failures are states, not uncaught errors";
}

// Follows what a reload keeps. The failure leaves value 2 in place beside the error, the next
// invalidate carries both into the loading state, and the result 3 replaces both.
const std::vector<Step> kReloadSteps = {
    {Step::complete, 1, "done value=1 settled"},
    {Step::invalidate, 0, "loading value=1 refreshing"},
    {Step::complete, 2, "done value=2 settled"},
    {Step::invalidate, 0, "loading value=2 refreshing"},
    {Step::fail, 0, "done value=2 error"},
    {Step::invalidate, 0, "loading value=2 error refreshing"},
    {Step::complete, 3, "done value=3 settled"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ReloadTest,
                         ::testing::Values(ReloadCase{"futureProvider", false, kReloadSteps},
                                           ReloadCase{"asyncNotifier", true, kReloadSteps}),
                         [](const auto& info) { return info.param.name; });

TEST_F(AsyncProviderTest, ResultOfASupersededBuildIsDropped) {
  pending().clear();
  ProviderContainer container;
  std::vector<std::string> heard;
  auto sub = container.listen(fetchProvider, [&](const auto&, const AsyncValue<int>& next) {
    heard.push_back(describe(next));
  });
  container.invalidate(fetchProvider);
  loop.runUntilIdle();
  ASSERT_EQ(pending().size(), 2u);
  // The first build's scope is no longer live, so the check in follow() discards the 1 and the
  // state stays loading for the second build.
  pending()[0].complete(1);  // the first fetch answers late
  loop.runUntilIdle();
  EXPECT_EQ(describe(container.read(fetchProvider)), "loading");
  pending()[1].complete(2);
  loop.runUntilIdle();
  EXPECT_EQ(describe(container.read(fetchProvider)), "done value=2 settled");
  // Only one change is heard: rebuilding a provider that has no value yet goes from loading to
  // loading, and the dropped result publishes nothing.
  EXPECT_THAT(heard, ElementsAre("done value=2 settled"));
}

TEST_F(AsyncProviderTest, OverrideWithValueIsDataAtOnce) {
  ProviderContainer container({fetchProvider.overrideWithValue(7)});
  // The override's element holds the value, so performBuild settles it and returns before
  // startBuild. The fetch builder is not called and no promise is queued.
  EXPECT_EQ(describe(container.read(fetchProvider)), "done value=7 settled");
  auto future = container.read(fetchProvider.future());
  loop.runUntilIdle();
  EXPECT_EQ(future.get(), 7);
}

// ---- future(): awaiting another provider ----

inline const auto doubledProvider = FutureProvider<int>("doubledProvider", [](Ref ref) -> async::Future<int> {
  const int base = co_await ref.watch(fetchProvider.future());
  co_return base * 2;
});

TEST_F(AsyncProviderTest, WatchingFutureAwaitsAndFollowsRebuilds) {
  pending().clear();
  ProviderContainer container;
  auto sub = container.listen(doubledProvider, [](const auto&, const auto&) {});
  // This is the promise of fetchProvider, which was built because doubledProvider watches its
  // future; doubledProvider queues none itself.
  pending().back().complete(5);
  loop.runUntilIdle();
  EXPECT_EQ(describe(container.read(doubledProvider)), "done value=10 settled");
  // The new build raises fetchProvider's generation, which the change tracker of future()
  // compares. doubledProvider therefore rebuilds while the fetch is still loading, keeps 10
  // meanwhile, and reaches 12 once 6 arrives.
  container.invalidate(fetchProvider);
  loop.runUntilIdle();
  EXPECT_EQ(describe(container.read(doubledProvider)), "loading value=10 refreshing");
  pending().back().complete(6);
  loop.runUntilIdle();
  EXPECT_EQ(describe(container.read(doubledProvider)), "done value=12 settled");
}

TEST_F(AsyncProviderTest, DisposalWhileLoadingFailsWaitersAndDropsTheResult) {
  pending().clear();
  auto container = std::make_unique<ProviderContainer>();
  // Reading future() starts the build and, as it is loading, leaves a waiter in the element.
  // Disposal must fail that waiter with StateError, or whoever awaits it would hang.
  auto waiting = container->read(loaderProvider.future());
  // This shared pointer keeps the notifier alive past its container, so that mounted() can still
  // be asked at the end.
  auto notifier = container->read(loaderProvider.notifier());
  container.reset();
  loop.runUntilIdle();
  ASSERT_TRUE(waiting.isCompleted());
  EXPECT_THROW(waiting.get(), StateError);
  pending().back().complete(1);  // nobody is left to hear it
  loop.runUntilIdle();
  EXPECT_FALSE(notifier->mounted());
}

// A coroutine build that resumes after its container is gone.
class SlowLoader : public AsyncNotifier<int> {
 public:
  async::Future<int> build() override {
    const int v = co_await nextFetch();
    // Reads a member after the suspension, so the notifier must still exist then, even if the
    // container that created it is gone.
    co_return v + offset_;
  }

 private:
  int offset_ = 100;
};
inline const auto slowLoaderProvider = AsyncNotifierProvider<SlowLoader>("slowLoaderProvider");

TEST_F(AsyncProviderTest, CoroutineNotifierStaysAliveUntilItsBuildFinishes) {
  pending().clear();
  std::weak_ptr<SlowLoader> weak;
  {
    ProviderContainer container;
    // The shared pointer returned here is a temporary and disposal drops the element's own, so
    // after the block the notifier is held by the keepAlive of follow(), which is released once
    // the build settles.
    weak = container.read(slowLoaderProvider.notifier());
  }
  EXPECT_FALSE(weak.expired());  // its build frame still runs on it
  pending().back().complete(1);
  loop.runUntilIdle();
  EXPECT_TRUE(weak.expired());
}

// ---- streams ----

async::StreamController<int>& controller() {
  // Created on first use, inside a running test. The stream tests assign a new controller before
  // listening, so no listener carries over from an earlier test.
  static async::StreamController<int>* c = nullptr;
  if (!c) c = new async::StreamController<int>(async::StreamController<int>::broadcast(true));
  return *c;
}
int streamBuilds = 0;
inline const auto ticksProvider = StreamProvider<int>("ticksProvider", [](Ref) {
  ++streamBuilds;
  return controller().stream();
});

TEST_F(AsyncProviderTest, StreamProviderIsLoadingUntilTheFirstEvent) {
  controller() = async::StreamController<int>::broadcast(true);
  ProviderContainer container({}, recordingUncaught());
  std::vector<std::string> heard;
  auto sub = container.listen(ticksProvider, [&](const auto&, const AsyncValue<int>& next) {
    heard.push_back(describe(next));
  });
  EXPECT_EQ(describe(container.read(ticksProvider)), "loading");
  auto first = container.read(ticksProvider.future());
  controller().add(1);
  controller().add(2);
  controller().addError(FormatError("broken frame"));
  loop.runUntilIdle();
  // The waiter was settled by the first event, so the 2 and the error that followed do not alter
  // it.
  EXPECT_EQ(first.get(), 1);
  container.invalidate(ticksProvider);  // the rebuild listens again, keeping the value
  loop.runUntilIdle();
  EXPECT_EQ(describe(container.read(ticksProvider)), "loading value=2 error refreshing");
  controller().add(3);
  // Read without running the loop: the event has to reach the provider within add() itself.
  EXPECT_EQ(describe(container.read(ticksProvider)), "done value=3 settled");
  EXPECT_THAT(heard, ElementsAre("done value=1 settled", "done value=2 settled", "done value=2 error",
                                 "loading value=2 error refreshing", "done value=3 settled"));
  container.dispose();
  // Disposal resets the element's subscription, which is what detaches it from the controller.
  EXPECT_FALSE(controller().hasListener());
  EXPECT_TRUE(uncaught.empty());
}

TEST_F(AsyncProviderTest, StreamProviderEndsOnTheEventAnEarlierListenerAddedInReply) {
  controller() = async::StreamController<int>::broadcast(true);
  // The first listener answers "ended" (0) with "loading next" (1).
  auto player = controller().stream().listen([](int v) {
    if (v == 0) controller().add(1);
  });
  ProviderContainer container({}, recordingUncaught());
  std::vector<std::string> heard;
  auto sub = container.listen(ticksProvider, [&](const auto&, const AsyncValue<int>& next) {
    heard.push_back(describe(next));
  });
  // The player listens first, so its add(1) happens while 0 is still being delivered. The provider
  // must nevertheless hear 0 before 1; if the nested event overtook, it would end on 0.
  controller().add(0);
  loop.runUntilIdle();
  EXPECT_EQ(describe(container.read(ticksProvider)), "done value=1 settled");
  EXPECT_THAT(heard, ElementsAre("done value=0 settled", "done value=1 settled"));
}

// ---- families of asynchronous providers ----

inline const auto pageFamily = ProviderFamily<FutureProvider<std::string>, int>(
    "pageFamily",
    [](Ref, int page) -> async::Future<std::string> {
      // `page` is a by-value parameter, so the coroutine frame owns a copy and needs nothing from
      // the lambda when it resumes.
      co_await async::Future<void>::value();
      co_return "page " + std::to_string(page);
    },
    Disposal::autoDispose);

TEST_F(AsyncProviderTest, AutoDisposeFamilyOfFutures) {
  ProviderContainer container;
  {
    // Each pageFamily(2) call must name the same provider, or the read below would start a
    // separate build. Closing this subscription at the end of the block leaves page 2 without a
    // listener, so autoDispose has removed it once the loop is idle.
    auto sub = container.listen(pageFamily(2), [](const auto&, const auto&) {});
    loop.runUntilIdle();
    EXPECT_EQ(*container.read(pageFamily(2)).settled(), "page 2");
  }
  loop.runUntilIdle();
  EXPECT_FALSE(container.exists(pageFamily(2)));
}

}  // namespace
}  // namespace yosk::di
