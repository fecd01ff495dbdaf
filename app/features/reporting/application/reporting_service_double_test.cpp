// A player of a real runtime against the service double reports what it
// plays: with the double's reporting down three tracks played wait in the
// player's queue file, survive a restart of the runtime and, once the double
// is back, arrive as three plays in order, once each, acknowledged and gone
// from the file.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "core/storage/device_runtime_storage.h"
#include "features/playback_host/runtime/testing/remote_players_rig.h"
#include "features/reporting/application/reporting_providers.h"

namespace yosk::reporting {
namespace {

using namespace std::chrono_literals;
using network::testing::enter;
using network::testing::spinUntil;
using playback_host::testing::kPlayerA;
using playback_host::testing::kRemotePlayers;

constexpr const char* kChannel = "ch-reporting-tones";
const std::vector<std::string> kTracks = {"t-rep-440", "t-rep-660", "t-rep-880"};

class ReportingServiceDoubleTest : public playback_host::testing::RemotePlayersRig {
 protected:
  void SetUp() override {
    RemotePlayersRig::SetUp();
    if (HasFatalFailure()) return;
    // Three short tones in a channel of their own (the rig's tracks stay).
    const char* files[] = {"tone_440hz_4s.mp3", "tone_660hz_4s.mp3", "tone_880hz_6s.mp3"};
    const int seconds[] = {4, 4, 6};
    auto state = control("state")["state"];
    auto tracks = nlohmann::json::array();
    for (std::size_t i = 0; i < kTracks.size(); ++i) {
      tracks.push_back({{"id", kTracks[i]}, {"title", kTracks[i]}, {"artist", "Yosk Test Tones"}, {"album", "Tones"},
                        {"durationMs", seconds[i] * 1000}});
      state["audio"][kTracks[i]] = {{"file", files[i]}};
      state["tracks"].push_back(tracks.back());
    }
    state["channelTracks"][kChannel] = tracks;
    control("seed", {{"audio", state["audio"]}, {"tracks", state["tracks"]}, {"channelTracks", state["channelTracks"]}});
  }

  void playTheThreeTracks() {
    player::PlaybackContext context;
    context.channelId = kChannel;
    context.channelName = "Reporting tones";
    for (const auto& id : kTracks) {
      player::PlayerTrack track;
      track.id = id;
      track.title = id;
      track.channelId = kChannel;
      context.tracks.push_back(track);
    }
    enter([&] {
      notifier(kPlayerA)->playContext(context);
      return 0;
    });
  }

  // The plays the double holds of player A: (track id, clientSeq) in arrival order.
  std::vector<std::pair<std::string, std::int64_t>> playsAtTheDouble() {
    std::vector<std::pair<std::string, std::int64_t>> out;
    const auto state = control("state")["state"];
    const auto reports = state.value("reports", nlohmann::json::object()).value("plays", nlohmann::json::object());
    for (const auto& p : reports.value(kRemotePlayers[kPlayerA].deviceId, nlohmann::json::array())) {
      out.emplace_back(p.value("trackId", ""), std::stoll(p.value("clientSeq", "0")));
    }
    return out;
  }
  std::int64_t ackedAtTheDouble() {
    const auto acked = control("state")["state"].value("acked", nlohmann::json::object());
    return std::stoll(acked.value("plays", nlohmann::json::object()).value(kRemotePlayers[kPlayerA].deviceId, "0"));
  }

  // The track ids waiting in player A's queue file.
  std::vector<std::string> queuedInTheFile() {
    const auto file = storage::deviceRuntimeStorageDirectoryForNamespace(
                          std::string(kRemotePlayers[kPlayerA].deviceId), "reporting") /
                      "play_log.json";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> out;
    if (text.str().empty()) return out;
    const auto doc = nlohmann::json::parse(text.str());
    for (const auto& e : doc["plays"]) out.push_back(e["payload"].value("trackId", ""));
    return out;
  }

  // What the player's reporting folder holds, for a failure message.
  std::string folderText() {
    const auto folder = storage::deviceRuntimeStorageDirectoryForNamespace(
        std::string(kRemotePlayers[kPlayerA].deviceId), "reporting");
    std::string out = folder.string() + ":";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      out += " " + e.path().filename().string() + "=" + text.str().substr(0, 200);
    }
    return out;
  }

