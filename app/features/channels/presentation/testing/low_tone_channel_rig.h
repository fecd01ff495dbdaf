#pragma once
// The two remote players on their null sinks, for the channel pages' audio
// tests: a playlist of one minute-long 220 Hz track beside A's 440 Hz one,
// recordings of both sinks, and how a recording's sound splits between the
// two tones.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "features/playback_host/runtime/testing/remote_players_rig.h"

namespace yosk::channels::testing {

inline constexpr double kLowToneHz = 220;

class LowToneChannelRig : public playback_host::testing::RemotePlayersRig {
 protected:
  using Recordings = std::array<std::unique_ptr<yosk::testing::MonitorRecorder>, 2>;

  // Both players on their gateway streams and A holding its first track.
  void waitForAsTrack() {
    using namespace std::chrono_literals;
    ASSERT_TRUE(network::testing::spinUntil([&] { return openStreams() == allTokens(); }, 10s)) << logText();
    keepAlive();
    ASSERT_TRUE(network::testing::spinUntil(
        [&] { return nowPlaying(playback_host::testing::kPlayerA) && nowPlaying(playback_host::testing::kPlayerA)->track; },
        15s))
        << logText();
  }

  // Adds the playlist `channelId` of the one track `trackId`; `plain` serves
  // its audio unencrypted, as previews are.
  void seedLowToneChannel(const std::string& channelId, const std::string& trackId, bool plain) {
    const nlohmann::json low = {{"id", trackId}, {"title", "220 Hz"}, {"artist", "Yosk Test Tones"},
                                {"album", "Tones"}, {"durationMs", 60'000}};
    auto state = control("state")["state"];
    auto tracks = state["tracks"];
    tracks.push_back(low);
    auto channels = state["channels"];
    channels.push_back({{"id", channelId}, {"name", "Low tones"}, {"featured", false}, {"trackCount", 1}});
    auto channelTracks = state["channelTracks"];
    channelTracks[channelId] = nlohmann::json::array({low});
    auto audio = state["audio"];
    audio[trackId] = {{"file", "tone_220hz_60s.flac"}};
    if (plain) audio[trackId]["plain"] = true;
    control("seed", {{"tracks", tracks}, {"channels", channels}, {"channelTracks", channelTracks}, {"audio", audio}});
  }

  // Both sinks recorded for `length`, stopped and checked for errors.
  Recordings record(std::chrono::milliseconds length) {
    using namespace std::chrono_literals;
    auto sinks = recordSinks(length + 10s);
    spinFor(length);
    for (auto& recorder : sinks) recorder->stop();
    EXPECT_TRUE(network::testing::spinUntil([&] { return sinks[0]->done() && sinks[1]->done(); }, 5s));
    EXPECT_EQ(sinks[playback_host::testing::kPlayerA]->error(), "");
    EXPECT_EQ(sinks[playback_host::testing::kPlayerB]->error(), "");
    return sinks;
  }

  struct Shares {
    double soundSeconds = 0;
    double low = 0;    // of the sound's energy at the low tone
    double venue = 0;  // at A's first track's tone
  };
  // Over the 100 ms windows with sound.
  static Shares sharesOf(yosk::testing::MonitorRecorder& recorder) {
    const auto levels = yosk::testing::toneLevels(recorder.samples(), yosk::testing::MonitorRecorder::kRate, kLowToneHz,
                                                  playback_host::testing::kFirstTrackHz, std::chrono::milliseconds(100));
    Shares s;
    double low = 0, venue = 0, total = 0;
    for (std::size_t i = 0; i < levels.total.size(); ++i) {
      if (levels.total[i] < 300.0 * 300.0) continue;
      s.soundSeconds += 0.1;
      low += levels.first[i];
      venue += levels.second[i];
      total += levels.total[i];
    }
    if (total > 0) {
      s.low = low / total;
      s.venue = venue / total;
    }
    return s;
  }
};

}  // namespace yosk::channels::testing
