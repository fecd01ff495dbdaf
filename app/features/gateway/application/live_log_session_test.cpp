/*
 * Runs live log sessions and publishers on a manual event loop, so that flush delays, publish time
 * limits and session durations pass only when a test advances the loop. Rig joins a session to a
 * real gateway client and the process logger: records written there come back as requests on a
 * fake transport, which the test parses, then answers or fails to decide what is sent next.
 * PublisherRig drives one publisher directly and holds its answers as promises. Table-driven cases
 * that need a rig build a fresh one per case, and its destructor settles open calls before the
 * next case uses the same loop.
 */
#include "features/gateway/application/live_log_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/utils/errors.h"
#include "features/gateway/application/gateway_client.h"
#include "gen/testing/fake_transport.h"
#include "gen/timestamps.h"

namespace yosk::gateway {
namespace {

namespace v1 = music::v1;
using namespace std::chrono_literals;
using logging::LogProvenance;
using rpc::testing::FakeTransport;
using Strings = std::vector<std::string>;

// Same host, different device: the pair shows that records are told apart by the device and not
// just by the host.
const LogProvenance kPlayer = LogProvenance::device("host-1", "dev-1");
const LogProvenance kOtherPlayer = LogProvenance::device("host-1", "dev-2");
const LogProvenance kHost = LogProvenance::host("host-1");

// Both texts are in the form takeSessionLog() builds: level label, tag, message. The refusal has
// one wording, so a request with a zero or negative duration is expected to log it as well.
const std::string kRefused = "I gateway.livelog live log request ignored: diagnostic consent not granted";
const std::string kStopped = "I gateway.livelog live log session stopped";

// One player's session over a real gateway client on a scripted transport,
// with the process logger it hooks into.
struct Rig {
  explicit Rig(async::ManualEventLoop& loop) : loop(loop) {}
  // The stop has to come first. With the publisher still open, answering a call would let its
  // flush go on and send the next waiting batch, which would leave a new call open. The default
  // response used here carries live = false, which no longer matters once the session is stopped.
  ~Rig() {
    // Nothing may be left waiting on the transport when the rig goes.
    session->stop();
    for (const auto& call : transport->calls()) {
      if (!call->unaryAnswer.isCompleted()) call->reply(v1::PublishLogsResponse().SerializeAsString());
    }
    loop.runUntilIdle();
  }

  // The logger belongs to the host, so a record gets its player from the scoped logger made here.
  // The default tag is an ordinary one; passing kLiveLogTag imitates the session's own messages.
  void write(const LogProvenance& provenance, const std::string& message, const std::string& tag = "player.test") {
    logger->scoped(provenance).info(tag, message);
  }
  // Messages are numbered from 0, so 120 of them end at 119. The tests read from the numbers which
  // records were trimmed.
  void writeMany(int count, const std::string& prefix) {
    for (int i = 0; i < count; ++i) write(kPlayer, prefix + " " + std::to_string(i));
  }

  std::size_t callCount() const { return transport->calls().size(); }
  v1::PublishLogsRequest batch(std::size_t index) const {
    v1::PublishLogsRequest request;
    EXPECT_TRUE(request.ParseFromString(transport->calls().at(index)->request));
    return request;
  }
  Strings messages(std::size_t index) const {
    Strings out;
    // The request is kept in a local because lines() refers into it; looping over
    // batch(index).lines() directly could leave the loop reading a destroyed temporary.
    const auto request = batch(index);
    for (const auto& line : request.lines()) out.push_back(line.message());
    return out;
  }
  // Every message the service has received so far.
  Strings allMessages() const {
    Strings out;
    for (std::size_t i = 0; i < callCount(); ++i) {
      for (auto& m : messages(i)) out.push_back(m);
    }
    return out;
  }
  // Runs the loop after replying, so the flush that waited for this answer has already continued
  // when the call returns. If records were waiting, the next batch is then in calls() without any
  // time having passed.
  void answer(std::size_t index, bool live) {
    v1::PublishLogsResponse response;
    response.set_live(live);
    transport->calls().at(index)->reply(response.SerializeAsString());
    loop.runUntilIdle();
  }
  // Answers with a service error instead of a response, and lets the publisher deal with it before
  // returning.
  void fail(std::size_t index) {
    transport->calls().at(index)->fail(ConnectError(ConnectCode::unavailable, "down"));
    loop.runUntilIdle();
  }
  // The session's own messages since the last take.
  Strings takeSessionLog() {
    // Keeps only messages under the live log tag that begin with "live log ", so failure reports
    // and the test's own records stay out of the comparison. Each kept message must carry this
    // player's provenance.
    Strings out;
    for (const auto& r : sink->records) {
      if (r.tag == kLiveLogTag && r.message.rfind("live log ", 0) == 0) {
        EXPECT_EQ(r.provenance, kPlayer) << r.message;
        out.push_back(std::string(logging::logLevelLabel(r.level)) + " " + r.tag + " " + r.message);
      }
    }
    // Clears the whole sink, ordinary records included. The logger's own store of recent records
    // is separate, so a later start still replays what was written before the take.
    sink->records.clear();
    return out;
  }

