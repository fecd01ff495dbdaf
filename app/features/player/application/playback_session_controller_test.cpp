/*
 * Drives the controller against a fake transport and a manually advanced loop, so a test decides
 * when the service answers and how much time passes. The usual path is to start an operation, run
 * the loop until its request reaches the transport, answer that request, and settle the future.
 * The helpers answer the most recent call, so the loop has to run before they are used. Log lines
 * are captured by a recording sink and compared as summaries.
 */
#include "features/player/application/playback_session_controller.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/network/http/transport_errors.h"
#include "core/utils/errors.h"
#include "gen/testing/fake_transport.h"

namespace yosk::player {
namespace {

using logging::testing::RecordingLogSink;
using rpc::testing::FakeTransport;

class PlaybackSessionControllerTest : public ::testing::Test {
 protected:
  // The sink and transport have default initializers, so they exist before this body passes them
  // on.
  PlaybackSessionControllerTest() {
    appLogger = std::make_shared<logging::AppLogger>(logging::singleDeviceProcessProvenance(),
                                                     std::vector<std::shared_ptr<logging::LogSink>>{sink});
    controller = std::make_shared<PlaybackSessionController>(music::v1::PlaybackServiceClient(transport),
                                                             appLogger->scoped(logging::singleDeviceProcessProvenance()));
  }

  std::string lastMethod() const { return std::string(transport->last().method->name); }

  void answerAcquire(const std::string& sessionId) {
    music::v1::AcquirePlaybackSlotResponse response;
    response.set_session_id(sessionId);
    transport->last().reply(response.SerializeAsString());
    loop.runUntilIdle();
  }
  void answerRelease() {
    transport->last().reply(music::v1::ReleasePlaybackSlotResponse().SerializeAsString());
    loop.runUntilIdle();
  }

  // Holds a slot "s-<channel>" for the channel.
  void hold(const std::string& channelId) {
    // ensureSlot has to reach the transport before answerAcquire can reply. This works only when
    // c1, or whichever channel is passed, is not already held, since a held slot sends no request.
    auto admission = controller->ensureSlot(channelId);
    loop.runUntilIdle();
    answerAcquire("s-" + channelId);
    ASSERT_TRUE(std::holds_alternative<PlaybackSlotAcquired>(async::testing::settle(loop, admission)));
    // Drops what was logged while acquiring, so a test compares the log lines of its own steps.
    sink->records.clear();
  }

  // Declared first and so destroyed last, after the controller and the transport.
  async::ManualEventLoop loop;
  std::shared_ptr<RecordingLogSink> sink = std::make_shared<RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> appLogger;
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<PlaybackSessionController> controller;
};

TEST_F(PlaybackSessionControllerTest, AcquiresOnceAndAnswersTheHeldSlotForTheSameChannel) {
  auto first = controller->ensureSlot("c1");
  auto second = controller->ensureSlot("c1");  // queued behind the first on the lock
  loop.runUntilIdle();
  // One call although two were queued: the second is still waiting for the lock.
  ASSERT_EQ(transport->calls().size(), 1u);
  EXPECT_EQ(lastMethod(), "AcquirePlaybackSlot");
  music::v1::AcquirePlaybackSlotRequest request;
  ASSERT_TRUE(request.ParseFromString(transport->last().request));
  EXPECT_EQ(request.channel_id(), "c1");
  answerAcquire("s1");
  const PlaybackSlotAdmission expected = PlaybackSlotAcquired{"s1", "c1"};
  EXPECT_EQ(async::testing::settle(loop, first), expected);
  EXPECT_EQ(async::testing::settle(loop, second), expected);
  // Still one call after both settled, so the second was answered from the held slot.
  EXPECT_EQ(transport->calls().size(), 1u);
  EXPECT_EQ(controller->currentSessionId(), "s1");
}

TEST_F(PlaybackSessionControllerTest, AcquireFailuresAreTransientWhenRetryableAndDenialsOtherwise) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool transient;
  };
  // The split follows isRetryableTransportError: an unavailable service or a time-out may pass,
  // while a refusal or a full quota is the service's own decision.
  const std::vector<Case> cases = {
      {"unavailable", std::make_exception_ptr(ConnectError(ConnectCode::unavailable, "down")), true},
      {"time-out", std::make_exception_ptr(TimeoutError()), true},
      {"permission denied", std::make_exception_ptr(ConnectError(ConnectCode::permissionDenied, "no")), false},
      {"resource exhausted", std::make_exception_ptr(ConnectError(ConnectCode::resourceExhausted, "full")), false},
  };
  // The controller is shared by the rounds. A failed acquire holds nothing, so the next round
  // sends a new request and last() is that request.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto admission = controller->ensureSlot("c1");
    loop.runUntilIdle();
    transport->last().unaryAnswer.completeError(c.error);
    auto result = async::testing::settle(loop, admission);
    EXPECT_EQ(std::holds_alternative<PlaybackSlotTransientFailure>(result), c.transient);
    EXPECT_EQ(std::holds_alternative<PlaybackSlotAuthoritativeDenied>(result), !c.transient);
    EXPECT_EQ(controller->currentSessionId(), std::nullopt);
  }
}

