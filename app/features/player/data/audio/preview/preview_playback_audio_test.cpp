// The preview and the decoder check end to end, recorded from null sinks of
// the private PulseAudio server: the preview fetches a track of the service
// double through the audio network's own client and plays it, through the
// route adapter and libmpv, on the player's sink only, at the cube-root curve
// of the master volume, and tells when it ends; the decoder check's sound
// decodes on that sink without a sound reaching it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "features/player/data/audio/preview/quenza_channel_preview_output.h"
#include "features/player/data/audio/preview/quenza_decoder_smoke_adapter.h"
#include "features/player/data/audio/testing/double_audio_rig.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using network::testing::enter;
using network::testing::spinUntil;

// A tone on the monitor, and silence.
constexpr double kHeard = 1000.0;
constexpr double kSilent = 30.0;

class PreviewPlaybackAudioTest : public testing::DoubleAudioRig {
 protected:
  PreviewPlaybackAudioTest() : DoubleAudioRig({"player_preview_output_a", "player_preview_output_b"}, "dev-a") {
    settleLimit_ = 15s;
  }

  void SetUp() override {
    DoubleAudioRig::SetUp();
    if (HasFatalFailure()) return;
    ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    double_.control("seed", nlohmann::json({{"audio",
                                             {{"t-first", {{"file", "tone_440hz_4s.mp3"}, {"plain", true}}},
                                              {"t-quiet", {{"file", "tone_660hz_4s.mp3"}, {"plain", true}}}}}})
                                .dump());
  }

  void TearDown() override {
    for (auto& output : outputs_) settle(enter([&] { return output->dispose(); }));
    for (auto& smoke : smokes_) settle(enter([&] { return smoke->dispose(); }));
    for (auto& player : players_) settle(enter([&] { return player->dispose(); }));
    DoubleAudioRig::TearDown();
    ::unsetenv("XDG_CACHE_HOME");
  }

  // The output as the player's runtime builds it: the audio network's own
  // client, the player's route adapter and master volume.
  std::shared_ptr<QuenzaChannelPreviewOutput> newOutput() {
    auto factory = ChannelPreviewSourceFactory::create(repository_, [] { return AudioQuality::mp3320; });
    outputs_.push_back(QuenzaChannelPreviewOutput::create(
        factory, [this] { return adapter_; }, [this] { return master_; },
        playerLogger()));
    return outputs_.back();
  }

  struct Heard {
    double bound = 0;
    double other = 0;
    int loudWindows = 0;
  };
  // Records both sinks for `length` while `start` runs and the loop spins.
  Heard record(std::chrono::milliseconds length, const std::function<void()>& start) {
    yosk::testing::MonitorRecorder bound(sink(0).name(), length), other(sink(1).name(), length);
    start();
    EXPECT_TRUE(spinUntil([&] { return bound.done() && other.done(); }, length + 10s));
    EXPECT_EQ(bound.error(), "");
    EXPECT_EQ(other.error(), "");
    return {bound.peakRms(), other.peakRms(), bound.windowsAbove(kHeard)};
  }

  double master_ = 1.0;
  std::vector<std::shared_ptr<QuenzaChannelPreviewOutput>> outputs_;
  std::vector<std::shared_ptr<QuenzaDecoderSmokeAdapter>> smokes_;
  std::vector<std::shared_ptr<quenza::AudioPlayer>> players_;
};

