/*
 * Runs the service from buildReportingService on a hand-driven event loop, a temporary folder and
 * a fake transport, so time and replies move only when a test moves them. A test enqueues or
 * flushes, then calls answerAll, which plays the server: it acknowledges each open call and
 * returns the names of the calls in order. A queue without a base first sends an empty batch;
 * tests that want only real batches call reseedFrom(0) beforehand.
 */
#include "features/reporting/application/reporting_service.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/storage/testing/temp_dir.h"
#include "features/reporting/data/report_senders.h"
#include "gen/testing/fake_transport.h"
#include "gen/timestamps.h"

namespace yosk::reporting {
namespace {

using async::testing::settle;
namespace v1 = music::v1;

const auto kProvenance = logging::LogProvenance::device("host-1", "dev-1");

class ReportingServiceTest : public ::testing::Test {
 protected:
  // The loop's clock starts at 09:00, an hour after the fixture play's time, so a play stamped
  // with the current time by mistake would show.
  ReportingServiceTest() : loop(std::chrono::sys_days(std::chrono::year(2026) / 3 / 4) + std::chrono::hours(9)) {}

  void SetUp() override {
    logger->addSink(sink);
    // The gate reads autoShip at each call, so a test can close it after the service is built.
    service = buildReportingService([this] { return autoShip; }, transport, dir.path(), logger->scoped(kProvenance),
                                    std::nullopt);
  }

  // Answers every open call with the highest seq it carried.
  std::vector<std::string> answerAll() {
    std::vector<std::string> calls;
    loop.runUntilIdle();
    // answered is kept between calls, so no call is answered twice. The size is read again on each
    // pass because a reply can release another call: the acknowledged empty batch is followed by
    // the batch with the play, and both are handled here.
    while (answered < transport->calls().size()) {
      auto& call = *transport->calls()[answered++];
      const std::string name(call.method->name);
      calls.push_back(name);
      // Stays 0 for an empty batch, which is then acknowledged through 0.
      std::int64_t top = 0;
      if (name == "BatchReportPlays") {
        v1::BatchReportPlaysRequest r;
        r.ParseFromString(call.request);
        for (const auto& p : r.plays()) top = std::max(top, p.client_seq());
        v1::BatchReportPlaysResponse a;
        a.set_acked_through_seq(top);
        call.reply(a.SerializeAsString());
      } else if (name == "BatchReportDownloads") {
        v1::BatchReportDownloadsRequest r;
        r.ParseFromString(call.request);
        for (const auto& p : r.downloads()) top = std::max(top, p.client_seq());
        v1::BatchReportDownloadsResponse a;
        a.set_acked_through_seq(top);
        call.reply(a.SerializeAsString());
      } else {
        v1::BatchReportClientLogsRequest r;
        r.ParseFromString(call.request);
        for (const auto& p : r.logs()) top = std::max(top, p.client_seq());
        // Only client log calls carry their entry count, so a base request shows as ":0".
        calls.back() += ":" + std::to_string(r.logs_size());
        v1::BatchReportClientLogsResponse a;
        a.set_acked_through_seq(top);
        call.reply(a.SerializeAsString());
      }
      loop.runUntilIdle();
    }
    return calls;
  }

  // The quarter second shows that milliseconds survive both the queued text and the message's
  // timestamp.
  PlayReport play(const std::string& trackId) {
    return PlayReport{.channelId = "ch-1",
                      .playedAt = std::chrono::sys_days(std::chrono::year(2026) / 3 / 4) + std::chrono::hours(8) +
                                  std::chrono::milliseconds(250),
                      .playedMs = 15000,
                      .sessionId = "s-1",
                      .trackId = trackId,
                      .wasOffline = false,
                      .stationId = "",
                      .stationBlockId = ""};
  }

