// A crossfade heard on one output: two decks of one route adapter (roles
// selected and standby) on a null sink of this test's own, one playing a
// 440 Hz tone and the other a 1 kHz tone, faded by the deck pair's gains on
// the equal-power curve. The sink's monitor is recorded and the two tones'
// energies per 100 ms show the sound moving from one to the other.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "core/async/qt_event_loop.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/network/testing/qt_test_support.h"
#include "features/playback_host/routing/windows_audio_session_name.h"
#include "features/playback_host/routing/windows_route_adapter.h"
#include "features/player/data/audio/crossfade/dual_deck_session.h"
#include "features/player/data/audio/crossfade/equal_power_fade.h"
#include "features/player/data/audio/quenza_deck.h"
#include "features/player/data/audio/testing/tone_source.h"
#include "quenza_mpvlink/quenza_mpvlink.h"
#include "testing/pulse/monitor_recorder.h"
#include "testing/pulse/tone_analysis.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using network::testing::await;
using network::testing::enter;
using network::testing::spinUntil;
using network::testing::UncaughtMessage;
using playback_host::WindowsRouteRole;
using yosk::testing::MonitorRecorder;

// Far apart and not harmonics of each other, so that neither tone's energy
// reaches the other's band.
constexpr double kOutgoingHz = 440;
constexpr double kIncomingHz = 1'000;
constexpr double kAmplitude = 12'000;
// Longer than anything the test plays: neither track ends during it.
constexpr double kToneSeconds = 16;
// How long the outgoing tone plays alone before the fade starts.
constexpr auto kAlone = 2s;
// A tone's steady level, or the end of a fade: the measured span runs from
// the outgoing tone falling below 99% of its energy to the incoming one
// reaching 99% of its own.
constexpr double kSteady = 0.99;

class CrossfadeAudioTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { network::testing::qtApp(); }

  void SetUp() override {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run with the pulse fixture";
    // A sink of this test's own: the fixture's are shared by tests running at once.
    sink_.emplace("player_crossfade_audio");
    logger_->addSink(log_);
    mpv_ = std::make_shared<quenza_mpvlink::QuenzaMpvlink>();
    quenza::QuenzaPlatform::setInstance(mpv_);
    quenza::AudioPlayer::resetPlatformForTesting();
    const auto device = playback_host::PlaybackHostDeviceId::parse("dev-xfade");
    const auto endpoint = playback_host::WindowsEndpointId::parse(sink_->endpoint());
    store_.reserve({device, endpoint}, {endpoint, playback_host::WindowsEndpointPresence::present});
    store_.verifyAndContinue(device, {endpoint});
    adapter_ = playback_host::WindowsRouteAdapter::create(playback_host::windowsAudioSessionName("Bar"), device, store_);
  }

  void TearDown() override {
    enter([this] {
      fade_.cancel();
      return 0;
    });
    if (decks_) settle(enter([this] { return decks_->disposeAll(); }));
    if (adapter_) settle(enter([this] { return adapter_->dispose(); }));
    auto all = enter([this] { return mpv_->disposeAllPlayers({}); });
    spinUntil([&] { return all.isCompleted(); }, 5s);
    quenza::AudioPlayer::resetPlatformForTesting();
  }

  template <class T>
  bool settle(const async::Future<T>& future, std::chrono::milliseconds limit = 20s) {
    const bool done = await(future, limit);
    EXPECT_TRUE(done) << "still pending";
    if (done && future.hasError()) ADD_FAILURE() << UncaughtMessage(future.errorPtr());
    return done && !future.hasError();
  }

  // Spins the loop for `length` of real time.
  static void spinFor(std::chrono::milliseconds length) {
    const auto until = std::chrono::steady_clock::now() + length;
    spinUntil([&] { return std::chrono::steady_clock::now() >= until; }, length + 1s);
  }

  std::shared_ptr<QuenzaDeck> newDeck(WindowsRouteRole role) {
    return QuenzaDeck::create(quenza::AudioPlayer::create(), playerLogger(), adapter_, role);
  }

  static std::shared_ptr<testing::MemoryAudioSource> tone(double frequency) {
    return std::make_shared<testing::MemoryAudioSource>(testing::toneWav(frequency, kToneSeconds, kAmplitude));
  }

  logging::ScopedAppLogger playerLogger() {
    return logger_->scoped(logging::LogProvenance::device("host-1", "dev-xfade"));
  }

  std::optional<yosk::testing::ScopedNullSink> sink_;
  async::QtEventLoop loop_;
  std::shared_ptr<logging::testing::RecordingLogSink> log_ = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger_ =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::shared_ptr<quenza_mpvlink::QuenzaMpvlink> mpv_;
  playback_host::OutputRoutingStore store_;
  std::shared_ptr<playback_host::WindowsRouteAdapter> adapter_;
  std::shared_ptr<DualDeckSession> decks_;
  EqualPowerFade fade_;
  bool finalised_ = false;
};

