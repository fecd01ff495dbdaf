// The streaming analysis on synthetic recordings whose answer is known: tones,
// dropouts, crossfades and strangers, fed in uneven chunks as a monitor
// delivers them.
#include "testing/pulse/tone_stream_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace yosk::testing {
namespace {

constexpr int kRate = 44'100;
constexpr double kAmplitude = 11'000;
const std::vector<double> kTones = {110, 117, 123, 440, 466, 1568, 1661};

int indexOf(double hz) {
  for (std::size_t i = 0; i < kTones.size(); ++i) {
    if (kTones[i] == hz) return static_cast<int>(i);
  }
  return -1;
}

// A stretch of the recording: silence (hz 0), one tone, or an equal-power
// crossfade from `hz` to `to` over the whole stretch.
struct Stretch {
  double seconds;
  double hz;
  double to = 0;
};

std::vector<std::int16_t> render(const std::vector<Stretch>& stretches) {
  std::vector<std::int16_t> out;
  double phaseA = 0, phaseB = 0;
  for (const auto& s : stretches) {
    const auto n = static_cast<std::size_t>(s.seconds * kRate);
    for (std::size_t i = 0; i < n; ++i) {
      double v = 0;
      if (s.hz > 0) {
        const double x = s.to > 0 ? static_cast<double>(i) / static_cast<double>(n) : 0;
        v = std::cos(x * M_PI / 2) * std::sin(phaseA);
        if (s.to > 0) v += std::sin(x * M_PI / 2) * std::sin(phaseB);
        phaseA += 2 * M_PI * s.hz / kRate;
        phaseB += 2 * M_PI * s.to / kRate;
      }
      out.push_back(static_cast<std::int16_t>(std::lround(kAmplitude * v)));
    }
    // The next stretch's tone goes on from where the fade's second tone was.
    if (s.to > 0) std::swap(phaseA, phaseB);
  }
  return out;
}

SinkToneTracker analyse(const std::vector<std::int16_t>& samples, const std::vector<double>& own) {
  std::vector<int> ownIndices;
  for (double hz : own) ownIndices.push_back(indexOf(hz));
  SinkToneTracker tracker(kTones, ownIndices);
  ToneWindowCutter cutter(kRate);
  // Uneven chunks, so windows straddle reads.
  constexpr std::size_t kChunk = 1'237;
  for (std::size_t at = 0; at < samples.size(); at += kChunk) {
    const auto n = std::min(kChunk, samples.size() - at);
    cutter.feed(std::span(samples).subspan(at, n), [&](const ToneWindow& w) { tracker.add(w); });
  }
  tracker.finish();
  return tracker;
}

TEST(ToneWindowCutter, FindsEachToneWithinATenthOfAPercent) {
  for (double hz : {110.0, 117.0, 440.0, 1661.0}) {
    SCOPED_TRACE(hz);
    ToneWindowCutter cutter(kRate);
    int measured = 0, windows = 0;
    cutter.feed(render({{1.0, hz}}), [&](const ToneWindow& w) {
      // The first 50 ms fill the span.
      if (++windows <= 5) return;
      ASSERT_TRUE(w.frequency.has_value()) << "window " << windows;
      EXPECT_NEAR(*w.frequency, hz, hz * 0.001);
      // 10 ms is a period and a bit of the lowest tone: its RMS wobbles.
      EXPECT_NEAR(w.rms, kAmplitude / std::sqrt(2.0), kAmplitude * 0.05);
      ++measured;
    });
    EXPECT_EQ(measured, 95);
  }
}

TEST(ToneWindowCutter, SilenceHasNoFrequency) {
  ToneWindowCutter cutter(kRate);
  cutter.feed(render({{0.5, 0}}), [](const ToneWindow& w) {
    EXPECT_EQ(w.rms, 0);
    EXPECT_FALSE(w.frequency.has_value());
  });
}

struct Case {
  std::string name;
  std::vector<Stretch> recording;
  std::vector<double> own;
  // Every gap: (tone before, tone after), 0 for none; and the longest's length.
  std::vector<std::pair<double, double>> gaps;
  double longestGapSeconds = 0;
  std::vector<std::pair<double, double>> changes;
  std::vector<double> foreign;
};

class SinkToneTrackerTest : public ::testing::TestWithParam<Case> {};

TEST_P(SinkToneTrackerTest, ReportsGapsChangesAndStrangers) {
  const auto& c = GetParam();
  const auto tracker = analyse(render(c.recording), c.own);
  auto hz = [](int tone) { return tone < 0 ? 0.0 : kTones[static_cast<std::size_t>(tone)]; };

  std::vector<std::pair<double, double>> gaps;
  double longest = 0;
  for (const auto& g : tracker.gaps()) {
    gaps.emplace_back(hz(g.toneBefore), hz(g.toneAfter));
    longest = std::max(longest, g.lengthSeconds);
  }
  EXPECT_EQ(gaps, c.gaps);
  EXPECT_NEAR(longest, c.longestGapSeconds, 0.015);
  std::vector<std::pair<double, double>> changes;
  for (const auto& ch : tracker.changes()) changes.emplace_back(hz(ch.from), hz(ch.to));
  EXPECT_EQ(changes, c.changes);
  std::vector<double> foreign;
  for (const auto& f : tracker.foreign()) foreign.push_back(hz(f.to));
  EXPECT_EQ(foreign, c.foreign);
  EXPECT_TRUE(tracker.heard());
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, SinkToneTrackerTest,
    ::testing::Values(
        Case{"OneLowTone", {{3, 110}}, {110}, {}, 0, {}, {}},
        Case{"NeighbouringSemitonesAreToldApart", {{2, 110}, {2, 117}, {2, 123}}, {110, 117, 123}, {}, 0,
             {{110, 117}, {117, 123}}, {}},
        Case{"ACrossfadeKeepsTheSound", {{2, 440}, {3, 440, 466}, {2, 466}}, {440, 466}, {}, 0, {{440, 466}}, {}},
        Case{"AShortDipIsNoGap", {{1, 440}, {0.04, 0}, {1, 440}}, {440}, {}, 0, {}, {}},
        Case{"ADropoutInsideATrack", {{1, 440}, {0.08, 0}, {1, 440}}, {440}, {{440, 440}}, 0.08, {}, {}},
        Case{"SilenceBetweenTracks", {{1, 440}, {0.2, 0}, {1, 466}}, {440, 466}, {{440, 466}}, 0.2, {{440, 466}}, {}},
        Case{"SilenceBeforeTheFirstSoundIsNoGap", {{2, 0}, {1, 1661}}, {1661}, {}, 0, {}, {}},
        Case{"StoppedForGood", {{1, 1661}, {1, 0}}, {1661}, {{1661, 0}}, 1.0, {}, {}},
        Case{"AnotherPlayersTone", {{1, 440}, {1, 1568}, {1, 440}}, {440}, {}, 0, {{440, 1568}, {1568, 440}},
             {1568}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace yosk::testing
