/*
 * Exercises the slot with three participants, two of which share an owner and differ only in role.
 * Steps run in order on one slot, so each expectation builds on the state left by the earlier
 * ones. The recency test drives the event loop by hand to show that callbacks wait for one
 * another, while holding, demand and listeners are checked right after each call. Warnings are
 * read back from a sink on the installed logger.
 */
#include "features/player/data/prefetch/prefetch_runway_slot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/app_logger.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/utils/errors.h"

namespace yosk::player::prefetch {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kA = PrefetchRunwaySlot::runwayParticipant("dev-a");
const std::string kB = PrefetchRunwaySlot::runwayParticipant("dev-b");
// Same owner as kA but another role, so the slot treats the two as separate participants that
// compete with each other.
const std::string kS = PrefetchRunwaySlot::scheduleParticipant("dev-a");

class PrefetchRunwaySlotTest : public ::testing::Test {
 protected:
  // The slot logs through the installed logger, so one has to be in place before a test acts. The
  // sink has a default member initialiser and already exists here.
  PrefetchRunwaySlotTest() {
    logger_ = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("test"));
    logger_->addSink(sink);
    logging::AppLogger::install(logger_);
  }
  // The installation is global and would otherwise carry this sink into the next test.
  ~PrefetchRunwaySlotTest() override { logging::AppLogger::uninstall(); }

  async::ManualEventLoop loop;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  PrefetchRunwaySlot slot;

 private:
  std::shared_ptr<logging::AppLogger> logger_;
};

TEST_F(PrefetchRunwaySlotTest, ParticipantKeysNameTheirRoleAndOwner) {
  EXPECT_EQ(kA, "runway:dev-a");
  EXPECT_EQ(kS, "schedule:dev-a");
}

// Each step acts on the slot and says who holds it after, and which listener
// calls it caused.
TEST_F(PrefetchRunwaySlotTest, HoldingReleasingAndWithdrawing) {
  std::vector<std::string> heard;
  auto removeRelease = slot.addReleaseListener([&] { heard.push_back("released"); });
  auto removeDemand = slot.addDemandListener([&] { heard.push_back("demand"); });
  struct Step {
    const char* what;
    std::function<bool()> act;
    bool result;
    std::string holder;
    std::vector<std::string> heard;
  };
  // The comma expressions give calls without a result a true to compare, so for those steps the
  // holder and the heard calls are the real checks.
  const Step steps[] = {
      {"a takes the free slot", [&] { return slot.tryAcquire(kA); }, true, kA, {}},
      {"a takes it again", [&] { return slot.tryAcquire(kA); }, true, kA, {}},
      {"b cannot take it", [&] { return slot.tryAcquire(kB); }, false, kA, {}},
      {"b releasing changes nothing", [&] { return (slot.release(kB), true); }, true, kA, {}},
      {"b announces demand", [&] { return (slot.setDemand(kB, true), true); }, true, kA, {"demand"}},
      {"the same demand again is no change", [&] { return (slot.setDemand(kB, true), true); }, true, kA, {}},
      {"a releases", [&] { return (slot.release(kA), true); }, true, "", {"released"}},
      {"a release of a free slot is silent", [&] { return (slot.release(kA), true); }, true, "", {}},
      {"b takes it", [&] { return slot.tryAcquire(kB); }, true, kB, {}},
      {"b withdraws: demand and slot go", [&] { return (slot.withdraw(kB), true); }, true, "", {"demand", "released"}},
      {"withdrawing again is silent", [&] { return (slot.withdraw(kB), true); }, true, "", {}},
      {"a clears a demand it never set", [&] { return (slot.setDemand(kA, false), true); }, true, "", {}},
  };
  for (const auto& step : steps) {
    heard.clear();
    EXPECT_EQ(step.act(), step.result) << step.what;
    EXPECT_EQ(slot.holder().value_or(""), step.holder) << step.what;
    EXPECT_EQ(heard, step.heard) << step.what;
  }
  removeRelease();
  removeDemand();
  heard.clear();
  // Setting a new demand and releasing a held slot would each have called a listener before the
  // removal.
  slot.tryAcquire(kA);
  slot.setDemand(kA, true);
  slot.release(kA);
  EXPECT_THAT(heard, IsEmpty());
}

