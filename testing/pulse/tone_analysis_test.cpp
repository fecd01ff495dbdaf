// The tone measurements on synthetic recordings whose answer is known.
#include "testing/pulse/tone_analysis.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace yosk::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 44'100;
constexpr double kLow = 440;
constexpr double kHigh = 1'000;
constexpr double kAmplitude = 12'000;

// `seconds` of two tones whose amplitudes follow `gains(t)` (first, second).
std::vector<std::int16_t> render(double seconds, const std::function<std::pair<double, double>(double)>& gains,
                                 double low = kLow, double high = kHigh) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const auto [a, b] = gains(t);
    const double v = a * kAmplitude * std::sin(2 * M_PI * low * t) + b * kAmplitude * std::sin(2 * M_PI * high * t + 1);
    out[i] = static_cast<std::int16_t>(std::lround(v));
  }
  return out;
}

// The gains of an equal-power fade of `length` starting at `from`, moving in
// 50 ms steps as the deck volumes do, with silence before `lead`.
std::function<std::pair<double, double>(double)> equalPower(double lead, double from, double length) {
  return [=](double t) -> std::pair<double, double> {
    if (t < lead) return {0, 0};
    const double x = std::clamp(std::floor((t - from) / 0.05) * 0.05 / length, 0.0, 1.0);
    return {std::cos(x * M_PI / 2), std::sin(x * M_PI / 2)};
  };
}

TEST(ToneAnalysisTest, ToneEnergyFindsEachToneAndIgnoresTheOther) {
  struct Case {
    std::string name;
    double low, high;        // the amplitudes rendered, as gains
    double lowFrequency;     // the first tone's frequency
    std::size_t length;      // samples in the window
  };
  const std::vector<Case> cases = {
      {"the first tone alone", 1, 0, kLow, 4'410},
      {"the second tone alone", 0, 1, kLow, 4'410},
      {"both, unequal", 0.8, 0.3, kLow, 4'410},
      {"not a whole number of cycles", 0.5, 0.5, 437, 4'410},
      {"a short window", 1, 1, kLow, 2'205},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto samples = render(0.2, [&](double) { return std::pair{c.low, c.high}; }, c.lowFrequency);
    const std::span<const std::int16_t> window(samples.data() + 1'000, c.length);
    const double full = kAmplitude * kAmplitude / 2;
    // A missing tone reads below a millionth of a full one.
    EXPECT_NEAR(toneEnergy(window, c.lowFrequency, kRate), c.low * c.low * full, 0.01 * full + 1e-6 * full);
    EXPECT_NEAR(toneEnergy(window, kHigh, kRate), c.high * c.high * full, 0.01 * full + 1e-6 * full);
    EXPECT_NEAR(meanSquare(window), (c.low * c.low + c.high * c.high) * full, 0.02 * full);
  }
}

TEST(ToneAnalysisTest, ACrossfadeIsFoundWhereItWasRendered) {
  // At `fraction` the first tone has fallen to cos² = fraction and the second
  // risen to sin² = fraction: the measured span leaves out acos(√fraction)
  // of the quarter turn at each end.
  const auto expectedSpan = [](double length, double fraction) {
    return length * (1 - 4 * std::acos(std::sqrt(fraction)) / M_PI);
  };
  struct Case {
    std::string name;
    double length;    // of the fade, s
    double fraction;  // of the steady levels
  };
  const std::vector<Case> cases = {
      {"3 s, measured at 99%", 3.0, 0.99},
      {"3 s, measured at 90%", 3.0, 0.90},
      {"1.5 s, measured at 99%", 1.5, 0.99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double from = 2.0;
    const auto samples = render(from + c.length + 2, equalPower(0.4, from, c.length));
    const auto m = measureCrossfade(toneLevels(samples, kRate, kLow, kHigh, 100ms), c.fraction);
    ASSERT_TRUE(m);
    const double full = kAmplitude * kAmplitude / 2;
    EXPECT_NEAR(m->firstLevel, full, 0.01 * full);
    EXPECT_NEAR(m->secondLevel, full, 0.01 * full);
    // Within a window of the true times.
    EXPECT_NEAR(m->span(), expectedSpan(c.length, c.fraction), 0.1);
    EXPECT_NEAR((m->start + m->end) / 2, from + c.length / 2, 0.1);
    EXPECT_NEAR(m->crossover, from + c.length / 2, 0.06);
    EXPECT_NEAR(m->firstShareAtCrossover, 0.5, 0.1);
    EXPECT_NEAR(m->secondShareAtCrossover, 0.5, 0.1);
    EXPECT_GT(m->lowestTotalShare, 0.97) << "an equal-power fade keeps its loudness";
  }
}

TEST(ToneAnalysisTest, WhatIsNotAnEqualPowerCrossfadeShowsInTheMeasure) {
  const auto levels = [](const std::function<std::pair<double, double>(double)>& gains) {
    return toneLevels(render(6, gains), kRate, kLow, kHigh, 100ms);
  };
  // A cut from one tone to the other: the window holding it and its
  // neighbours, two windows at most.
  const auto cut = measureCrossfade(levels([](double t) { return t < 3.03 ? std::pair{1.0, 0.0} : std::pair{0.0, 1.0}; }),
                                    0.99);
  ASSERT_TRUE(cut);
  EXPECT_LE(cut->span(), 0.2);
  EXPECT_NEAR(cut->crossover, 3.03, 0.06);

  // Amplitudes that cross linearly dip by half in energy at the middle.
  const auto linear = measureCrossfade(levels([](double t) {
                                         const double x = std::clamp((t - 1.5) / 3, 0.0, 1.0);
                                         return std::pair{1 - x, x};
                                       }),
                                       0.99);
  ASSERT_TRUE(linear);
  EXPECT_NEAR(linear->lowestTotalShare, 0.5, 0.05);

  // The second tone never takes over, or never settles before the end.
  EXPECT_FALSE(measureCrossfade(levels([](double) { return std::pair{1.0, 0.2}; }), 0.99));
  EXPECT_FALSE(measureCrossfade(levels(equalPower(0.4, 3, 3)), 0.99));
  EXPECT_FALSE(measureCrossfade(levels([](double) { return std::pair{0.0, 0.0}; }), 0.99));
}

TEST(ToneAnalysisTest, TheLongestQuietRunIsTheLongestGap) {
  struct Case {
    std::string name;
    double gap;  // s of silence in the middle of the crossfade
  };
  const std::vector<Case> cases = {{"none", 0}, {"30 ms", 0.030}, {"80 ms", 0.080}, {"250 ms", 0.250}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Silence before the first tone and after the second is no gap.
    const auto fade = equalPower(0.4, 1, 3);
    const auto samples = render(5, [&](double t) {
      return (t >= 2.4637 && t < 2.4637 + c.gap) || t >= 4.6 ? std::pair{0.0, 0.0} : fade(t);
    });
    // Quiet: an RMS below 5% of the tone's.
    const auto quiet = longestQuietRun(samples, kRate, 10ms, 0.05 * kAmplitude / std::sqrt(2));
    // The windows wholly inside the gap: one fewer when it straddles a border.
    EXPECT_GE(static_cast<double>(quiet.count()), c.gap * 1000 - 10.5);
    EXPECT_LE(static_cast<double>(quiet.count()), c.gap * 1000 + 0.5);
  }
}

}  // namespace
}  // namespace yosk::testing
