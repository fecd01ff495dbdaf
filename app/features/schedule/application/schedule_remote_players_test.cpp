// A player of the host following its own weekly schedule from the service
// double: two slots, its schedule clock set so that the second slot starts
// half a minute into the test. It plays the first slot's channel, switches
// to the second's at its start minute (the tones its sink's monitor records
// change), reports the plays of each slot's channel and attributes the
// playback to the slot's entry key. The other player's sink stays silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/time/app_minute_tick.h"
#include "features/playback_host/runtime/testing/remote_players_rig.h"
#include "features/player/application/playback_source_attribution.h"
#include "features/schedule/application/own_schedule.h"
#include "features/schedule/application/schedule_clock.h"

namespace yosk::schedule {
namespace {

using namespace std::chrono_literals;
using network::testing::spinUntil;
using playback_host::testing::kPlayerA;
using playback_host::testing::kPlayerB;
using playback_host::testing::kRemoteChannel;
using playback_host::testing::kRemotePlayers;

constexpr const char* kLowChannel = "ch-sched-low";
constexpr const char* kLowTrack = "t-sched-220";
constexpr const char* kZone = "Asia/Ho_Chi_Minh";
// Monday 09:00-10:00 the low channel, 10:00-11:00 the rig's tones.
constexpr const char* kFirstKey = "1|540|600|ch-sched-low";
constexpr const char* kSecondKey = "1|600|660|ch-remote-tones";
constexpr auto kUntilSecondSlot = 30s;

// The minute tick every second, so that a slot starts within a second of its minute.
class SecondTick : public time::AppMinuteTick {
 public:
  time::MinuteTick build() override {
    ref().onDispose([this] { beat_.cancel(); });
    beat_ = async::Timer::periodic(1s, [this] { setState(time::MinuteTick{false}); });
    return time::MinuteTick{true};
  }

 private:
  async::Timer beat_;
};

// The schedule's clock: real seconds passing from 09:59:30 on a Monday in
// Ho Chi Minh City, counted from the anchor the test sets.
struct ScheduleClock {
  std::chrono::system_clock::time_point anchor = std::chrono::system_clock::now();
  std::chrono::system_clock::time_point start = date::make_zoned(
      kZone, date::local_days{date::year{2026} / 1 / 5} + 9h + 59min + 30s).get_sys_time();

  ZonedTime now(const std::string& zone) const {
    const auto passed = std::chrono::system_clock::now() - anchor;
    return ZonedTime(date::locate_zone(zone), date::floor<std::chrono::seconds>(start + passed));
  }
};

class ScheduleRemotePlayersTest : public playback_host::testing::RemotePlayersRig {
 protected:
  std::vector<di::Override> extraHostOverrides() override {
    auto clock = clock_;
    return {
        scheduleNowInTimezoneProvider.overrideWithValue(
            ScheduleNowIn([clock](const std::string& zone) { return clock->now(zone); })),
        time::appMinuteTickProvider.overrideWith([] { return std::make_shared<SecondTick>(); }),
    };
  }