TEST_F(PrefetchRunwaySlotTest, OthersDemandAndCommitmentsLeaveTheAskerOut) {
  slot.setDemand(kA, true);
  slot.setCommittedBytes(kA, 100);
  slot.setCommittedBytes(kB, 20);
  slot.setCommittedBytes(kS, 3);
  struct Case {
    std::string asker;
    bool demand;
    std::int64_t bytes;
  };
  // Only kA wants the slot. Of the 123 bytes in all, kA sees 20 + 3, kB sees 100 + 3 and kS sees
  // 100 + 20.
  for (const auto& c : {Case{kA, false, 23}, Case{kB, true, 103}, Case{kS, true, 120}}) {
    EXPECT_EQ(slot.hasDemandFromOthers(c.asker), c.demand) << c.asker;
    EXPECT_EQ(slot.otherCommittedBytes(c.asker), c.bytes) << c.asker;
  }
  // Zero bytes drop the entry of kB, and withdrawing drops the demand and bytes of kA, which
  // leaves kB only the 3 bytes of kS.
  slot.setCommittedBytes(kB, 0);
  slot.withdraw(kA);
  EXPECT_FALSE(slot.hasDemandFromOthers(kB));
  EXPECT_EQ(slot.otherCommittedBytes(kB), 3);
}

TEST_F(PrefetchRunwaySlotTest, RecencyOfOthersRunsOneAfterAnotherAndSurvivesFailures) {
  std::vector<std::string> calls;
  // The first callback returns a future that the test completes by hand, which is what holds the
  // second one back.
  std::vector<async::Promise<void>> held(1);
  slot.setRecencyCallback(kA, [&](const cache::CacheInstallationView& view) {
    calls.push_back("a " + std::to_string(view.totalBytes));
    return held[0].future();
  });
  // Not a coroutine: it throws before there is any future to carry the error, and the refresh has
  // to survive that too.
  slot.setRecencyCallback(kB, [&](const cache::CacheInstallationView&) -> async::Future<void> {
    calls.push_back("b");
    throw StateError("b broke");
  });
  // The asker's own callback, set to show that it is left out of its own refresh.
  slot.setRecencyCallback(kS, [&](const cache::CacheInstallationView&) {
    calls.push_back("s");
    return async::Future<void>::value();
  });
  auto refreshing = slot.refreshRecencyOfOthers(kS, {.totalBytes = 7, .maxBytes = 10, .protectedBytes = 0});
  loop.runUntilIdle();
  // b waits for a to finish.
  EXPECT_THAT(calls, ElementsAre("a 7"));
  held[0].complete();
  async::testing::settle(loop, refreshing);
  EXPECT_THAT(calls, ElementsAre("a 7", "b"));
  EXPECT_THAT(sink->summaries(), ElementsAre("W player.prefetch recency refresh failed for runway:dev-b"));

  calls.clear();
  slot.withdraw(kA);
  slot.setRecencyCallback(kB, {});
  async::testing::settle(loop, slot.refreshRecencyOfOthers(kB, {}));
  EXPECT_THAT(calls, ElementsAre("s"));
}

TEST_F(PrefetchRunwaySlotTest, ListenersAreGuardedAndMayChangeTheListenersWhileCalled) {
  std::vector<std::string> heard;
  std::function<void()> removeSecond;
  // Listeners run in the order they were added, so the first can remove the second before its
  // turn. It captures removeSecond by reference, which is assigned further down but before any
  // release.
  auto removeFirst = slot.addReleaseListener([&] {
    heard.push_back("first");
    // The second, removed here, is not called for this release.
    removeSecond();
    throw StateError("first broke");
  });
  removeSecond = slot.addReleaseListener([&] { heard.push_back("second"); });
  auto removeThird = slot.addReleaseListener([&] {
    heard.push_back("third takes it");
    // Works because the slot is already free when the listeners run; the holder check below sees
    // the result.
    slot.tryAcquire(kB);
  });
  slot.tryAcquire(kA);
  slot.release(kA);
  EXPECT_THAT(heard, ElementsAre("first", "third takes it"));
  EXPECT_EQ(slot.holder(), kB);
  EXPECT_THAT(sink->summaries(), ElementsAre("W player.prefetch release listener failed"));
  removeFirst();
  removeThird();
}

}  // namespace
}  // namespace yosk::player::prefetch