TEST_F(PlaybackSessionControllerTest, AnAcquisitionLeftUnansweredIsTransientAtItsDeadlineAndFreesTheLock) {
  using namespace std::chrono_literals;
  auto first = controller->ensureSlot("c1");
  auto queued = controller->ensureSlot("c1");
  loop.runUntilIdle();
  ASSERT_EQ(transport->calls().size(), 1u);
  EXPECT_EQ(transport->last().options.timeout, std::chrono::milliseconds(3000));
  // Stops 100 ms short of the 3000 ms deadline to show that the acquire is still pending; the next
  // advance reaches it exactly.
  loop.advance(2900ms);
  EXPECT_FALSE(first.isCompleted());
  loop.advance(100ms);
  ASSERT_TRUE(first.isCompleted());
  EXPECT_TRUE(std::holds_alternative<PlaybackSlotTransientFailure>(first.get()));
  // The next one asks again, and an answer that comes too late holds nothing.
  loop.runUntilIdle();
  ASSERT_EQ(transport->calls().size(), 2u);
  // Replies to the first request, whose future has already timed out, while the second is in
  // flight. The session id must stay empty, or the late answer would have been taken as the held
  // slot.
  transport->calls().front()->reply([] {
    music::v1::AcquirePlaybackSlotResponse late;
    late.set_session_id("late");
    return late.SerializeAsString();
  }());
  loop.runUntilIdle();
  EXPECT_EQ(controller->currentSessionId(), std::nullopt);
  answerAcquire("s2");
  EXPECT_EQ(async::testing::settle(loop, queued), (PlaybackSlotAdmission{PlaybackSlotAcquired{"s2", "c1"}}));
}

// The release must come first and carry the old session id, s-c1. Its refusal is not retryable,
// yet ensureSlot logs it and still acquires c2.
TEST_F(PlaybackSessionControllerTest, AnotherChannelReleasesTheHeldSlotFirstAndGoesOnWhenThatFails) {
  hold("c1");
  auto admission = controller->ensureSlot("c2");
  loop.runUntilIdle();
  EXPECT_EQ(lastMethod(), "ReleasePlaybackSlot");
  music::v1::ReleasePlaybackSlotRequest release;
  ASSERT_TRUE(release.ParseFromString(transport->last().request));
  EXPECT_EQ(release.session_id(), "s-c1");
  transport->last().fail(ConnectError(ConnectCode::permissionDenied, "gone"));
  loop.runUntilIdle();
  EXPECT_EQ(lastMethod(), "AcquirePlaybackSlot");
  answerAcquire("s2");
  EXPECT_EQ(async::testing::settle(loop, admission), PlaybackSlotAdmission(PlaybackSlotAcquired{"s2", "c2"}));
  EXPECT_EQ(sink->summaries(), (std::vector<std::string>{"W player.session playback slot release failed for c1"}));
}