  static std::vector<std::string> idsOf(const std::vector<std::pair<std::string, std::int64_t>>& plays) {
    std::vector<std::string> out;
    for (const auto& p : plays) out.push_back(p.first);
    return out;
  }
};

TEST_F(ReportingServiceDoubleTest, ThreePlayedTracksAreThreePlaysAtTheServiceInOrderAndAcknowledged) {
  ASSERT_TRUE(spinUntil([&] { return nowPlaying(kPlayerA) && nowPlaying(kPlayerA)->track; }, 15s))
      << "A did not select its first channel:\n" << logText();
  playTheThreeTracks();
  ASSERT_TRUE(spinUntil([&] { return playsAtTheDouble().size() >= 3 && queuedInTheFile().empty(); }, 40s))
      << "the plays did not reach the double:\n" << logText();
  // Before the channel could start over.
  enter([&] {
    notifier(kPlayerA)->pause();
    return 0;
  });
  auto plays = playsAtTheDouble();
  plays.resize(3);
  EXPECT_EQ(idsOf(plays), kTracks);
  for (std::size_t i = 1; i < plays.size(); ++i) EXPECT_GT(plays[i].second, plays[i - 1].second);
  EXPECT_GE(ackedAtTheDouble(), plays.back().second);
}

TEST_F(ReportingServiceDoubleTest, PlaysWaitOnDiskWhileTheServiceIsDownSurviveARestartAndArriveInOrderOnce) {
  ASSERT_TRUE(spinUntil([&] { return nowPlaying(kPlayerA) && nowPlaying(kPlayerA)->track; }, 15s))
      << "A did not select its first channel:\n" << logText();

  // The double's reporting is down: the three plays stay in the file.
  control("script", {{"call", "ReportingService/BatchReportPlays"},
                     {"times", 0},
                     {"error", {{"code", "unavailable"}, {"message", "reporting is down"}}}});
  playTheThreeTracks();
  ASSERT_TRUE(spinUntil([&] { return queuedInTheFile().size() >= 3; }, 40s))
      << "the plays were not kept on disk: " << queuedInTheFile().size() << " queued; " << folderText() << "\n"
      << logText();
  // Before the channel could start over.
  enter([&] {
    notifier(kPlayerA)->pause();
    return 0;
  });
  auto queued = queuedInTheFile();
  queued.resize(3);
  EXPECT_EQ(queued, kTracks);
  EXPECT_TRUE(playsAtTheDouble().empty());

  // A restart keeps them: the new runtime loads the same file.
  ASSERT_NO_FATAL_FAILURE(restartPlayer(kPlayerA));
  queued = queuedInTheFile();
  queued.resize(3);
  EXPECT_EQ(queued, kTracks);
  EXPECT_TRUE(playsAtTheDouble().empty());

  // The double is back: the next flush (the 120-second timer's, run here at
  // once) sends them in order, once each, and the acknowledgement empties
  // the file.
  control("unscript", {{"call", "ReportingService/BatchReportPlays"}});
  auto flushing = enter([&] {
    return container(kPlayerA).read(reportingServiceProvider.future()).then([](const std::shared_ptr<ReportingService>& s) {
      return s->flushAll();
    });
  });
  ASSERT_TRUE(network::testing::await(flushing, 15s));
  ASSERT_TRUE(spinUntil([&] { return playsAtTheDouble().size() >= 3 && queuedInTheFile().empty(); }, 10s))
      << "the kept plays did not arrive:\n" << logText();
  auto plays = playsAtTheDouble();
  plays.resize(3);
  EXPECT_EQ(idsOf(plays), kTracks);
  std::set<std::int64_t> seqs;
  for (std::size_t i = 1; i < plays.size(); ++i) EXPECT_GT(plays[i].second, plays[i - 1].second);
  for (const auto& p : playsAtTheDouble()) EXPECT_TRUE(seqs.insert(p.second).second) << "seq " << p.second << " twice";
  EXPECT_GE(ackedAtTheDouble(), plays.back().second);
}

}  // namespace
}  // namespace yosk::reporting