  // Members are destroyed in reverse order, so the service goes first, while the loop and the
  // folder it uses still exist.
  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<rpc::testing::FakeTransport> transport = std::make_shared<rpc::testing::FakeTransport>();
  std::size_t answered = 0;
  bool autoShip = true;
  std::shared_ptr<ReportingService> service;
};

TEST_F(ReportingServiceTest, APlayIsQueuedThenSentAndAcknowledged) {
  // Nothing has been answered yet, so the play is still pending and its stored JSON can be
  // compared, field order included.
  settle(loop, service->enqueuePlay(play("tr-1")));
  EXPECT_EQ(service->playsQueue()->pending()[0].payload.dump(),
            R"({"trackId":"tr-1","channelId":"ch-1","sessionId":"s-1","playedMs":15000,"wasOffline":false,)"
            R"("playedAtIso":"2026-03-04T08:00:00.250Z","stationId":"","stationBlockId":""})");
  // First start: an empty batch for the base, then the play.
  EXPECT_EQ(answerAll(), (std::vector<std::string>{"BatchReportPlays", "BatchReportPlays"}));
  // Call 0 was the empty batch, so the play is in call 1.
  v1::BatchReportPlaysRequest sent;
  sent.ParseFromString(transport->calls()[1]->request);
  ASSERT_EQ(sent.plays_size(), 1);
  EXPECT_EQ(sent.plays(0).client_seq(), 1);
  EXPECT_EQ(sent.plays(0).track_id(), "tr-1");
  EXPECT_EQ(v1::toDateTime(sent.plays(0).played_at()),
            std::chrono::sys_days(std::chrono::year(2026) / 3 / 4) + std::chrono::hours(8) +
                std::chrono::milliseconds(250));
  EXPECT_TRUE(service->playsQueue()->pending().empty());
}

TEST_F(ReportingServiceTest, EntriesMapToTheirMessages) {
  // A download with downloaded false becomes a DELETED event, and the queue's number 7 becomes the
  // client_seq.
  QueuedLog download{7, LogPayload{{"trackId", "t"}, {"downloaded", false}, {"bytes", 1234}, {"atIso", "2026-03-04T08:00:00Z"}}};
  const auto d = downloadLogOf(download);
  EXPECT_EQ(d.client_seq(), 7);
  EXPECT_EQ(d.event(), v1::DOWNLOAD_EVENT_DELETED);
  EXPECT_EQ(d.bytes(), 1234);
  struct Level {
    const char* text;
    v1::LogLevel level;
  };
  // A level text outside the four known ones maps to UNSPECIFIED and does not throw.
  for (const auto& l : {Level{"debug", v1::LOG_LEVEL_DEBUG}, Level{"info", v1::LOG_LEVEL_INFO},
                        Level{"warn", v1::LOG_LEVEL_WARN}, Level{"error", v1::LOG_LEVEL_ERROR},
                        Level{"fatal", v1::LOG_LEVEL_UNSPECIFIED}}) {
    const auto c = clientLogOf(QueuedLog{1, LogPayload{{"level", l.text}, {"atIso", "2026-03-04T08:00:00Z"}}});
    EXPECT_EQ(c.level(), l.level) << l.text;
    // Platform and version are not in the payload; the mapping supplies them. A missing tag
    // becomes an empty string.
    EXPECT_EQ(c.platform(), "windows");
    EXPECT_EQ(c.app_version(), "0.17.1");
    EXPECT_EQ(c.tag(), "");
  }
  // No time text: the batch cannot be built.
  EXPECT_THROW(playLogOf(QueuedLog{1, LogPayload{{"trackId", "t"}}}), FormatError);
}

TEST_F(ReportingServiceTest, FlushAllSendsEachQueueInOrderThenRunsTheHooksEvenWithTheClientLogGateClosed) {
  autoShip = false;
  // With a base of 0 set by hand, the flush below sends one batch for each open queue and no empty
  // ones.
  settle(loop, service->playsQueue()->reseedFrom(0));
  settle(loop, service->downloadsQueue()->reseedFrom(0));
  settle(loop, service->clientLogQueue()->reseedFrom(0));
  settle(loop, service->playsQueue()->append(LogPayload{{"playedAtIso", "2026-03-04T08:00:00Z"}}));
  settle(loop, service->downloadsQueue()->append(LogPayload{{"atIso", "2026-03-04T08:00:00Z"}}));
  settle(loop, service->clientLogQueue()->append(LogPayload{{"atIso", "2026-03-04T08:00:00Z"}}));
  std::vector<std::string> ran;
  auto failing = std::make_shared<const std::function<async::Future<void>()>>([&ran] {
    ran.push_back("failing");
    return async::Future<void>::error(StateError("hook"));
  });
  auto second = std::make_shared<const std::function<async::Future<void>()>>([&ran] {
    ran.push_back("second");
    return async::Future<void>::value();
  });
  service->addFlushHook(failing);
  service->addFlushHook(second);
  // Registering the same pointer again is ignored, so "failing" runs once; its error does not keep
  // "second" from running.
  service->addFlushHook(failing);
  auto flushing = service->flushAll();
  // The closed gate means no client log call is made, and the entry is still queued at the end.
  EXPECT_EQ(answerAll(), (std::vector<std::string>{"BatchReportPlays", "BatchReportDownloads"}));
  settle(loop, flushing);
  EXPECT_EQ(ran, (std::vector<std::string>{"failing", "second"}));
  EXPECT_EQ(service->clientLogQueue()->pending().size(), 1u);
}

TEST_F(ReportingServiceTest, AClientLogBacklogDrainsFiveHundredAtATime) {
  for (const auto& q : {service->playsQueue(), service->downloadsQueue(), service->clientLogQueue()}) {
    settle(loop, q->reseedFrom(0));
  }
  for (int i = 0; i < 1200; ++i) {
    // Appending to the queue directly starts no upload, unlike enqueuePlay, so all 1200 entries
    // wait for the flushes.
    service->clientLogQueue()->append(LogPayload{{"level", "warn"}, {"atIso", "2026-03-04T08:00:00Z"}});
  }
  loop.runUntilIdle();
  std::vector<std::string> sent;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Each flush sends one batch of at most 500, so 1200 entries take three: 500, 500 and 200. The
    // flush waits for its reply, so answerAll has to run before settle.
    auto flushing = service->flushAll();
    for (auto& c : answerAll()) sent.push_back(c);
    settle(loop, flushing);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"BatchReportClientLogs:500", "BatchReportClientLogs:500",
                                            "BatchReportClientLogs:200"}));
  EXPECT_TRUE(service->clientLogQueue()->pending().empty());
}

