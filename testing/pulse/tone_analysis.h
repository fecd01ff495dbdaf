#pragma once
// Measuring tones in a recording of mono 16-bit samples (what MonitorRecorder
// keeps): the energy at one frequency and the total energy per window, the
// longest quiet stretch, and where one tone gave way to another. Pure
// functions over samples, so they are tested without an audio server.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace yosk::testing {

// Mean square of the component at `frequency` (a Hann-windowed Goertzel
// filter, so a tone a few bins away leaks nothing measurable): a sine of
// amplitude a gives a * a / 2, its own RMS squared.
inline double toneEnergy(std::span<const std::int16_t> samples, double frequency, int rate) {
  const std::size_t n = samples.size();
  if (n < 2) return 0;
  const double w = 2 * M_PI * frequency / rate;
  const double coefficient = 2 * std::cos(w);
  double s1 = 0, s2 = 0, windowSum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1));
    windowSum += hann;
    const double s = hann * samples[i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double re = s1 - s2 * std::cos(w);
  const double im = s2 * std::sin(w);
  const double amplitude = 2 * std::sqrt(re * re + im * im) / windowSum;
  return amplitude * amplitude / 2;
}

inline double meanSquare(std::span<const std::int16_t> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (auto v : samples) sum += static_cast<double>(v) * v;
  return sum / static_cast<double>(samples.size());
}

// Two tones' energies and the total mean square, window by window; window i
// covers [i * window, (i + 1) * window) of the recording.
struct ToneLevels {
  std::chrono::milliseconds window{0};
  std::vector<double> first;
  std::vector<double> second;
  std::vector<double> total;

  // The middle of window i, in seconds from the start of the recording.
  double at(double i) const { return (i + 0.5) * std::chrono::duration<double>(window).count(); }
};

inline ToneLevels toneLevels(std::span<const std::int16_t> samples, int rate, double firstFrequency,
                             double secondFrequency, std::chrono::milliseconds window) {
  ToneLevels levels;
  levels.window = window;
  const auto size = static_cast<std::size_t>(rate * window.count() / 1000);
  for (std::size_t at = 0; size > 0 && at + size <= samples.size(); at += size) {
    const auto part = samples.subspan(at, size);
    levels.first.push_back(toneEnergy(part, firstFrequency, rate));
    levels.second.push_back(toneEnergy(part, secondFrequency, rate));
    levels.total.push_back(meanSquare(part));
  }
  return levels;
}

// The longest run of consecutive windows whose RMS is below `threshold`,
// between the first and the last window above it: the silence before the
// sound began and after it ended is no gap.
inline std::chrono::milliseconds longestQuietRun(std::span<const std::int16_t> samples, int rate,
                                                 std::chrono::milliseconds window, double threshold) {
  const auto size = static_cast<std::size_t>(rate * window.count() / 1000);
  std::int64_t run = 0, longest = 0;
  bool heard = false;
  for (std::size_t at = 0; size > 0 && at + size <= samples.size(); at += size) {
    if (std::sqrt(meanSquare(samples.subspan(at, size))) >= threshold) {
      if (heard) longest = std::max(longest, run);
      heard = true;
      run = 0;
    } else {
      ++run;
    }
  }
  return window * longest;
}

// Where a crossfade from the first tone to the second happened, in seconds
// from the start of the recording, read off the window energies.
struct CrossfadeMeasure {
  // The steady energies: the first tone before the fade, the second after it.
  double firstLevel = 0;
  double secondLevel = 0;
  // The first tone fell below `fraction` of its level.
  double start = 0;
  // The second tone reached `fraction` of its level and stayed there.
  double end = 0;
  // The two energies crossed.
  double crossover = 0;
  // Both energies at the crossover, each as a share of its own level.
  double firstShareAtCrossover = 0;
  double secondShareAtCrossover = 0;
  // The lowest total energy between start and end, as a share of the total
  // before the fade.
  double lowestTotalShare = 0;

  double span() const { return end - start; }
};

