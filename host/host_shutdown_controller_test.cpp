/*
 * Drives HostShutdownController with a hand-set clock, fake timers and recorded terminations, so
 * its tests neither wait nor end the process. The fixture joins a host channel and an app channel
 * through an in-process messenger; the messenger's tasks and the posted close message go into one
 * queue, which runs only in drain. A table of cases covers the state changes, and single tests
 * cover errors, timing and clean-up. The last test runs the real ThreadWatchdogTimers on its own
 * thread.
 */
#include "host/host_shutdown_controller.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>

#include "core/platform/channels/in_process_messenger.h"

namespace yosk::host {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodReply;
using State = HostShutdownState;

// Records timers instead of running them. An id is the entry's index plus one, so the first is 1
// and 0 stays free to mean failure; for that, entries are marked as removed and never erased.
class FakeTimers : public WatchdogTimers {
 public:
  struct Entry {
    std::uint64_t dueMs;
    Callback cb;
    bool removed = false;
  };
  std::uint64_t create(std::uint64_t dueMs, Callback cb) override {
    if (failNext) {
      failNext = false;
      return 0;
    }
    entries.push_back({dueMs, std::move(cb)});
    return entries.size();
  }
  bool remove(std::uint64_t id) override {
    entries.at(id - 1).removed = true;
    return true;
  }
  int live() const {
    int n = 0;
    for (const auto& e : entries) n += e.removed ? 0 : 1;
    return n;
  }
  // Runs the callbacks on the test's own thread, whatever their due time.
  void fireAll() {
    for (auto& e : entries) {
      if (!e.removed) e.cb();
    }
  }
  bool failNext = false;
  std::vector<Entry> entries;
};

class ShutdownTest : public ::testing::Test {
 protected:
  ShutdownTest() {
    HostShutdownController::Platform platform;
    platform.now = [this] { return now; };
    platform.terminate = [this](int code) { terminations.push_back(code); };
    platform.timers = &timers;
    platform.postCloseCompleted = [this] {
      if (!postWorks) return false;
      // Queued, not called, so the window is destroyed only after HandleMethodCall has returned.
      queue.push_back([this] { controller->DestroyIfCompleted(); });
      return true;
    };
    platform.destroyWindow = [this] { ++windowDestroyed; };
    controller = std::make_unique<HostShutdownController>(std::move(platform));
    hostChannel.setMethodCallHandler([this](const channels::MethodCall& call, channels::MethodResult result) {
      controller->HandleMethodCall(call, std::move(result));
    });
    controller->SetChannel(&hostChannel);
    appChannel.setMethodCallHandler([this](const channels::MethodCall& call, channels::MethodResult result) {
      appCalls.push_back(call.method);
      result.success();
    });
  }

  void drain() {
    while (!queue.empty()) {
      // Each task is taken off the queue before it runs, because it may add more; those run in the
      // same loop.
      auto task = std::move(queue.front());
      queue.pop_front();
      task();
    }
  }

  // The reply is written through a reference to a local, so the queue has to be drained before
  // returning. That also runs a posted close message: after a completeClose that posted one, the
  // window is already destroyed.
  MethodReply call(const std::string& method, EncodableValue args = {}) {
    MethodReply reply;
    appChannel.invokeMethod(method, std::move(args), [&](MethodReply r) { reply = std::move(r); });
    drain();
    return reply;
  }

  void closeWindow() {
    controller->RequestClose();
    drain();
  }