TEST_F(PlaybackSessionControllerTest, AnEmptyChannelReleasesTheSlotAndIsChannelLess) {
  // Nothing is held yet, so the answer comes without a request; the second half repeats the call
  // with a slot to release.
  auto none = controller->ensureSlot("");
  EXPECT_EQ(async::testing::settle(loop, none), PlaybackSlotAdmission(PlaybackSlotChannelLess{}));
  EXPECT_TRUE(transport->calls().empty());
  hold("c1");
  auto released = controller->ensureSlot("");
  loop.runUntilIdle();
  EXPECT_EQ(lastMethod(), "ReleasePlaybackSlot");
  answerRelease();
  EXPECT_EQ(async::testing::settle(loop, released), PlaybackSlotAdmission(PlaybackSlotChannelLess{}));
  EXPECT_EQ(controller->currentSessionId(), std::nullopt);
}

TEST_F(PlaybackSessionControllerTest, EndForgetsTheSlotAndPassesOnOnlyFailuresThatAreNotTransportTrouble) {
  struct Case {
    const char* name;
    std::exception_ptr error;  // none: the service answers
    bool raises;
    std::vector<std::string> logs;
  };
  // Offline and unavailable are retryable, so end() logs them and completes. The refusal is passed
  // to the caller and leaves no log line, so it is not reported twice.
  const std::vector<Case> cases = {
      {"released", nullptr, false, {}},
      // Offline at shutdown: the slot lapses at the service; shutting down stays clean.
      {"offline", std::make_exception_ptr(network::SocketError("connection refused")), false,
       {"W player.session playback slot release failed for c1"}},
      {"unavailable", std::make_exception_ptr(ConnectError(ConnectCode::unavailable, "down")), false,
       {"W player.session playback slot release failed for c1"}},
      {"refused by the service", std::make_exception_ptr(ConnectError(ConnectCode::permissionDenied, "no")), true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hold("c1");
    auto ending = controller->end();
    loop.runUntilIdle();
    ASSERT_EQ(lastMethod(), "ReleasePlaybackSlot");
    if (c.error) {
      transport->last().unaryAnswer.completeError(c.error);
    } else {
      answerRelease();
    }
    if (c.raises) {
      // settleError takes the exception out of the future; in the other rounds end() must complete
      // normally.
      EXPECT_NE(async::testing::settleError(loop, ending), nullptr);
    } else {
      async::testing::settle(loop, ending);
    }
    // Holds in all four rounds, since the slot is forgotten before the service answers.
    EXPECT_EQ(controller->currentSessionId(), std::nullopt);
    EXPECT_EQ(sink->takeSummaries(), c.logs);
    // Forgotten: the next acquire for the same channel asks the service again.
    const auto calls = transport->calls().size();
    auto again = controller->ensureSlot("c1");
    loop.runUntilIdle();
    EXPECT_EQ(transport->calls().size(), calls + 1);
    answerAcquire("s-again");
    async::testing::settle(loop, again);
    // Gives up the slot acquired just above. If it stayed held, hold("c1") in the next round would
    // send no request and answerAcquire would reply to an old call.
    auto cleanUp = controller->end();
    loop.runUntilIdle();
    answerRelease();
    async::testing::settle(loop, cleanUp);
  }
}

// Shutting down before anything was acquired must not contact the service.
TEST_F(PlaybackSessionControllerTest, EndWithoutASlotCompletesAtOnce) {
  auto ending = controller->end();
  async::testing::settle(loop, ending);
  EXPECT_TRUE(transport->calls().empty());
}

}  // namespace
}  // namespace yosk::player