namespace detail {

// Where the line from (i, a) to (i + 1, b) reaches `level`, in windows,
// kept between the two.
inline double crossing(double i, double a, double b, double level) {
  if (a == b) return i;
  return i + std::clamp((level - a) / (b - a), 0.0, 1.0);
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace detail

// None unless the first tone held steady on its own and the second one took
// over and settled: the crossover is the first window where the second tone
// is the louder one after the first had reached half its peak; each steady
// level is the median of that tone's windows within 10% of its peak on its
// side of the crossover; steady means at least three windows at `fraction` of
// that level, none of them louder than the level divided by `fraction`.
inline std::optional<CrossfadeMeasure> measureCrossfade(const ToneLevels& levels, double fraction) {
  const auto& a = levels.first;
  const auto& b = levels.second;
  const std::size_t n = std::min({a.size(), b.size(), levels.total.size()});
  if (n < 3) return std::nullopt;
  const auto end = static_cast<std::ptrdiff_t>(n);
  const double peakA = *std::max_element(a.begin(), a.begin() + end);
  const double peakB = *std::max_element(b.begin(), b.begin() + end);
  std::size_t onset = 0;
  while (onset < n && a[onset] < peakA / 2) ++onset;
  std::size_t over = onset;
  while (over < n && b[over] <= a[over]) ++over;
  if (onset == n || over == n || over == 0) return std::nullopt;

  CrossfadeMeasure m;
  std::vector<double> steadyA, steadyB;
  for (std::size_t i = onset; i < over; ++i)
    if (a[i] >= 0.9 * peakA) steadyA.push_back(a[i]);
  for (std::size_t i = over; i < n; ++i)
    if (b[i] >= 0.9 * peakB) steadyB.push_back(b[i]);
  m.firstLevel = detail::median(steadyA);
  m.secondLevel = detail::median(steadyB);

  // The first tone holds up to `fall`: the window after the last one before
  // the crossover still at `fraction` of its level.
  const double holdA = fraction * m.firstLevel;
  std::size_t fall = over;
  while (fall > onset && a[fall - 1] < holdA) --fall;
  // The second tone holds from `rise` to the end.
  const double holdB = fraction * m.secondLevel;
  std::size_t rise = n;
  while (rise > over && b[rise - 1] >= holdB) --rise;
  const auto steady = [fraction](const std::vector<double>& v, std::size_t from, std::size_t to, double level) {
    return to >= from + 3 && *std::max_element(v.begin() + static_cast<std::ptrdiff_t>(from),
                                               v.begin() + static_cast<std::ptrdiff_t>(to)) <= level / fraction;
  };
  if (!steady(a, onset, fall, m.firstLevel) || !steady(b, rise, n, m.secondLevel)) return std::nullopt;
  m.start = levels.at(detail::crossing(static_cast<double>(fall - 1), a[fall - 1], a[fall], holdA));
  m.end = levels.at(detail::crossing(static_cast<double>(rise - 1), b[rise - 1], b[rise], holdB));

  const double x = detail::crossing(static_cast<double>(over - 1), a[over - 1] - b[over - 1], a[over] - b[over], 0);
  m.crossover = levels.at(x);
  const auto near = static_cast<std::size_t>(std::lround(x));
  m.firstShareAtCrossover = m.firstLevel > 0 ? a[near] / m.firstLevel : 0;
  m.secondShareAtCrossover = m.secondLevel > 0 ? b[near] / m.secondLevel : 0;

  std::vector<double> totalBefore(levels.total.begin() + static_cast<std::ptrdiff_t>(onset),
                                  levels.total.begin() + static_cast<std::ptrdiff_t>(fall));
  const double totalLevel = detail::median(totalBefore);
  m.lowestTotalShare = totalLevel > 0 ? 1 : 0;
  for (std::size_t i = fall; i <= rise && totalLevel > 0; ++i)
    m.lowestTotalShare = std::min(m.lowestTotalShare, levels.total[i] / totalLevel);
  return m;
}

}  // namespace yosk::testing