  async::ManualEventLoop& loop;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  // Record times come from the loop's wall clock, cut down to whole microseconds, so they follow
  // the manual loop and not the real time.
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(
      kHost, std::vector<std::shared_ptr<logging::LogSink>>{sink},
      [l = &loop] { return std::chrono::floor<std::chrono::microseconds>(l->wallNow()); });
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  // The client logs through the same process logger and under the same player as the session. Its
  // failure messages therefore pass the publisher too, which is how a feedback loop could arise.
  GatewayClient client{transport, logger->scoped(kPlayer), "instance-1"};
  // The session reads consent, permitted and loggerInstalled through callbacks at the time it
  // needs them, so a change made in mid-session counts from the next check on.
  bool consent = true;
  std::set<std::string> permitted;
  bool loggerInstalled = true;
  // Declared last because its callbacks use the members above; members are destroyed in reverse
  // order, so the rig lets go of the session before them.
  std::shared_ptr<LiveLogSession> session = std::make_shared<LiveLogSession>(
      kPlayer, std::nullopt,
      [this](const std::vector<v1::LogLine>& lines, std::int32_t dropped) { return client.publishLogs(lines, dropped); },
      [this] { return consent; }, [this](const std::string& id) { return permitted.count(id) > 0; },
      [this] { return loggerInstalled ? logger : nullptr; });
};

class LiveLogSessionTest : public ::testing::Test {
 protected:
  // Lives in the fixture, so it outlasts the rigs made in a test body, whose destructors still run
  // it.
  async::ManualEventLoop loop;
};

TEST_F(LiveLogSessionTest, AHostProvenanceIsRefusedByBothClasses) {
  struct Case {
    std::string name;
    std::function<void()> construct;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"session",
       [] {
         // An empty publish function is enough here, since the provenance is refused during
         // construction and nothing is ever sent.
         LiveLogSession(kHost, std::nullopt, {}, [] { return true; }, [](const std::string&) { return true; },
                        [] { return nullptr; });
       },
       "Live log sessions require Device provenance"},
      {"publisher",
       [] { LiveLogPublisher(kHost, std::nullopt, {}, [] { return true; }, [] {}); },
       "Live logging requires Device provenance"},
  };
  for (const auto& c : cases) {
    try {
      c.construct();
      ADD_FAILURE() << c.name << " accepted a host provenance";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name(), "provenance") << c.name;
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
  }
}

// Refusals differ in what they log: missing consent, a missing permit or a duration that is not
// positive gives one message, while an empty session id or a missing logger gives none.
TEST_F(LiveLogSessionTest, ARequestThatMayNotRunIsLoggedOnceAndSendsNothing) {
  struct Case {
    std::string name;
    bool consent;
    bool withLogger;
    std::function<void(LiveLogSession&)> request;
    Strings logged;
  };
  const std::vector<Case> cases = {
      {"standing without consent", false, true, [](LiveLogSession& s) { s.apply(60); }, {kRefused}},
      {"no duration", true, true, [](LiveLogSession& s) { s.start(0ms); }, {kRefused}},
      {"negative duration", true, true, [](LiveLogSession& s) { s.start(-1s); }, {kRefused}},
      {"temporary without a permit", true, true, [](LiveLogSession& s) { s.startTemporary(60s, "s-1"); }, {kRefused}},
      {"temporary without a session id", true, true, [](LiveLogSession& s) { s.startTemporary(60s, ""); }, {}},
      {"logging not installed", true, false, [](LiveLogSession& s) { s.apply(60); }, {}},
  };
  for (const auto& c : cases) {
    Rig rig(loop);
    rig.consent = c.consent;
    rig.loggerInstalled = c.withLogger;
    // Gives the logger something to replay, so a session that started by mistake would show up as
    // a call. The take that follows removes the record from the sink only.
    rig.write(kPlayer, "earlier");
    rig.takeSessionLog();
    c.request(*rig.session);
    // Five seconds is far beyond the 300 ms flush delay, so a wrongly queued record would have
    // been sent by now.
    loop.advance(5s);
    EXPECT_EQ(rig.takeSessionLog(), c.logged) << c.name;
    EXPECT_EQ(rig.callCount(), 0u) << c.name;
    EXPECT_FALSE(rig.session->isRunning()) << c.name;
  }
}

TEST_F(LiveLogSessionTest, AStandingSessionReplaysThisPlayersRecordsThenSendsNewOnesUntilItsTimeRunsOut) {
  Rig rig(loop);
  rig.write(kPlayer, "boot 1");
  rig.write(kOtherPlayer, "other player 1");
  rig.write(kHost, "host 1");
  rig.write(kPlayer, "own message", kLiveLogTag);
  // Has both an error and a stack trace: the error text must reach the service as " | error: disk
  // full", while "frame 1" must not.
  rig.logger->scoped(kPlayer).warn("player.test", "boot 2", logging::LoggedError("disk full"), "frame 1");
  rig.takeSessionLog();

  rig.session->apply(60);
  EXPECT_EQ(rig.takeSessionLog(), (Strings{"I gateway.livelog live log session started for 60s"}));
  EXPECT_TRUE(rig.session->usesStandingTelemetry());

  // The replay waits out the flush delay like any record.
  loop.advance(299ms);
  EXPECT_EQ(rig.callCount(), 0u);
  loop.advance(1ms);
  ASSERT_EQ(rig.callCount(), 1u);
  EXPECT_EQ(rig.messages(0), (Strings{"boot 1", "boot 2 | error: disk full"}));
  EXPECT_EQ(rig.batch(0).dropped(), 0);
  EXPECT_EQ(rig.batch(0).client_instance_id(), "instance-1");
  rig.answer(0, true);

  loop.advance(10s);
  rig.write(kPlayer, "later");
  rig.write(kOtherPlayer, "other player 2");
  rig.write(kPlayer, "own later", kLiveLogTag);
  loop.advance(300ms);
  ASSERT_EQ(rig.callCount(), 2u);
  EXPECT_EQ(rig.messages(1), (Strings{"later"}));
  rig.answer(1, true);

  // So far 300 ms, 10 s and 300 ms have passed, which is 10.6 s. This step of 49.399 s leads to
  // 59.999 s, where the session must still run; the next millisecond ends it.
  loop.advance(60s - 10s - 600ms - 1ms);
  EXPECT_TRUE(rig.session->isRunning());
  loop.advance(1ms);
  EXPECT_FALSE(rig.session->isRunning());
  EXPECT_EQ(rig.takeSessionLog(), (Strings{kStopped}));
  rig.write(kPlayer, "after the end");
  loop.advance(5s);
  EXPECT_EQ(rig.callCount(), 2u);
}

TEST_F(LiveLogSessionTest, EachStopReachesOnlyTheSessionItNames) {
  Rig rig(loop);
  rig.session->apply(60);
  EXPECT_TRUE(rig.session->usesStandingTelemetry());
  EXPECT_FALSE(rig.session->isTemporarySession("s-1"));
  // A standing session has no support session id, so a stop for "s-1" must leave it alone.
  rig.session->stopTemporary("s-1");
  rig.session->startTemporary(30s, "s-1");  // no permit: the standing session runs on
  EXPECT_TRUE(rig.session->usesStandingTelemetry());
  // Throws away the start message and the refusal of the request without a permit, so the next
  // take shows only the replacement.
  rig.takeSessionLog();

  rig.permitted = {"s-1"};
  // An admitted request replaces the running session: the old one is stopped, and logged as
  // stopped, before the new one starts.
  rig.session->startTemporary(30s, "s-1");
  EXPECT_EQ(rig.takeSessionLog(), (Strings{kStopped, "I gateway.livelog live log session started for 30s"}));
  EXPECT_TRUE(rig.session->isTemporarySession("s-1"));
  EXPECT_FALSE(rig.session->isTemporarySession("s-2"));
  EXPECT_FALSE(rig.session->usesStandingTelemetry());
  rig.session->stopTemporary("s-2");
  EXPECT_TRUE(rig.session->isTemporarySession("s-1"));

  // A remote "0 seconds" stops a temporary session too.
  rig.session->apply(0);
  EXPECT_FALSE(rig.session->isRunning());
  EXPECT_EQ(rig.takeSessionLog(), (Strings{kStopped}));
  // Stopping twice is harmless and silent. Zero seconds through apply() is a stop, whereas start()
  // with zero is a refused request and is logged.
  rig.session->apply(0);
  rig.session->stop();
  EXPECT_EQ(rig.takeSessionLog(), Strings{});  // nothing runs, nothing said

  rig.session->startTemporary(30s, "s-1");
  rig.session->stopTemporary("s-1");
  EXPECT_FALSE(rig.session->isRunning());
  EXPECT_FALSE(rig.session->isTemporarySession("s-1"));

  // A temporary session ends on its own time as well.
  rig.session->startTemporary(30s, "s-1");
  loop.advance(30s);
  EXPECT_FALSE(rig.session->isRunning());
}

TEST_F(LiveLogSessionTest, ABurstWhileABatchIsInFlightKeepsTheNewestFiftyAndCountsTheRest) {
  Rig rig(loop);
  rig.session->apply(60);
  rig.write(kPlayer, "first");
  loop.advance(300ms);
  ASSERT_EQ(rig.callCount(), 1u);

  // The queue holds 50 and the flush in progress cannot take more until its answer comes. Of burst
  // 0 to 119, the oldest 70 are pushed out one by one, leaving 70 to 119 and a dropped count of
  // 70.
  rig.writeMany(120, "burst");
  loop.advance(1s);
  EXPECT_EQ(rig.callCount(), 1u);  // one batch in flight at a time
  rig.answer(0, true);
  ASSERT_EQ(rig.callCount(), 2u);
  const auto second = rig.messages(1);
  ASSERT_EQ(second.size(), 50u);
  EXPECT_EQ(second.front(), "burst 70");
  EXPECT_EQ(second.back(), "burst 119");
  EXPECT_EQ(rig.batch(1).dropped(), 70);
  rig.answer(1, true);

  // The batch that carried the 70 was delivered, so that count is settled and must not be reported
  // again.
  rig.write(kPlayer, "calm again");
  loop.advance(300ms);
  ASSERT_EQ(rig.callCount(), 3u);
  EXPECT_EQ(rig.batch(2).dropped(), 0);
}

TEST_F(LiveLogSessionTest, AnUndeliveredBatchIsReportedAsDroppedWithTheNext) {
  struct Case {
    std::string name;
    std::function<void(Rig&, std::size_t)> lose;
  };
  const std::vector<Case> cases = {
      {"service error", [](Rig& rig, std::size_t index) { rig.fail(index); }},
      {"time-out", [](Rig& rig, std::size_t) { rig.loop.advance(GatewayClient::kLogPublishTimeLimit); }},
  };
  for (const auto& c : cases) {
    Rig rig(loop);
    // The session is long because in the time-out case two whole publish limits pass, and it must
    // still be running afterwards.
    rig.session->apply(600);
    rig.writeMany(5, "early");
    loop.advance(300ms);
    ASSERT_EQ(rig.callCount(), 1u) << c.name;
    c.lose(rig, 0);

    rig.writeMany(30, "middle");
    loop.advance(300ms);
    ASSERT_EQ(rig.callCount(), 2u) << c.name;
    EXPECT_EQ(rig.batch(1).lines_size(), 30) << c.name;
    // The five early lines were lost with batch 0, so they come back as a number with the next
    // batch; the lines themselves are not sent again.
    EXPECT_EQ(rig.batch(1).dropped(), 5) << c.name;

    rig.writeMany(53, "late");  // 3 trimmed while the batch is out
    // No flush delay is needed before the third call: records are waiting, so the running flush
    // goes straight on after the failure.
    c.lose(rig, 1);
    ASSERT_EQ(rig.callCount(), 3u) << c.name;
    EXPECT_EQ(rig.batch(2).lines_size(), 50) << c.name;
    // Batch 1 took 30 lines and a count of 5 with it, so its loss gives 35. Of the 53 late records
    // 50 fit the queue, which adds 3, for 38 in all.
    EXPECT_EQ(rig.batch(2).dropped(), 35 + 3) << c.name;
    EXPECT_TRUE(rig.session->isRunning()) << c.name;
    rig.answer(2, true);
    // Two publishes have failed by now. If the report of a failure were queued like other records
    // of this player, each failed batch would create a line for the next one.
    for (const auto& m : rig.allMessages()) {
      EXPECT_EQ(m.find("publishLogs failed"), std::string::npos) << c.name << ": " << m;
    }
  }
}

TEST_F(LiveLogSessionTest, TheServiceEndingTheLiveLogStopsTheSessionAndForgetsWhatWaits) {
  Rig rig(loop);
  rig.session->apply(60);
  rig.write(kPlayer, "a");
  loop.advance(300ms);
  rig.write(kPlayer, "b");  // waits behind the batch in flight
  rig.takeSessionLog();
  // The answer says the service no longer listens. The session must stop itself, and "b", which
  // would otherwise go out next, is thrown away, so the call count stays at 1.
  rig.answer(0, false);
  EXPECT_FALSE(rig.session->isRunning());
  EXPECT_EQ(rig.takeSessionLog(), (Strings{kStopped}));
  rig.write(kPlayer, "c");
  loop.advance(5s);
  EXPECT_EQ(rig.callCount(), 1u);
}

// Covers both places where the permission is checked: the first record is already queued and is
// held back at the flush, the second is refused when it is written. Nobody calls stop() here.
TEST_F(LiveLogSessionTest, AuthorisationWithdrawnMidSessionIsHonouredBeforeAnyoneStopsTheSession) {
  struct Case {
    std::string name;
    std::function<void(LiveLogSession&)> start;
    std::function<void(Rig&)> withdraw;
  };
  const std::vector<Case> cases = {
      {"standing", [](LiveLogSession& s) { s.apply(60); }, [](Rig& rig) { rig.consent = false; }},
      {"temporary", [](LiveLogSession& s) { s.startTemporary(60s, "s-1"); }, [](Rig& rig) { rig.permitted.clear(); }},
  };
  for (const auto& c : cases) {
    Rig rig(loop);
    rig.permitted = {"s-1"};
    c.start(*rig.session);
    rig.write(kPlayer, "queued before");
    c.withdraw(rig);
    rig.write(kPlayer, "written after");
    loop.advance(1s);
    EXPECT_EQ(rig.callCount(), 0u) << c.name;
  }
}

TEST_F(LiveLogSessionTest, AReplayOfMoreThanABatchSendsTheFirstFiftyAtOnce) {
  Rig rig(loop);
  rig.writeMany(70, "recent");
  rig.session->apply(60);
  // The 50th replayed record fills the queue, which flushes at once instead of waiting 300 ms.
  // That empties the queue in time for the other 20, so unlike a burst behind a batch in flight,
  // nothing is trimmed.
  ASSERT_EQ(rig.callCount(), 1u);  // inside the start, before the loop runs
  const auto first = rig.messages(0);
  ASSERT_EQ(first.size(), 50u);
  EXPECT_EQ(first.front(), "recent 0");
  EXPECT_EQ(first.back(), "recent 49");
  rig.answer(0, true);
  ASSERT_EQ(rig.callCount(), 2u);
  const auto rest = rig.messages(1);
  ASSERT_EQ(rest.size(), 20u);
  EXPECT_EQ(rest.front(), "recent 50");
  EXPECT_EQ(rig.batch(1).dropped(), 0);
}

TEST_F(LiveLogSessionTest, AReplacedSessionReplaysAgainAndTheOldBatchCannotEndTheNewOne) {
  Rig rig(loop);
  rig.session->apply(60);
  rig.write(kPlayer, "a");
  loop.advance(300ms);
  ASSERT_EQ(rig.callCount(), 1u);
  rig.takeSessionLog();

  // Replacing does not wait for the old batch: its call is still open while the new session
  // starts. The new publisher replays the recent records from the beginning, so "a" is sent a
  // second time.
  rig.session->apply(30);
  EXPECT_EQ(rig.takeSessionLog(), (Strings{kStopped, "I gateway.livelog live log session started for 30s"}));
  loop.advance(300ms);
  ASSERT_EQ(rig.callCount(), 2u);
  EXPECT_EQ(rig.messages(1), (Strings{"a"}));

  // The old session's answer arrives late and says the old stream is over.
  rig.answer(0, false);
  EXPECT_TRUE(rig.session->isRunning());
  rig.answer(1, true);
  rig.write(kPlayer, "b");
  loop.advance(300ms);
  ASSERT_EQ(rig.callCount(), 3u);
  EXPECT_EQ(rig.messages(2), (Strings{"b"}));
  rig.answer(2, true);

  // Two steps of 300 ms have passed since the restart, so this reaches exactly 30 s. The first
  // request's 60 s would still be running.
  loop.advance(30s - 600ms);  // the new duration, not the old one
  EXPECT_FALSE(rig.session->isRunning());
}

// A publisher on its own, over a publish operation the test answers.
struct PublisherRig {
  struct Sent {
    std::size_t lines;
    std::int32_t dropped;
    async::Promise<GatewayLogPublishResult> answer;
  };
  explicit PublisherRig(async::ManualEventLoop& loop) : loop(loop) {}
  // Open promises are completed as delivered and live, and the loop is run, so that no flush is
  // left waiting when the rig goes.
  ~PublisherRig() {
    for (auto& s : sent) {
      if (!s.answer.isCompleted()) s.answer.complete({true, true});
    }
    loop.runUntilIdle();
  }
  void add(int count) {
    for (int i = 0; i < count; ++i) {
      // The provenance must be this player's and the tag an ordinary one, or the publisher would
      // ignore the record. Time, error and stack trace stay empty because only the counts matter
      // here.
      publisher->add(logging::LogRecord{{}, logging::LogLevel::info, kPlayer, "player.test", "r", {}, {}});
    }
  }
  // The result is given as (delivered, live): {true, false} is a delivered batch after which the
  // service wants no more.
  void answer(std::size_t index, GatewayLogPublishResult result) {
    sent.at(index).answer.complete(result);
    loop.runUntilIdle();
  }