  // The low channel beside the rig's, and player A's own schedule of two slots.
  void seedSchedule() {
    const nlohmann::json low = {{"id", kLowTrack}, {"title", "220 Hz"}, {"artist", "Yosk Test Tones"},
                                {"album", "Tones"}, {"durationMs", 60'000}};
    auto state = control("state")["state"];
    auto tracks = state["tracks"];
    tracks.push_back(low);
    auto channels = state["channels"];
    channels.push_back({{"id", kLowChannel}, {"name", "Low tones"}, {"featured", false}, {"trackCount", 1}});
    auto channelTracks = state["channelTracks"];
    channelTracks[kLowChannel] = nlohmann::json::array({low});
    auto audio = state["audio"];
    audio[kLowTrack] = {{"file", "tone_220hz_60s.flac"}};
    const nlohmann::json schedule = {
        {"deviceId", kRemotePlayers[kPlayerA].deviceId},
        {"version", "3"},
        {"enabled", true},
        {"timezone", kZone},
        {"entries", nlohmann::json::array({
                        {{"dowMask", 1}, {"startMinute", 540}, {"endMinute", 600}, {"channelId", kLowChannel}},
                        {{"dowMask", 1}, {"startMinute", 600}, {"endMinute", 660}, {"channelId", kRemoteChannel}},
                    })},
    };
    nlohmann::json schedules = nlohmann::json::object();
    schedules[kRemotePlayers[kPlayerA].deviceId] = schedule;
    control("seed", {{"tracks", tracks},
                     {"channels", channels},
                     {"channelTracks", channelTracks},
                     {"audio", audio},
                     {"schedules", schedules}});
  }

  // The plays the player reported to the double, as (track, channel).
  std::vector<std::pair<std::string, std::string>> reportedPlays(std::size_t player) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto answer = control("state");
    const std::string authorization = std::string("Device ") + kRemotePlayers[player].token;
    for (const auto& r : answer["requests"]) {
      if (r.value("call", "") != "ReportingService/BatchReportPlays") continue;
      if (r["headers"].value("authorization", "") != authorization) continue;
      for (const auto& p : r["request"].value("plays", nlohmann::json::array()))
        out.emplace_back(p.value("trackId", ""), p.value("channelId", ""));
    }
    return out;
  }

  std::string channelOf(std::size_t player) {
    const auto now = nowPlaying(player);
    return now ? now->channelId : "";
  }
  player::PlaybackSourceAttribution attribution(std::size_t player) {
    return container(player).read(player::playbackSourceAttributionProvider);
  }

  std::shared_ptr<ScheduleClock> clock_ = std::make_shared<ScheduleClock>();
};

TEST_F(ScheduleRemotePlayersTest, APlayerFollowsItsOwnScheduleIntoTheNextSlotAtItsMinute) {
  ASSERT_TRUE(spinUntil([&] { return openStreams() == allTokens(); }, 10s)) << "not both streams opened:\n" << logText();
  keepAlive();
  seedSchedule();
  clock_->anchor = std::chrono::system_clock::now();
  // The service tells the player its schedule changed.
  auto refreshed = network::testing::enter(
      [&] { return container(kPlayerA).read(ownScheduleProvider.notifier())->refresh(); });
  ASSERT_TRUE(network::testing::await(refreshed));
  ASSERT_TRUE(spinUntil([&] { return channelOf(kPlayerA) == kLowChannel && audible(kPlayerA); }, 15s))
      << "A did not play the first slot:\n" << logText();
  EXPECT_EQ(attribution(kPlayerA).scheduleEntryKey, kFirstKey);
  EXPECT_EQ(attribution(kPlayerA).kind, player::PlaybackSourceKind::scheduleChannel);

  auto sinks = recordSinks(60s);
  const auto recordingFrom = std::chrono::system_clock::now();
  ASSERT_TRUE(spinUntil([&] { return channelOf(kPlayerA) == kRemoteChannel; }, 40s))
      << "A did not switch at the second slot:\n" << logText();
  const auto switchedAt = std::chrono::system_clock::now();
  const auto late = switchedAt - clock_->anchor - kUntilSecondSlot;
  std::printf("switched %lld ms after the slot's minute\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(late).count()));
  EXPECT_GT(late, -1500ms) << "switched before the slot's minute";
  EXPECT_LT(late, 5s) << "switched long after the slot's minute";
  EXPECT_TRUE(spinUntil([&] { return attribution(kPlayerA).scheduleEntryKey == kSecondKey; }, 2s))
      << "the second slot's playback is attributed to " << attribution(kPlayerA).scheduleEntryKey;

  // The first slot's track played well over 15 s: its play is reported with its channel.
  ASSERT_TRUE(spinUntil(
      [&] {
        const auto plays = reportedPlays(kPlayerA);
        return std::count(plays.begin(), plays.end(), std::pair<std::string, std::string>(kLowTrack, kLowChannel)) > 0;
      },
      20s))
      << "no play of the first slot was reported:\n" << logText();
  // 15 s into the second slot's first track, its play follows.
  ASSERT_TRUE(spinUntil(
      [&] {
        const auto plays = reportedPlays(kPlayerA);
        return std::count(plays.begin(), plays.end(),
                          std::pair<std::string, std::string>(playback_host::testing::kFirstTrack, kRemoteChannel)) > 0;
      },
      25s))
      << "no play of the second slot was reported:\n" << logText();

  for (auto& recorder : sinks) recorder->stop();
  ASSERT_TRUE(spinUntil([&] { return sinks[0]->done() && sinks[1]->done(); }, 5s));
  ASSERT_EQ(sinks[kPlayerA]->error(), "");
  const double switchSecond = std::chrono::duration<double>(switchedAt - recordingFrom).count();
  const auto levels = yosk::testing::toneLevels(sinks[kPlayerA]->samples(), yosk::testing::MonitorRecorder::kRate, 220,
                                                440, 100ms);
  // Before the switch the low tone, after it (past the fade) the rig's first tone.
  double lowBefore = 0, highBefore = 0, lowAfter = 0, highAfter = 0;
  for (std::size_t i = 0; i < levels.total.size(); ++i) {
    if (levels.total[i] < 300.0 * 300.0) continue;
    const double at = levels.at(static_cast<double>(i));
    if (at < switchSecond - 0.5) {
      lowBefore += levels.first[i];
      highBefore += levels.second[i];
    } else if (at > switchSecond + 4.0) {
      lowAfter += levels.first[i];
      highAfter += levels.second[i];
    }
  }
  std::printf("A before: %.0f%% at 220 Hz; after: %.0f%% at 440 Hz\n",
              lowBefore + highBefore > 0 ? 100 * lowBefore / (lowBefore + highBefore) : 0,
              lowAfter + highAfter > 0 ? 100 * highAfter / (lowAfter + highAfter) : 0);
  EXPECT_GT(lowBefore, 4 * highBefore) << "A's sink did not hear the first slot's channel";
  EXPECT_GT(highAfter, 4 * lowAfter) << "A's sink did not hear the second slot's channel";
  EXPECT_LT(heard(*sinks[kPlayerB]).peakRms, 30.0) << "sound reached B's sink";
}

}  // namespace
}  // namespace yosk::schedule
