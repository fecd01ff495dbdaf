/*
 * Drives the registry through numbered projections and compares what the consumers recorded, and
 * in two tests also the warnings in a recording log sink. The fixture builds a fresh registry for
 * each test; the consumers write into local vectors, which are declared before the subscriptions
 * and so outlive them.
 */
#include "features/player/domain/queue_projection.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/logging/testing/recording_log_sink.h"
#include "features/player/domain/testing/player_tracks.h"

namespace yosk::player {
namespace {

using logging::testing::RecordingLogSink;

class QueueProjectionRegistryTest : public ::testing::Test {
 protected:
  QueueProjectionRegistryTest() {
    auto logger = std::make_shared<logging::AppLogger>(logging::singleDeviceProcessProvenance(),
                                                       std::vector<std::shared_ptr<logging::LogSink>>{sink});
    registry = std::make_shared<QueueProjectionConsumerRegistry>(logger->scoped(logging::singleDeviceProcessProvenance()));
    logger_ = logger;
  }

  // The queue holds just the current track and successors stay empty, as the registry looks at the
  // generation only.
  static EffectiveQueueProjection projection(std::int64_t generation, std::string current = "t1") {
    EffectiveQueueProjection p;
    p.generation = generation;
    p.currentTrackId = current;
    p.queue = {testing::trackWithId(current)};
    return p;
  }

  // Declared first, so it is destroyed after the registry and the logger.
  async::ManualEventLoop loop;
  // Initialised here, before the constructor body runs, because the logger built there takes it.
  std::shared_ptr<RecordingLogSink> sink = std::make_shared<RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger_;
  std::shared_ptr<QueueProjectionConsumerRegistry> registry;
};

TEST_F(QueueProjectionRegistryTest, LateSubscriberGetsTheLatestInsideTheCallThenEveryPublicationInOrder) {
  std::vector<std::int64_t> early;
  std::vector<std::int64_t> late;
  // Nothing has been published yet, so this subscribe call delivers nothing.
  auto a = registry->subscribe([&](const EffectiveQueueProjection& p) { early.push_back(p.generation); });
  registry->publish(projection(1));
  registry->publish(projection(2));
  auto b = registry->subscribe([&](const EffectiveQueueProjection& p) { late.push_back(p.generation); });
  EXPECT_EQ(late, (std::vector<std::int64_t>{2}));
  // Generations may jump, here from 2 to 5; they need only rise.
  registry->publish(projection(5));
  EXPECT_EQ(early, (std::vector<std::int64_t>{1, 2, 5}));
  EXPECT_EQ(late, (std::vector<std::int64_t>{2, 5}));
  ASSERT_TRUE(registry->newest());
  EXPECT_EQ(registry->newest()->generation, 5);
}

TEST_F(QueueProjectionRegistryTest, NonMonotonicGenerationsAreDroppedBeforeDelivery) {
  std::vector<std::int64_t> seen;
  auto s = registry->subscribe([&](const EffectiveQueueProjection& p) { seen.push_back(p.generation); });
  registry->publish(projection(3));
  // An equal number is dropped as well as a lower one: after the first 3, the second 3 and the 2
  // leave one warning each.
  registry->publish(projection(3));
  registry->publish(projection(2));
  EXPECT_EQ(seen, (std::vector<std::int64_t>{3}));
  EXPECT_EQ(sink->summaries(), (std::vector<std::string>{
                                   "W player.queueProjection dropped non-monotonic queue projection generation 3 (latest 3)",
                                   "W player.queueProjection dropped non-monotonic queue projection generation 2 (latest 3)",
                               }));
}

TEST_F(QueueProjectionRegistryTest, AFailingConsumerIsLoggedAndDeliveryGoesOn) {
  std::vector<std::string> seen;
  auto throwing = registry->subscribe([&](const EffectiveQueueProjection&) -> void {
    seen.push_back("throwing");
    throw std::runtime_error("boom");
  });
  // Named as Consumer, since a bare lambda returning a future would fit both subscribe overloads
  // and the call would be ambiguous.
  auto failing = registry->subscribe(QueueProjectionConsumerRegistry::Consumer([&](const EffectiveQueueProjection&) {
    seen.push_back("failing");
    return async::Future<void>::error(std::make_exception_ptr(std::runtime_error("later")));
  }));
  auto fine = registry->subscribe([&](const EffectiveQueueProjection&) { seen.push_back("fine"); });
  registry->publish(projection(7));
  // Runs any queued completions before the log is read, since the second failure is reported
  // through its future.
  loop.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"throwing", "failing", "fine"}));
  EXPECT_EQ(sink->summaries(), (std::vector<std::string>{
                                   "W player.queueProjection queue projection consumer failed for generation 7",
                                   "W player.queueProjection queue projection consumer failed for generation 7",
                               }));
}

TEST_F(QueueProjectionRegistryTest, CancelledSubscriptionsHearNothingEvenWhenCancelledDuringDelivery) {
  std::vector<std::string> seen;
  // Declared before first, whose lambda refers to it, and filled only afterwards.
  QueueProjectionSubscription second;
  auto first = registry->subscribe([&](const EffectiveQueueProjection& p) {
    seen.push_back("first " + std::to_string(p.generation));
    // At this moment second is still in the list being walked; the check made before each entry's
    // turn keeps it from hearing generation 1.
    second.cancel();
  });
  second = registry->subscribe([&](const EffectiveQueueProjection& p) { seen.push_back("second " + std::to_string(p.generation)); });
  registry->publish(projection(1));
  first.cancel();
  first.cancel();
  registry->publish(projection(2));
  EXPECT_EQ(seen, (std::vector<std::string>{"first 1"}));
  // The registry is still alive here, so it is the cleared id that makes this false.
  EXPECT_FALSE(first.isActive());
}

}  // namespace
}  // namespace yosk::player
