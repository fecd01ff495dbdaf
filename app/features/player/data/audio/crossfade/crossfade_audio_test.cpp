// A crossfade heard on one output: the playback coordinator over two decks of
// one route adapter (roles selected and standby) on a null sink of this
// test's own crossfades from a 440 Hz tone into a 1 kHz one that the user
// selected while it played. The sink's monitor is recorded and the two
// tones' energies per 100 ms show the sound moving from one to the other.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "features/player/data/audio/crossfade/crossfade_playback_coordinator.h"
#include "features/player/data/audio/quenza_deck.h"
#include "features/player/data/audio/testing/sink_audio_rig.h"
#include "features/player/data/audio/testing/tone_source.h"
#include "features/player/domain/testing/player_tracks.h"
#include "testing/time_scale.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using network::testing::await;
using network::testing::enter;
using network::testing::spinUntil;
using playback_host::WindowsRouteRole;
using yosk::testing::MonitorRecorder;

// Far apart and not harmonics of each other, so that neither tone's energy
// reaches the other's band.
constexpr double kOutgoingHz = 440;
constexpr double kIncomingHz = 1'000;
constexpr double kAmplitude = 12'000;
constexpr const char* kOutgoing = "tone-440";
constexpr const char* kIncoming = "tone-1000";
// Longer than anything the test plays: neither track ends during it, and
// both are within the standby lead from their start.
constexpr std::chrono::seconds kToneLength{16};
// How long the outgoing tone plays alone before the fade starts.
constexpr auto kAlone = 2s;
// A tone's steady level, or the end of a fade: the measured span runs from
// the outgoing tone falling below 99% of its energy to the incoming one
// reaching 99% of its own.
constexpr double kSteady = 0.99;

class CrossfadeAudioTest : public testing::SinkAudioRig {
 protected:
  CrossfadeAudioTest() : SinkAudioRig({"player_crossfade_audio"}, "dev-xfade") {}

  void TearDown() override {
    if (coordinator_) settle(enter([this] { return coordinator_->dispose(); }));
    SinkAudioRig::TearDown();
  }

  std::shared_ptr<QuenzaDeck> newDeck(WindowsRouteRole role) {
    decksBuilt_.push_back(QuenzaDeck::create(quenza::AudioPlayer::create(), playerLogger(), adapter_, role));
    return decksBuilt_.back();
  }

  static std::shared_ptr<testing::MemoryAudioSource> tone(double frequency) {
    return std::make_shared<testing::MemoryAudioSource>(testing::toneWav(frequency, kToneLength.count(), kAmplitude));
  }

  // The engine's standby source preparation: the incoming tone's lease, with
  // nothing in the cache to protect.
  async::Future<std::shared_ptr<PreparedSourceLease>> prepareStandby(const PlayerTrack& track) {
    prepared_.push_back(track.id);
    if (track.id != kIncoming)
      return async::Future<std::shared_ptr<PreparedSourceLease>>::error(StateError("no such tone: " + track.id));
    return async::Future<std::shared_ptr<PreparedSourceLease>>::value(std::make_shared<PreparedSourceLease>(
        tone(kIncomingHz), track.id, std::make_shared<AudioSourceBinding>(track.id, 2, PlaybackSourceType::cacheHit),
        nullptr));
  }

  std::shared_ptr<CrossfadePlaybackCoordinator> createCoordinator() {
    return CrossfadePlaybackCoordinator::create(
        newDeck(WindowsRouteRole::selected), [this] { return newDeck(WindowsRouteRole::standby); }, [] { return true; },
        /*routed=*/true, [](const std::string&) { return std::optional<double>(); },
        [this](const PlayerTrack& track, std::int64_t, std::shared_ptr<PreparationCancellation>) {
          return prepareStandby(track);
        },
        [] { return async::Future<void>::value(); }, registry_, playerLogger());
  }