  async::ManualEventLoop& loop;
  std::vector<Sent> sent;
  bool allowed = true;
  int stops = 0;
  std::shared_ptr<LiveLogPublisher> publisher = std::make_shared<LiveLogPublisher>(
      kPlayer, std::nullopt,
      [this](const std::vector<v1::LogLine>& lines, std::int32_t dropped) {
        // Each batch is noted with an open promise, so the publisher stays in its flush until the
        // test completes that entry.
        sent.push_back({lines.size(), dropped, {}});
        return sent.back().answer.future();
      },
      [this] { return allowed; },
      [this] {  // as the session does
        ++stops;
        publisher->close();
      });
};

// The expected numbers are read after one more second, when any pending flush has run. Records
// refused or cleared for lack of permission are not counted as dropped; only trimmed or
// undelivered ones are.
TEST_F(LiveLogSessionTest, APublisherKeepsOnlyWhatItMaySend) {
  struct Case {
    std::string name;
    std::function<void(PublisherRig&)> run;
    std::size_t queued;
    std::int32_t dropped;
    std::size_t sent;
    int stops;
  };
  const std::vector<Case> cases = {
      {"refused while not allowed",
       [](PublisherRig& r) {
         r.allowed = false;
         r.add(3);
         EXPECT_EQ(r.publisher->queued(), 0u);  // not even held until the flush
       },
       0, 0, 0, 0},
      {"ignored once closed",
       [](PublisherRig& r) {
         r.publisher->close();
         r.add(3);
       },
       0, 0, 0, 0},
      {"emptied when the allowance ends before the flush",
       [](PublisherRig& r) {
         r.add(3);
         r.allowed = false;
       },
       0, 0, 0, 0},
      {"a failed publish counts its lines for the next batch",
       [](PublisherRig& r) {
         r.add(2);
         r.loop.advance(300ms);
         // The future fails outright instead of answering "not delivered", and must count the
         // same. Both lines stay in dropped() because no further batch comes to carry the number.
         r.sent.at(0).answer.completeError(ConnectError(ConnectCode::internal, "boom"));
       },
       0, 2, 1, 0},
      {"live = false stops once and sends nothing more",
       [](PublisherRig& r) {
         r.add(1);
         r.loop.advance(300ms);
         r.add(1);
         r.answer(0, {true, false});
       },
       0, 0, 1, 1},
      {"close forgets what waits and what was counted",
       [](PublisherRig& r) {
         r.add(1);
         r.loop.advance(300ms);
         // One record is in flight, so 55 more fill the queue of 50 and trim 5.
         r.add(55);
         EXPECT_EQ(r.publisher->queued(), 50u);
         EXPECT_EQ(r.publisher->dropped(), 5);
         r.publisher->close();
         // The late answer says the line was not delivered. After close it must not be counted, so
         // dropped() stays at 0 instead of going to 1.
         r.answer(0, {false, true});
       },
       0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    PublisherRig rig(loop);
    c.run(rig);
    loop.advance(1s);
    EXPECT_EQ(rig.publisher->queued(), c.queued) << c.name;
    EXPECT_EQ(rig.publisher->dropped(), c.dropped) << c.name;
    EXPECT_EQ(rig.sent.size(), c.sent) << c.name;
    EXPECT_EQ(rig.stops, c.stops) << c.name;
  }
}

// An error that is present but empty still gets the " | error: " suffix: what counts is whether
// the record has an error, not its text. The stack trace is set in all cases and must not appear
// in the message.
TEST(LiveLogLineTest, ARecordBecomesTheLineTheServiceReads) {
  const auto at = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + 5h + 6min + 7s + 890123us;
  struct Case {
    logging::LogLevel level;
    std::optional<std::string> error;
    v1::LogLevel expectedLevel;
    std::string expectedMessage;
  };
  const std::vector<Case> cases = {
      {logging::LogLevel::debug, std::nullopt, v1::LOG_LEVEL_DEBUG, "track started"},
      {logging::LogLevel::info, std::nullopt, v1::LOG_LEVEL_INFO, "track started"},
      {logging::LogLevel::warn, "time-out", v1::LOG_LEVEL_WARN, "track started | error: time-out"},
      {logging::LogLevel::error, "", v1::LOG_LEVEL_ERROR, "track started | error: "},
  };
  for (const auto& c : cases) {
    const logging::LogRecord record{at, c.level, kPlayer, "player.audio", "track started", c.error, "frame 1\nframe 2"};
    const auto line = toLogLine(record);
    EXPECT_EQ(line.level(), c.expectedLevel) << c.expectedMessage;
    EXPECT_EQ(line.message(), c.expectedMessage);
    EXPECT_EQ(line.tag(), "player.audio");
    // The time is split into whole seconds and a rest in nanoseconds: 890123 microseconds become
    // 890123000.
    EXPECT_EQ(line.at().seconds(), std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count());
    EXPECT_EQ(line.at().nanos(), 890'123'000);
  }
}

}  // namespace
}  // namespace yosk::gateway