TEST_F(ReportingServiceTest, ThePeriodicFlushRunsEvery120SecondsUntilTheRetryIntentIsPersisted) {
  service->start();
  // The second start must not add a timer: nothing is sent at 119 seconds, and at 120 each queue
  // makes a single call.
  service->start();
  loop.advance(std::chrono::seconds(119));
  EXPECT_TRUE(answerAll().empty());
  loop.advance(std::chrono::seconds(1));
  // Each queue needs its base first.
  EXPECT_EQ(answerAll(), (std::vector<std::string>{"BatchReportPlays", "BatchReportDownloads",
                                                   "BatchReportClientLogs:0"}));
  settle(loop, service->enqueuePlay(play("t")));
  answerAll();
  settle(loop, service->persistRetryIntent());
  // The timer is stopped, but an enqueue still sends at once. That call is the newest one, and it
  // is failed by hand on the next line.
  settle(loop, service->enqueuePlay(play("t2")));
  transport->calls().back()->fail(ConnectError(ConnectCode::unavailable, "down"));
  loop.runUntilIdle();
  // Skips the failed call, which answerAll would otherwise try to answer.
  answered = transport->calls().size();
  // Five flush periods pass without a retry, since persistRetryIntent removed the timer.
  loop.advance(std::chrono::seconds(600));
  EXPECT_TRUE(answerAll().empty());
  // Still usable; what did not go stays on disk.
  EXPECT_EQ(service->playsQueue()->pending().size(), 1u);
}

TEST_F(ReportingServiceTest, AfterDisposeNothingIsQueuedOrFlushed) {
  service->start();
  service->dispose();
  settle(loop, service->enqueuePlay(play("t")));
  settle(loop, service->enqueueDownload("t", true, 10));
  settle(loop, service->flushAll());
  // Two flush periods, so a timer that survived dispose would have made calls by now.
  loop.advance(std::chrono::seconds(240));
  EXPECT_TRUE(transport->calls().empty());
  // The missing file shows that the play was dropped before it reached the queue.
  EXPECT_FALSE(std::filesystem::exists(dir / "play_log.json"));
}

TEST_F(ReportingServiceTest, DiscardAllEmptiesEveryQueue) {
  settle(loop, service->enqueuePlay(play("t")));
  settle(loop, service->enqueueDownload("t", true, 10));
  settle(loop, service->clientLogQueue()->append(LogPayload::object()));
  // Completes although the sends started by the two enqueues are still unanswered; clearing does
  // not wait for the server.
  settle(loop, service->discardAll());
  for (const auto& q : {service->playsQueue(), service->downloadsQueue(), service->clientLogQueue()}) {
    EXPECT_TRUE(q->pending().empty());
  }
  answerAll();  // the sends the enqueues started
}

}  // namespace
}  // namespace yosk::reporting