  // The now-playing notifier's snapshot: the outgoing tone with the incoming
  // one after it.
  void publishQueue() {
    EffectiveQueueProjection projection;
    projection.generation = 1;
    projection.currentTrackId = kOutgoing;
    projection.queue = {testing::trackWithId(kOutgoing, kToneLength), testing::trackWithId(kIncoming, kToneLength)};
    projection.successors = {testing::trackWithId(kIncoming, kToneLength)};
    registry_->publish(projection);
  }

  std::shared_ptr<QueueProjectionConsumerRegistry> registry_ = std::make_shared<QueueProjectionConsumerRegistry>(
      playerLogger());
  std::shared_ptr<CrossfadePlaybackCoordinator> coordinator_;
  std::vector<std::shared_ptr<QuenzaDeck>> decksBuilt_;
  std::vector<std::string> prepared_;
};

TEST_F(CrossfadeAudioTest, TheSoundMovesFromOneDeckToTheOtherOverTheFadeWithNoGap) {
  coordinator_ = enter([this] { return createCoordinator(); });
  // Recording before anything plays: a fresh sink's monitor delivers only
  // after a while, and an idle one renders ahead.
  MonitorRecorder recording(sink().name(), yosk::testing::scaled(30s));
  ASSERT_TRUE(spinUntil([&] { return recording.delivering() || recording.done(); }, 10s));
  ASSERT_EQ(recording.done() ? recording.error() : "", "");

  // A normal load of the outgoing tone, then the queue with the incoming one
  // next: within the standby lead, so the standby deck prepares it, silent.
  auto installed = enter([this] {
    coordinator_->adoptSelectedIdentity(
        kOutgoing, 1, std::make_shared<AudioSourceBinding>(kOutgoing, 1, PlaybackSourceType::cacheHit));
    return coordinator_->installSelected(tone(kOutgoingHz));
  });
  ASSERT_TRUE(settle(installed));
  auto started = enter([this] { return coordinator_->play(); });
  ASSERT_TRUE(settle(started));
  const auto aloneUntil = std::chrono::steady_clock::now() + kAlone;
  enter([this] {
    coordinator_->applyIntent(PlaybackIntent::playing);
    publishQueue();
    return 0;
  });

  // The user selects the incoming tone: it is already reserved on the
  // standby deck, and after the outgoing tone has played alone for a while
  // the coordinator crossfades into it.
  auto selection = enter(
      [this] { return coordinator_->prepareSelection(testing::trackWithId(kIncoming, kToneLength), 1); });
  ASSERT_TRUE(settle(selection));
  ASSERT_TRUE(selection.get()) << "the selection was not prepared";
  EXPECT_EQ(prepared_, std::vector<std::string>{kIncoming});
  ASSERT_EQ(decksBuilt_.size(), 2u);
  EXPECT_EQ(decksBuilt_[1]->windowsRouteRole(), WindowsRouteRole::standby);
  spinUntil([&] { return std::chrono::steady_clock::now() >= aloneUntil; }, kAlone + 1s);
  auto promoted = enter([&] { return coordinator_->promoteSelection(kIncoming, 2, *selection.get()); });
  ASSERT_TRUE(settle(promoted));
  ASSERT_TRUE(promoted.get()) << "the selection was not promoted";
  EXPECT_EQ(promoted.get()->lease->trackId(), kIncoming);
  ASSERT_TRUE(await(promoted.get()->fadeDone, 10s)) << "the fade did not end";
  EXPECT_FALSE(promoted.get()->fadeDone.hasError());
  // The incoming tone alone for long enough to read its settled level.
  spinFor(1500ms);
  recording.stop();
  ASSERT_TRUE(spinUntil([&] { return recording.done(); }, 5s));
  ASSERT_EQ(recording.error(), "");
  EXPECT_EQ(decksBuilt_[0]->player()->playbackEvent().processingState, quenza::ProcessingState::idle)
      << "the outgoing deck was not stopped";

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
  EXPECT_EQ(after.faults, std::vector<double>{})
      << "the outgoing tone was heard after the fade, or the incoming one fell";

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