// Both tones' energies per window, for the failure message.
std::string describe(const yosk::testing::ToneLevels& levels) {
  std::ostringstream out;
  for (std::size_t i = 0; i < levels.first.size(); ++i)
    out << levels.at(static_cast<double>(i)) << " s: " << levels.first[i] << " / " << levels.second[i] << "\n";
  return out.str();
}

TEST_F(CrossfadeAudioTest, TheSoundMovesFromOneDeckToTheOtherOverTheFadeWithNoGap) {
  decks_ = enter([this] {
    return DualDeckSession::create(newDeck(WindowsRouteRole::selected),
                                   [this] { return newDeck(WindowsRouteRole::standby); }, playerLogger());
  });
  // Recording before anything plays: a fresh sink's monitor delivers only
  // after a while, and an idle one renders ahead.
  MonitorRecorder recording(sink_->name(), 30s);
  ASSERT_TRUE(spinUntil([&] { return recording.delivering() || recording.done(); }, 10s));
  ASSERT_EQ(recording.done() ? recording.error() : "", "");

  // The outgoing track, installed and started as a normal load does.
  const std::shared_ptr<PlaybackAudioDeck> outgoing = decks_->selected();
  auto silenced = enter([this] {
    decks_->setGains(0, 1);
    return decks_->writeVolumes();
  });
  ASSERT_TRUE(settle(silenced));
  auto installed = enter([&] { return outgoing->setSource(tone(kOutgoingHz)); });
  ASSERT_TRUE(settle(installed));
  auto started = enter([&] { return outgoing->play(); });
  ASSERT_TRUE(settle(started));
  const auto aloneUntil = std::chrono::steady_clock::now() + kAlone;

  // The successor on the standby deck, silent, as the standby controller
  // prepares it.
  auto incoming = enter([this] { return decks_->claimForStandby(); });
  ASSERT_TRUE(incoming);
  EXPECT_EQ(std::dynamic_pointer_cast<QuenzaDeck>(incoming)->windowsRouteRole(), WindowsRouteRole::standby);
  auto muted = enter([&] { return decks_->writeVolumeFor(incoming); });
  ASSERT_TRUE(settle(muted));
  auto prepared = enter([&] { return incoming->setSource(tone(kIncomingHz)); });
  ASSERT_TRUE(settle(prepared));
  spinUntil([&] { return std::chrono::steady_clock::now() >= aloneUntil; }, kAlone + 1s);

  // Start and commit: the incoming deck starts silent, the decks swap and the
  // fade drives both gains until it finalises.
  auto incomingStarted = enter([&] { return incoming->play(); });
  ASSERT_TRUE(settle(incomingStarted));
  enter([&] {
    EXPECT_EQ(decks_->beginOverlap(), outgoing);
    decks_->setGains(1, 0);
    decks_->writeVolumes().ignore();
    fade_.start(
        [this] {
          fade_.cancel();
          decks_->setGains(0, 1);
          decks_->writeVolumes()
              .then([this] {
                auto retired = decks_->endOverlap();
                return retired ? retired->stop() : async::Future<void>::value();
              })
              .onComplete([this](const async::Future<void>& done) {
                if (done.hasError()) ADD_FAILURE() << UncaughtMessage(done.errorPtr());
                finalised_ = true;
              });
        },
        [this](double in, double out, std::uint64_t run) {
          decks_->setGains(out, in);
          decks_->writeVolumes([this, run] { return fade_.runGeneration() == run && fade_.isRunning(); }).ignore();
        });
    return 0;
  });
  ASSERT_TRUE(spinUntil([&] { return finalised_; }, 10s)) << "the fade did not end";
  EXPECT_EQ(decks_->selected(), incoming);
  EXPECT_EQ(decks_->role(), SecondDeckRole::free);
  // The incoming tone alone for long enough to read its settled level.
  spinFor(1500ms);
  recording.stop();
  ASSERT_TRUE(spinUntil([&] { return recording.done(); }, 5s));
  ASSERT_EQ(recording.error(), "");

  const auto& samples = recording.samples();
  const auto levels = yosk::testing::toneLevels(samples, MonitorRecorder::kRate, kOutgoingHz, kIncomingHz, 100ms);
  const auto m = yosk::testing::measureCrossfade(levels, kSteady);
  ASSERT_TRUE(m) << "no crossfade from one tone to the other was recorded:\n" << describe(levels);
  const double quietThreshold = 0.05 * std::sqrt(m->firstLevel);
  const auto quiet = yosk::testing::longestQuietRun(samples, MonitorRecorder::kRate, 10ms, quietThreshold);
  std::printf(
      "crossfade: 440 Hz at %.0f, 1 kHz at %.0f (RMS); span %.2f s (%.2f..%.2f s); crossover %.2f s, %.2f s into "
      "the span, each tone there at %.0f%% / %.0f%% of its energy; lowest total %.0f%%; longest quiet run %lld ms\n",
      std::sqrt(m->firstLevel), std::sqrt(m->secondLevel), m->span(), m->start, m->end, m->crossover,
      m->crossover - m->start, 100 * m->firstShareAtCrossover, 100 * m->secondShareAtCrossover,
      100 * m->lowestTotalShare, static_cast<long long>(quiet.count()));

  // Each tone was heard at its full level: a sine of 12,000 has an RMS near
  // 8,500; the sink's mixing keeps it within a factor of two.
  EXPECT_GT(m->firstLevel, 0.25 * kAmplitude * kAmplitude / 2);
  EXPECT_GT(m->secondLevel, 0.25 * kAmplitude * kAmplitude / 2);

  // Alone means the other tone 40 dB down at least, for a second or more
  // before the fade and after it (clear of the windows the fade's ends touch).
  struct Alone {
    int windows = 0;
    std::vector<double> faults;  // when the other tone was heard, s
  } before, after;
  for (std::size_t i = 0; i < levels.first.size(); ++i) {
    const double t = levels.at(static_cast<double>(i));
    const double a = levels.first[i], b = levels.second[i];
    if (a >= 0.5 * m->firstLevel && t < m->start - 0.3) {
      ++before.windows;
      if (b >= 1e-4 * m->firstLevel) before.faults.push_back(t);
    }
    if (t > m->end + 0.3) {
      ++after.windows;
      if (a >= 1e-4 * m->secondLevel || b < kSteady * m->secondLevel) after.faults.push_back(t);
    }
  }
  EXPECT_GE(before.windows, 10) << "the outgoing tone was not heard alone for a second";
  EXPECT_EQ(before.faults, std::vector<double>{}) << "the incoming tone was heard before the fade";
  EXPECT_GE(after.windows, 10) << "the incoming tone was not heard alone for a second";
  EXPECT_EQ(after.faults, std::vector<double>{}) << "the outgoing tone was heard after the fade, or the incoming one fell";

  // An equal-power fade of 3 s measured between its 99% points spans
  // 3 s x (1 - 4 acos(sqrt 0.99) / pi) = 2.62 s, since the curve is flat at
  // both ends (between its 90% points it would span only 1.77 s); 100 ms
  // windows place each end within about 0.1 s. The fade follows the loop's
  // clock, so on a loaded machine a late tick holds a gain longer and the
  // next one catches up: the fade is not stretched, only a late first or
  // last tick or a slow volume write moves an end, by a few tenths at most.
  EXPECT_GE(m->span(), 2.3) << describe(levels);
  EXPECT_LE(m->span(), 3.9) << describe(levels);
  // The curves cross halfway through (sin = cos at 1.5 s): within the
  // middle half of the span, with both tones clearly there.
  EXPECT_GT(m->crossover, m->start + m->span() / 4);
  EXPECT_LT(m->crossover, m->end - m->span() / 4);
  EXPECT_GT(m->firstShareAtCrossover, 0.25);
  EXPECT_GT(m->secondShareAtCrossover, 0.25);
  // Equal power: the total holds through the fade (a linear one dips to half).
  EXPECT_GT(m->lowestTotalShare, 0.7);
  // No gap: no 10 ms window near silence for more than 50 ms in a row.
  EXPECT_LE(quiet, 50ms);
  for (const auto& s : log_->summaries()) EXPECT_NE(s.rfind("W ", 0), 0u) << s;
}

}  // namespace
}  // namespace yosk::player