TEST_F(PreviewPlaybackAudioTest, APreviewIsHeardOnThePlayersSinkOnlyAtTheCurvedMasterVolumeAndTellsItsEnd) {
  auto output = newOutput();
  std::vector<ChannelPreviewOutputEvent> events;
  async::Subscription listening = enter([&] {
    return output->events().listen([&](const ChannelPreviewOutputEvent& e) { events.push_back(e); });
  });

  const Heard full = record(6s, [&] {
    auto played = enter([&] { return output->play("t-first"); });
    EXPECT_TRUE(settle(played, 20s));
  });
  EXPECT_GT(full.bound, kHeard) << "the player's sink did not hear the preview";
  EXPECT_GE(full.loudWindows, 30) << "less than three seconds of the four-second track were heard";
  EXPECT_LT(full.other, kSilent) << "the preview leaked to another sink";
  EXPECT_TRUE(spinUntil([&] { return !events.empty(); }, 10s)) << "the end of the track was not told";
  EXPECT_EQ(events, std::vector<ChannelPreviewOutputEvent>{ChannelPreviewOutputEvent::trackCompleted});

  // A master volume of 0.125 reaches libmpv as 0.5, whose cubic volume scale
  // makes it an eighth of the amplitude.
  master_ = 0.125;
  const Heard quiet = record(3s, [&] {
    auto played = enter([&] { return output->play("t-quiet"); });
    EXPECT_TRUE(settle(played, 20s));
  });
  EXPECT_GT(quiet.bound, kHeard / 2) << "the quiet preview was not heard";
  EXPECT_NEAR(quiet.bound / full.bound, 0.125, 0.04);
  EXPECT_LT(quiet.other, kSilent);
  EXPECT_EQ(enter([&] { return output->audioPlayer()->volume(); }), 0.5);

  auto stopped = enter([&] { return output->stop(); });
  EXPECT_TRUE(settle(stopped));
  const Heard afterStop = record(1s, [] {});
  EXPECT_LT(afterStop.bound, kSilent) << "the preview still sounded after stop";
  EXPECT_GE(audioState()["audioRequestCounts"].value("t-first", 0), 1);
  EXPECT_GE(audioState()["audioRequestCounts"].value("t-quiet", 0), 1);
  for (const auto& s : log_->summaries()) EXPECT_EQ(s.rfind("W player.preview", 0), std::string::npos) << s;
}

TEST_F(PreviewPlaybackAudioTest, TheDecoderCheckDecodesOnThePlayersSinkWithoutASound) {
  // The same sound at full volume on the same route is heard: the check's
  // silence below is its muting, not a silent file.
  auto control = enter([] { return quenza::AudioPlayer::create(); });
  players_.push_back(control);
  const Heard loud = record(2500ms, [&] {
    auto loaded = enter([&] {
      return adapter_->setSource(control, quenza::AudioSource::asset(kDecoderSmokeAsset),
                                 playback_host::WindowsRouteRole::diagnostic);
    });
    ASSERT_TRUE(settle(loaded, 20s));
    enter([&] {
      async::detach(control->play());
      return 0;
    });
  });
  EXPECT_GT(loud.bound, kHeard) << "the decoder check's sound is not audible at full volume";
  EXPECT_LT(loud.other, kSilent);
  settle(enter([&] { return control->dispose(); }));

  auto smoke = enter([this] { return QuenzaDecoderSmokeAdapter::create(adapter_); });
  smokes_.push_back(smoke);
  const auto& player = smoke->player().audioPlayer();
  const Heard muted = record(2500ms, [&] {
    auto loaded = enter([&] { return smoke->loadMutedAsset(); });
    ASSERT_TRUE(settle(loaded, 20s));
    EXPECT_EQ(adapter_->roleOf(*player), playback_host::WindowsRouteRole::decoderSmoke);
    // Played here only to prove that what it loaded is silent on the sink.
    enter([&] {
      async::detach(player->play());
      return 0;
    });
    EXPECT_TRUE(spinUntil([&] { return player->position() > 500ms; }, 10s)) << "the sound did not decode";
  });
  EXPECT_LT(muted.bound, kSilent) << "the decoder check was heard";
  EXPECT_LT(muted.other, kSilent);
  EXPECT_EQ(player->volume(), 0.0);

  auto disposed = enter([&] { return smoke->dispose(); });
  EXPECT_TRUE(settle(disposed));
  EXPECT_EQ(adapter_->roleOf(*player), std::nullopt);
}

}  // namespace
}  // namespace yosk::player
