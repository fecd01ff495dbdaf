/*
 * Adds events to stream controllers on a manually driven loop and compares what the listeners
 * heard, and in which order. Tests add events and drop owners or subscriptions, usually call
 * runUntilIdle() so that queued microtasks deliver, then check the log. Errors that no listener
 * handled collect in the trap, so an empty trap is part of what some tests prove. Several cases
 * run in both modes, because a synchronous controller delivers inside add() while an asynchronous
 * one leaves a gap in which listeners may change.
 */
#include "core/async/stream.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"

namespace yosk::async {
namespace {

using testing::Recorder;
using testing::UncaughtTrap;
using Events = std::vector<std::string>;

class StreamTest : public ::testing::Test {
 protected:
  // listen() and asynchronous add() use EventLoop::current(), so the loop must exist before a
  // stream is used. As the first member here it also goes last, after the trap and the log.
  ManualEventLoop loop;
  UncaughtTrap trap;
  Recorder log;
};

// One delivery mode with the full log it must give. The two logs differ only in where "added"
// stands.
struct DeliveryCase {
  bool sync;
  Events expected;
};

class BroadcastDelivery : public StreamTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(BroadcastDelivery, SyncDeliversInsideAddAsyncInAMicrotask) {
  auto controller = StreamController<int>::broadcast(GetParam().sync);
  auto s1 = controller.stream().listen([&](int v) { log("one " + std::to_string(v)); });
  auto s2 = controller.stream().listen([&](int v) { log("two " + std::to_string(v)); });
  controller.add(1);
  // Marks the moment add(1) has returned: third in the log when delivery is synchronous, first
  // when it waits for a microtask.
  log("added");
  controller.add(2);
  loop.runUntilIdle();
  EXPECT_EQ(log.events, GetParam().expected);
}

// A listener that reacts to an event by adding another: every listener hears
// the first before the second.
TEST_P(BroadcastDelivery, EventsAddedByAListenerFollowTheCurrentOne) {
  auto controller = StreamController<std::string>::broadcast(GetParam().sync);
  auto a = controller.stream().listen([&](const std::string& v) {
    log("A " + v);
    // In sync mode this nested add() only queues its event, and the outer add() delivers it after
    // B has heard "ended". In async mode the new event gets a later microtask, so the order is the
    // same.
    if (v == "ended") controller.add("loading next");
    if (v == "loading next") controller.add("playing");
  });
  auto b = controller.stream().listen([&](const std::string& v) { log("B " + v); });
  controller.add("ended");
  loop.runUntilIdle();
  EXPECT_EQ(log.events, (Events{"A ended", "B ended", "A loading next", "B loading next", "A playing", "B playing"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, BroadcastDelivery,
                         ::testing::Values(DeliveryCase{true, {"one 1", "two 1", "added", "one 2", "two 2"}},
                                           DeliveryCase{false, {"added", "one 1", "two 1", "one 2", "two 2"}}));

TEST_F(StreamTest, CancellingInsideACallbackStopsDeliveryAtOnce) {
  for (bool sync : {true, false}) {
    log.events.clear();
    auto controller = StreamController<int>::broadcast(sync);
    Subscription second;
    auto first = controller.stream().listen([&](int v) {
      log("first " + std::to_string(v));
      // The event already has its list of targets, with this listener in it. What stops the
      // delivery is the listener's own active flag, checked just before its callback would run.
      second.cancel();  // the other listener, mid-delivery
    });
    second = controller.stream().listen([&](int v) { log("second " + std::to_string(v)); });
    Subscription self;
    self = controller.stream().listen([&](int v) {
      log("self " + std::to_string(v));
      self.cancel();
    });
    controller.add(1);
    // In async mode both events were queued while all three listeners were active, yet 2 reaches
    // only "first", since the other two are cancelled while 1 is delivered.
    controller.add(2);
    loop.runUntilIdle();
    EXPECT_EQ(log.events, (Events{"first 1", "self 1", "first 2"})) << "sync=" << sync;
    EXPECT_FALSE(second.isActive());
  }
}

TEST_F(StreamTest, SubscriptionCancelsOnDestructionAndListenersJoinLate) {
  auto controller = StreamController<std::string>::broadcast();
  {
    auto sub = controller.stream().listen([&](const std::string& v) { log("gone " + v); });
    controller.add("a");  // queued for `sub`, which is gone before delivery
  }
  // Joins while "a" is still queued but does not hear it, because the targets of an event are
  // fixed when it is added.
  auto late = controller.stream().listen([&](const std::string& v) { log("late " + v); });
  controller.add("b");
  loop.runUntilIdle();
  EXPECT_EQ(log.events, (Events{"late b"}));
  EXPECT_TRUE(controller.hasListener());
  late.cancel();
  EXPECT_FALSE(controller.hasListener());
}

TEST_F(StreamTest, DoneAndErrorEvents) {
  auto controller = StreamController<int>::broadcast();
  auto sub = controller.stream().listen([&](int v) { log(std::to_string(v)); },
                                        [&](std::exception_ptr e) { log("error " + UncaughtTrap::message(e)); },
                                        [&] { log("done"); });
  auto noErrorHandler = controller.stream().listen([](int) {});
  controller.add(1);
  controller.addError(StateError("bad frame"));
  controller.add(2);  // errors do not end the stream
  // The stream counts as closed from here on, though its done event is still queued. So add(3)
  // throws before any listener has heard a thing.
  controller.close();
  controller.close();  // idempotent
  EXPECT_THROW(controller.add(3), StateError);
  // A listener that comes after close() gets just the done event, in a microtask of its own. That
  // one was queued last, so "late done" ends the log.
  auto afterDone = controller.stream().listen([](int) {}, {}, [&] { log("late done"); });
  loop.runUntilIdle();
  EXPECT_EQ(log.events, (Events{"1", "error bad frame", "2", "done", "late done"}));
  EXPECT_EQ(trap.errors, (Events{"bad frame"}));  // the listener without an error callback
  EXPECT_FALSE(sub.isActive());
}

TEST_F(StreamTest, SingleSubscriptionBuffersUntilListenedAndRefusesASecondListener) {
  auto controller = StreamController<int>::singleSubscription();
  int cancels = 0;
  controller.setOnCancel([&] { ++cancels; });
  controller.add(1);
  controller.add(2);
  auto sub = controller.stream().listen([&](int v) { log(std::to_string(v)); });
  EXPECT_THROW(controller.stream().listen([](int) {}), StateError);
  // The flush of 1 and 2 is still a pending microtask, so 3 joins the buffer behind them instead
  // of being sent separately.
  controller.add(3);
  loop.runUntilIdle();
  EXPECT_EQ(log.events, (Events{"1", "2", "3"}));
  sub.cancel();
  EXPECT_EQ(cancels, 1);
  // Buffering ends with the first listen, so with the listener gone this event is dropped rather
  // than kept.
  controller.add(4);
  loop.runUntilIdle();
  EXPECT_EQ(log.events.size(), 3u);
}

TEST_F(StreamTest, SyncSingleSubscriptionDeliversBufferedEventsFirst) {
  auto controller = StreamController<int>::singleSubscription(/*sync=*/true);
  controller.add(1);
  auto sub = controller.stream().listen([&](int v) { log(std::to_string(v)); }, {}, [&] { log("done"); });
  // Even a sync controller must not deliver here: 1 is still buffered and would be overtaken. Both
  // 2 and the done event queue behind it until the microtask flushes all three.
  controller.add(2);
  controller.close();
  loop.runUntilIdle();
  EXPECT_EQ(log.events, (Events{"1", "2", "done"}));
}

TEST_F(StreamTest, ListenerMayDropTheControllerDuringSyncDelivery) {
  auto owner = std::make_unique<StreamController<int>>(StreamController<int>::broadcast(/*sync=*/true));
  auto resource = std::make_shared<int>(0);
  owner->setOnListen([resource] {});
  owner->setOnCancel([resource] {});
  auto sub = owner->stream().listen([&](int v) { log(std::to_string(v)); }, {}, [&] {
    log("done");
    // Drops the last controller while the core is still inside add(). The core survives because
    // add() holds a shared pointer to itself until it returns.
    owner.reset();  // the owner goes away once its stream ends
  });
  owner->add(1);
  owner->close();
  loop.runUntilIdle();
  EXPECT_EQ(log.events, (Events{"1", "done"}));
  EXPECT_FALSE(owner);
  // Each hook held a copy of the resource. A count of 1 shows that both hooks are gone, although
  // the subscription is still alive.
  EXPECT_EQ(resource.use_count(), 1);
}

TEST_F(StreamTest, WeakControllerFeedsTheStreamWithoutKeepingIt) {
  std::optional<StreamController<int>> owner = StreamController<int>::broadcast(/*sync=*/true);
  const auto weak = owner->weak();
  // The hook holds its own controller weakly, as a feeding hook must.
  owner->setOnListen([weak] {
    // The listener is registered before the hook runs, so this sync add reaches it inside listen()
    // and "0" comes first.
    if (auto controller = weak.lock()) controller->add(0);
  });
  auto sub = owner->stream().listen([&](int v) { log(std::to_string(v)); });
  weak.lock()->add(1);
  // The subscription does not keep the stream alive, since a listener refers to its core weakly.
  // This was the last strong reference.
  owner.reset();
  EXPECT_FALSE(weak.lock());
  EXPECT_EQ(log.events, (Events{"0", "1"}));
  EXPECT_FALSE(WeakStreamController<int>().lock());
}

TEST_F(StreamTest, FirstOnAStreamThatGoesAwayReleasesItsAwaiter) {
  for (bool sync : {true, false}) {
    auto owner = std::make_unique<StreamController<int>>(StreamController<int>::broadcast(sync));
    auto first = owner->stream().first();
    // The callbacks of first() hold both the promise and their own subscription, a cycle that
    // would keep them alive. The dying core clears the callbacks, which destroys the last promise
    // and completes the future with BrokenPromiseError.
    owner.reset();  // dropped without close
    loop.runUntilIdle();
    ASSERT_TRUE(first.isCompleted()) << "sync " << sync;
    EXPECT_THROW(first.get(), BrokenPromiseError);
  }
  EXPECT_TRUE(trap.errors.empty());
}

TEST_F(StreamTest, BroadcastHooksFollowTheListenerCount) {
  auto controller = StreamController<int>::broadcast();
  int listens = 0, cancels = 0;
  controller.setOnListen([&] { ++listens; });
  controller.setOnCancel([&] { ++cancels; });
  auto a = controller.stream().listen([](int) {});
  auto b = controller.stream().listen([](int) {});
  a.cancel();
  b.cancel();
  // The count goes 0, 1, 2, 1, 0 and now 1 again: two rises from zero, one fall to it. The cancel
  // made when c is destroyed comes after the checks.
  auto c = controller.stream().listen([](int) {});
  EXPECT_EQ(listens, 2);
  EXPECT_EQ(cancels, 1);
}

TEST_F(StreamTest, ValueStreamGivesTheLatestFirstAndNeverAStaleOne) {
  auto values = ValueStreamController<int>::seeded(0);
  // Nobody listens yet, so 5 just replaces the seed as the latest value, and the new listener
  // starts with 5, not 0.
  values.add(5);
  auto sub = values.stream().listen([&](int v) { log("a " + std::to_string(v)); });
  loop.runUntilIdle();
  values.add(6);
  loop.runUntilIdle();
  EXPECT_EQ(log.events, (Events{"a 5", "a 6"}));
  EXPECT_EQ(*values.value(), 6);

  // Sync: a newer value reaching the listener before the replay wins.
  auto sync = ValueStreamController<int>::seeded(1, /*sync=*/true);
  auto s = sync.stream().listen([&](int v) { log("s " + std::to_string(v)); });
  // The replay microtask already holds a copy of 1. This add delivers 2 at once and marks the
  // listener as served, so the replay is skipped.
  sync.add(2);
  loop.runUntilIdle();
  EXPECT_EQ(log.events, (Events{"a 5", "a 6", "s 2"}));

  auto flag = ValueStreamController<bool>::seeded(true);
  auto f = flag.stream().listen([&](bool v) { log(v ? "flag on" : "flag off"); });
  loop.runUntilIdle();
  EXPECT_EQ(log.events.back(), "flag on");
}

TEST_F(StreamTest, MapAndWhereFailuresReachTheListenerAsErrors) {
  auto controller = StreamController<int>::broadcast();
  auto parsed = controller.stream()
                    .where([](int v) {
                      if (v < 0) throw ArgumentError("negative");
                      return true;
                    })
                    .map([](int v) {
                      if (v == 0) throw FormatError("zero");
                      return std::to_string(v);
                    });
  auto sub = parsed.listen([&](const std::string& v) { log(v); },
                           [&](std::exception_ptr e) { log("error " + UncaughtTrap::message(e)); });
  // 1 and 2 pass both steps, 0 passes where() and fails in map(), and -1 fails in where(), whose
  // error event goes through map() without calling its function.
  for (int v : {1, 0, -1, 2}) controller.add(v);
  loop.runUntilIdle();
  EXPECT_EQ(log.events, (Events{"1", "error zero", "error negative", "2"}));
  EXPECT_TRUE(trap.errors.empty());
}

TEST_F(StreamTest, MapWhereAndFirst) {
  auto controller = StreamController<int>::broadcast();
  auto evens = controller.stream().where([](int v) { return v % 2 == 0; }).map([](int v) {
    return "n" + std::to_string(v);
  });
  auto sub = evens.listen([&](const std::string& v) { log(v); });
  // A second listener on the derived stream shares the one upstream subscription, as the listen
  // hook runs only for the first.
  auto firstEven = evens.first();
  EXPECT_TRUE(controller.hasListener());
  // Of 1 to 4 only 2 and 4 pass. At "n2" the future completes and first() cancels its own
  // listener, so "n4" reaches sub alone.
  for (int i = 1; i <= 4; ++i) controller.add(i);
  loop.runUntilIdle();
  EXPECT_EQ(log.events, (Events{"n2", "n4"}));
  EXPECT_EQ(firstEven.get(), "n2");
  // Now the last listener leaves, and the cancel travels up through map() and where() to the
  // controller.
  sub.cancel();
  EXPECT_FALSE(controller.hasListener());

  auto empty = StreamController<int>::broadcast();
  auto none = empty.stream().first();
  // Ending without any event makes first() fail with a StateError, unlike a stream dropped without
  // close().
  empty.close();
  loop.runUntilIdle();
  EXPECT_THROW(none.get(), StateError);
}

}  // namespace
}  // namespace yosk::async