  std::deque<channels::InProcessMessenger::Task> queue;
  channels::InProcessMessenger messenger{[this](channels::InProcessMessenger::Task t) { queue.push_back(std::move(t)); }};
  channels::MethodChannel hostChannel{messenger.hostEnd(), kHostShutdownChannel};
  channels::MethodChannel appChannel{messenger.appEnd(), kHostShutdownChannel};
  // Does not move by itself, so a watchdog armed by BeginClose is due in exactly 5000 ms.
  HostShutdownController::Clock::time_point now{std::chrono::seconds(1000)};
  FakeTimers timers;
  std::vector<int> terminations;
  std::vector<std::string> appCalls;
  bool postWorks = true;
  int windowDestroyed = 0;
  // Declared last and so destroyed first, while the timers its destructor calls and the channel it
  // points to still exist.
  std::unique_ptr<HostShutdownController> controller;
};

// Each case drives the controller into a state, then applies one event.
struct TransitionCase {
  const char* name;
  std::vector<std::string> before;  // "close" (the window's close button), "endSession", or a method
  std::string event;
  State expected;
  std::optional<EncodableValue> reply;  // success value; nullopt when the event is no call
  std::vector<std::string> appCalls;    // sent to the app by the event
};

class TransitionTest : public ShutdownTest, public ::testing::WithParamInterface<TransitionCase> {
 protected:
  // reply is filled in only for method calls; for close and endSession it stays nullopt, which the
  // table expects for them.
  void apply(const std::string& step, std::optional<EncodableValue>* reply = nullptr) {
    if (step == "close") return closeWindow();
    if (step == "endSession") {
      controller->OnEndSession();
      return drain();
    }
    MethodReply r = call(step);
    ASSERT_EQ(r.kind, MethodReply::Kind::success) << step;
    if (reply) *reply = r.value;
  }
};

TEST_P(TransitionTest, FollowsTheStateTable) {
  const auto& c = GetParam();
  for (const auto& step : c.before) apply(step);
  // Drops what the preparing steps sent, so that only the event's own calls are compared.
  appCalls.clear();
  std::optional<EncodableValue> reply;
  apply(c.event, &reply);
  EXPECT_EQ(controller->state(), c.expected);
  EXPECT_EQ(reply, c.reply);
  EXPECT_EQ(appCalls, c.appCalls);
  EXPECT_LE(timers.entries.size(), 1u) << "never a second watchdog";
  EXPECT_TRUE(terminations.empty());
}

// A null value is a success reply without content, unlike nullopt, which says that the event gets
// no reply.
const EncodableValue kNull;
// Calls out of order are part of the table: completeClose while running or closeRequested answers
// success with null and changes nothing, and endSession while closing sends beginClose again
// without a second watchdog.
INSTANTIATE_TEST_SUITE_P(
    HostShutdown, TransitionTest,
    ::testing::Values(
        TransitionCase{"closeFromRunning", {}, "close", State::closeRequested, std::nullopt, {"requestClose"}},
        TransitionCase{"secondCloseSendsNothing", {"close"}, "close", State::closeRequested, std::nullopt, {}},
        TransitionCase{"closeWhileClosing", {"beginClose"}, "close", State::closing, std::nullopt, {}},
        TransitionCase{"cancelRequested", {"close"}, "cancelClose", State::running, kNull, {}},
        TransitionCase{"cancelWhileRunning", {}, "cancelClose", State::running, kNull, {}},
        TransitionCase{"cancelWhileClosing", {"beginClose"}, "cancelClose", State::closing, kNull, {}},
        TransitionCase{"beginFromRunning", {}, "beginClose", State::closing, EncodableValue(true), {}},
        TransitionCase{"beginAfterRequest", {"close"}, "beginClose", State::closing, EncodableValue(true), {}},
        TransitionCase{"beginTwice", {"beginClose"}, "beginClose", State::closing, EncodableValue(true), {}},
        TransitionCase{"beginAfterCompleted", {"beginClose", "completeClose"}, "beginClose", State::closeCompleted,
                       EncodableValue(false), {}},
        TransitionCase{"completeBeforeBegin", {}, "completeClose", State::running, kNull, {}},
        TransitionCase{"completeAfterRequest", {"close"}, "completeClose", State::closeRequested, kNull, {}},
        TransitionCase{"completeClosing", {"beginClose"}, "completeClose", State::closeCompleted, kNull, {}},
        TransitionCase{"endSessionFromRunning", {}, "endSession", State::closing, std::nullopt, {"beginClose"}},
        TransitionCase{"endSessionWhileClosing", {"beginClose"}, "endSession", State::closing, std::nullopt,
                       {"beginClose"}},
        TransitionCase{"endSessionAfterCompleted", {"beginClose", "completeClose"}, "endSession",
                       State::closeCompleted, std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty map is not null, so even the unknown name "other" gets invalid-arguments;
// notImplemented comes only once the arguments are null.
TEST_F(ShutdownTest, ArgumentsAreRefusedBeforeTheMethodName) {
  for (const char* method : {"beginClose", "completeClose", "cancelClose", "forceClose", "other"}) {
    MethodReply r = call(method, EncodableMap{});
    ASSERT_EQ(r.kind, MethodReply::Kind::error) << method;
    EXPECT_EQ(r.error.code, "invalid-arguments");
    EXPECT_EQ(r.error.message, "Host shutdown methods take no arguments.");
    EXPECT_TRUE(r.error.details.isNull());
  }
  EXPECT_EQ(controller->state(), State::running);
  EXPECT_TRUE(timers.entries.empty());
  EXPECT_TRUE(terminations.empty());
  EXPECT_EQ(call("other").kind, MethodReply::Kind::notImplemented);
}

TEST_F(ShutdownTest, WatchdogEndsTheProcessFiveSecondsAfterBeginClose) {
  closeWindow();
  call("beginClose");
  ASSERT_EQ(timers.entries.size(), 1u);
  EXPECT_EQ(timers.entries[0].dueMs, 5000u);
  call("cancelClose");  // no effect once closing
  call("completeClose");
  drain();
  EXPECT_EQ(windowDestroyed, 1);
  EXPECT_TRUE(terminations.empty());
  // Not cancelled by completeClose: it covers the tear-down too.
  timers.fireAll();
  // The state is closeCompleted and the generation still matches, so the callback terminates with
  // 1.
  EXPECT_EQ(terminations, std::vector<int>{1});
}

TEST_F(ShutdownTest, TheWindowIsDestroyedOnlyAfterCompleteClose) {
  controller->DestroyIfCompleted();
  call("beginClose");
  controller->DestroyIfCompleted();
  EXPECT_EQ(windowDestroyed, 0);
  call("completeClose");
  drain();
  EXPECT_EQ(windowDestroyed, 1);
}

TEST_F(ShutdownTest, FailedPostOfCloseCompletedEndsTheProcess) {
  postWorks = false;
  call("beginClose");
  // The app gets its success reply before the post is tried, so the failed post shows only as exit
  // code 1.
  EXPECT_EQ(call("completeClose").kind, MethodReply::Kind::success);
  EXPECT_EQ(terminations, std::vector<int>{1});
}

TEST_F(ShutdownTest, ForceCloseRepliesThenEndsTheProcess) {
  EXPECT_EQ(call("forceClose").kind, MethodReply::Kind::success);
  EXPECT_EQ(terminations, std::vector<int>{1});
}

TEST_F(ShutdownTest, ArmingFailureRestoresThePreviousStateAndEndsTheProcess) {
  closeWindow();
  // create returns 0 for the next timer: BeginClose returns 3 and puts back closeRequested, the
  // state closeWindow had set.
  timers.failNext = true;
  MethodReply r = call("beginClose");
  ASSERT_EQ(r.kind, MethodReply::Kind::error);
  EXPECT_EQ(r.error.code, "watchdog-unavailable");
  EXPECT_EQ(r.error.message, "Host shutdown watchdog could not be started.");
  EXPECT_EQ(terminations, std::vector<int>{1});
  EXPECT_EQ(controller->state(), State::closeRequested);

  // The same failure at the end of a session has no caller to answer, so the exit code is its only
  // sign.
  terminations.clear();
  timers.failNext = true;
  controller->OnEndSession();
  EXPECT_EQ(terminations, std::vector<int>{1});
}

TEST_F(ShutdownTest, DueTimeCountsFromTheDeadlineInWholeMilliseconds) {
  bool once = false;
  // The clock moves between the deadline and the arming.
  controller = nullptr;
  HostShutdownController::Platform platform;
  // The first reading is 1000 s and sets the deadline to 1005 s; the second is 1000.0015 s. That
  // leaves 4998.5 ms, which the cast cuts to 4998.
  platform.now = [&] {
    auto t = now;
    if (once) t += std::chrono::nanoseconds(1'500'000);
    once = true;
    return t;
  };
  platform.terminate = [this](int code) { terminations.push_back(code); };
  platform.timers = &timers;
  controller = std::make_unique<HostShutdownController>(std::move(platform));
  EXPECT_EQ(controller->BeginClose(), 0);
  EXPECT_EQ(timers.entries.at(0).dueMs, 4998u);
}

TEST_F(ShutdownTest, WatchdogOfAnEarlierGenerationIsHarmless) {
  call("beginClose");
  // A state made by hand, apart from the controller's: a callback of generation 6 finds generation
  // 7 and does nothing, one of generation 7 terminates.
  auto shared = std::make_shared<HostShutdownController::SharedState>();
  shared->state = State::closing;
  shared->generation = 7;
  shared->terminate = [this](int code) { terminations.push_back(code); };
  HostShutdownController::OnWatchdogTimer({shared, 6});
  EXPECT_TRUE(terminations.empty());
  HostShutdownController::OnWatchdogTimer({shared, 7});
  EXPECT_EQ(terminations, std::vector<int>{1});
}

TEST_F(ShutdownTest, DestroyingTheControllerRemovesItsTimer) {
  call("beginClose");
  controller.reset();
  EXPECT_EQ(timers.live(), 0);
}

TEST(ThreadWatchdogTimers, FiresOnItsThreadAndRemoveCancels) {
  ThreadWatchdogTimers timers;
  std::promise<std::thread::id> fired;
  ASSERT_NE(timers.create(0, [&] { fired.set_value(std::this_thread::get_id()); }), 0u);
  // A promise keeps its value, so it does not matter if the timer fires before the future is
  // taken.
  auto f = fired.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(f.get(), std::this_thread::get_id());

  bool late = false;
  // A minute is far beyond the test's run, so remove comes before the callback; the second remove
  // returns false because the id is already gone.
  auto id = timers.create(60'000, [&] { late = true; });
  EXPECT_TRUE(timers.remove(id));
  EXPECT_FALSE(late);
  EXPECT_FALSE(timers.remove(id));
}

}  // namespace
}  // namespace yosk::host
