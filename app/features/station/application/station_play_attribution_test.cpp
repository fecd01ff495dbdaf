// Plays of station tracks are reported with their station, block and the
// channel that contributed them; the stop policy's deferred stop.
#include "features/station/application/station_play_attribution.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "features/station/application/station_stop_policy.h"
#include "features/station/domain/station_clock_position.h"
#include "features/station/domain/testing/station_days.h"

namespace yosk::station {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::block;
using testing::poolTrack;

// Completes at once and keeps what it was handed, so a test can read the forwarded report straight
// after enqueuePlay.
class RecordingReporter : public reporting::PlayReporter {
 public:
  async::Future<void> enqueuePlay(reporting::PlayReport play) override {
    plays.push_back(std::move(play));
    return async::Future<void>::value();
  }
  std::vector<reporting::PlayReport> plays;
};

// Pool a, b, c; block "mix" plays a, b, a, c from sources s0..s3.
StationAttributionSnapshot snapshot(std::int64_t startIndex) {
  auto day = testing::day({poolTrack("a", 1000), poolTrack("b", 1000), poolTrack("c", 1000)},
                          {block("mix", at(), at(1h), {0, 1, 0, 2})});
  // Source i belongs to entry i of trackIndexes, so the two entries of track a, at positions 0 and
  // 2, can be told apart as s0 and s2.
  day.blocks[0].trackSourceChannelIds = {"s0", "s1", "s2", "s3"};
  // The block is copied from the day only after its sources were set, so both hold the same list.
  return {day, day.blocks[0], day.stationId, startIndex};
}

TEST(StationAttributionTest, ARepeatedTrackIsAttributedToItsFirstEntryFromTheStartPosition) {
  // Each case is start, track and expected source. Start 1 walks positions 1, 2, 3, 0 and meets a
  // first at 2, giving s2; start 3 walks 3, 0, 1, 2 and meets a at 0, giving s0.
  const std::vector<std::tuple<std::int64_t, std::string, std::string>> cases = {
      {0, "a", "s0"}, {1, "a", "s2"}, {3, "a", "s0"}, {1, "c", "s3"}, {3, "b", "s1"},
  };
  for (const auto& [start, track, source] : cases) {
    // A new log for each case: the first two share track a and key mix@5, so one log would refuse
    // the second as a repeat.
    StationPlayAttributionLog log;
    EXPECT_TRUE(log.stampOccurrence(track, "mix@5", snapshot(start)));
    EXPECT_EQ(log.lookup(track), (StationPlayAttribution{track, "st-1", "mix", source})) << start << track;
  }
}

TEST(StationAttributionTest, AnOccurrenceIsNewOncePerTrackAndBlockKey) {
  StationPlayAttributionLog log;
  EXPECT_TRUE(log.stampOccurrence("a", "mix@5", snapshot(0)));
  EXPECT_FALSE(log.stampOccurrence("a", "mix@5", snapshot(0)));
  // Only the block key differs from the last call, which is enough to make the occurrence new.
  EXPECT_TRUE(log.stampOccurrence("a", "mix@6", snapshot(0)));
  EXPECT_TRUE(log.stampOccurrence("a", std::nullopt, std::nullopt));
  EXPECT_FALSE(log.stampOccurrence("a", std::nullopt, std::nullopt));
  // Not in the pool: new, nothing stamped.
  EXPECT_TRUE(log.stampOccurrence("zz", "mix@6", snapshot(0)));
  EXPECT_FALSE(log.lookup("zz"));
}

TEST(StationAttributionTest, TheReporterAddsTheAttributionOfTheLastTwoStationTracks) {
  async::ManualEventLoop loop;
  auto log = std::make_shared<StationPlayAttributionLog>();
  auto inner = std::make_shared<RecordingReporter>();
  StationAttributedPlayReporter reporter(inner, log);
  // Three tracks go into room for two: the list is a, then b a, then c b.
  for (const auto* track : {"a", "b", "c"}) log->stampOccurrence(track, "mix@5", snapshot(0));

  const auto play = [&](const std::string& track) {
    reporting::PlayReport report;
    // The block key stands in the channel field, as it does for a station play; a found
    // attribution replaces it with the source channel, a miss leaves it.
    report.channelId = "mix@5";
    report.trackId = track;
    report.sessionId = "sess-1";
    report.playedMs = 15'000;
    // Must not reach the inner reporter: it is overwritten on a hit and cleared on a miss.
    report.stationId = "ignored";
    auto f = reporter.enqueuePlay(report);
    return inner->plays.back();
  };
  const auto c = play("c");
  EXPECT_EQ(std::tie(c.channelId, c.stationId, c.stationBlockId, c.sessionId, c.playedMs),
            std::make_tuple(std::string("s3"), std::string("st-1"), std::string("mix"), std::string("sess-1"),
                            std::int64_t{15'000}));
  // Looking up c removed nothing, so b still has its entry.
  EXPECT_EQ(play("b").channelId, "s1");
  // "a" dropped out after three station tracks.
  const auto a = play("a");
  EXPECT_EQ(std::tie(a.channelId, a.stationId, a.stationBlockId),
            std::make_tuple(std::string("mix@5"), std::string(), std::string()));
}

TEST(StationStopPolicyTest, ADeferredStopIsTakenOnce) {
  StationStopPolicy policy([] {}, std::make_shared<StationPlayAttributionLog>(), [] { return nullptr; },
                           [] { return nullptr; });
  EXPECT_FALSE(policy.takePending());
  policy.defer();
  EXPECT_EQ(policy.takePending(), StationStopReason::unpublished);
  // Taking the stop used it up, so one deferral cannot stop the player twice.
  EXPECT_FALSE(policy.takePending());
  policy.defer();
  // Clearing drops a deferred stop unseen, which the controller relies on when it lets go of a
  // station.
  policy.clearPending();
  EXPECT_FALSE(policy.takePending());
  EXPECT_EQ(stationStopReasonName(StationStopReason::unpublished), "StationStopReason.unpublished");
}

}  // namespace
}  // namespace yosk::station
