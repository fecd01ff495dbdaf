#pragma once
// A sink's recording analysed as it arrives and never kept, for runs of an
// hour: every 10 ms window's RMS level and dominant frequency, the silences
// inside the sound, the changes from one known tone to another and any tone
// that does not belong to the sink. Memory stays fixed however long it runs.
// Pure code over samples, tested without an audio server.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace yosk::testing {

// One 10 ms window: its RMS (16-bit scale) and, when the last 50 ms hold one
// clear tone, that tone's frequency.
struct ToneWindow {
  double rms = 0;
  std::optional<double> frequency;
};

// Cuts samples into windows. The frequency comes from the positive-going zero
// crossings of the last 50 ms (interpolated between samples): evenly spaced
// crossings are one tone; uneven ones (two tones mixing, noise) give none.
class ToneWindowCutter {
 public:
  static constexpr int kWindowsPerSecond = 100;
  static constexpr double kSpanSeconds = 0.05;
  // Below this the crossings are not trusted.
  static constexpr double kHysteresis = 64;

  explicit ToneWindowCutter(int rate) : rate_(rate), window_(static_cast<std::size_t>(rate / kWindowsPerSecond)) {}

  template <class OnWindow>
  void feed(std::span<const std::int16_t> samples, OnWindow&& onWindow) {
    for (auto v : samples) {
      const double x = v;
      if (x < -kHysteresis) armed_ = true;
      if (armed_ && x >= 0 && previous_ < 0) {
        // Where the line between the two samples meets zero.
        crossings_.push_back(static_cast<double>(index_) - x / (x - previous_));
        armed_ = false;
      }
      previous_ = x;
      sum_ += x * x;
      ++index_;
      if (++filled_ == window_) {
        onWindow(close());
      }
    }
  }

 private:
  ToneWindow close() {
    ToneWindow w;
    w.rms = std::sqrt(sum_ / static_cast<double>(window_));
    sum_ = 0;
    filled_ = 0;
    const double from = static_cast<double>(index_) - kSpanSeconds * rate_;
    while (!crossings_.empty() && crossings_.front() < from) crossings_.pop_front();
    if (crossings_.size() >= 3) {
      double shortest = 1e18, longest = 0;
      for (std::size_t i = 1; i < crossings_.size(); ++i) {
        const double period = crossings_[i] - crossings_[i - 1];
        shortest = std::min(shortest, period);
        longest = std::max(longest, period);
      }
      if (longest <= shortest * 1.02) {
        const double periods = static_cast<double>(crossings_.size() - 1);
        w.frequency = periods * rate_ / (crossings_.back() - crossings_.front());
      }
    }
    return w;
  }

  int rate_;
  std::size_t window_;
  std::size_t filled_ = 0;
  std::int64_t index_ = 0;
  double sum_ = 0;
  double previous_ = 0;
  bool armed_ = false;
  std::deque<double> crossings_;
};

// What one sink carried, from its windows.
class SinkToneTracker {
 public:
  // Quieter than this (about -55 dBFS) is silence.
  static constexpr double kSilentRms = 60;
  // A silence longer than this inside the sound is a gap.
  static constexpr int kGapWindows = 5;
  // A tone counts once it held this long, so that a stray estimate does not.
  static constexpr int kSettledWindows = 5;
  // A frequency within this share of a known tone is that tone.
  static constexpr double kTolerance = 0.02;

  struct Gap {
    double startSeconds = 0;
    double lengthSeconds = 0;
    // The settled tones either side (-1 when none yet); equal: inside a track.
    int toneBefore = -1;
    int toneAfter = -1;
    bool insideTrack() const { return toneBefore >= 0 && toneBefore == toneAfter; }
  };
  struct ToneChange {
    double atSeconds = 0;
    int from = -1;
    int to = -1;
  };

  // `tones`: every known tone's frequency; `own`: the indices into `tones`
  // that this sink may carry.
  SinkToneTracker(std::vector<double> tones, std::vector<int> own) : tones_(std::move(tones)), own_(std::move(own)) {
    windowsOfTone_.assign(tones_.size(), 0);
  }

  void add(const ToneWindow& w) {
    const double at = static_cast<double>(windows_) / ToneWindowCutter::kWindowsPerSecond;
    ++windows_;
    if (w.rms < kSilentRms) {
      if (heard_) ++silentRun_;
      candidateRun_ = 0;
      return;
    }
    if (silentRun_ > kGapWindows) {
      pendingGap_ = Gap{at - static_cast<double>(silentRun_) / ToneWindowCutter::kWindowsPerSecond,
                        static_cast<double>(silentRun_) / ToneWindowCutter::kWindowsPerSecond, settled_, -1};
    }
    silentRun_ = 0;
    if (!heard_) firstSoundSeconds_ = at;
    heard_ = true;
    const int tone = w.frequency ? toneOf(*w.frequency) : -1;
    if (tone < 0) {
      ++unclearWindows_;
      candidateRun_ = 0;
      return;
    }
    ++windowsOfTone_[static_cast<std::size_t>(tone)];
    if (tone == candidate_) {
      ++candidateRun_;
    } else {
      candidate_ = tone;
      candidateRun_ = 1;
    }
    if (candidateRun_ != kSettledWindows) return;
    if (tone != settled_) {
      settle(tone, at);
    } else if (pendingGap_) {
      // The same tone came back after the silence.
      pendingGap_->toneAfter = tone;
      gaps_.push_back(*pendingGap_);
      pendingGap_.reset();
    }
  }

  // At the end of the recording: a gap whose tone after never settled, and a
  // silence still running, are gaps too.
  void finish() {
    if (pendingGap_) gaps_.push_back(*pendingGap_);
    pendingGap_.reset();
    if (silentRun_ > kGapWindows) {
      const double length = static_cast<double>(silentRun_) / ToneWindowCutter::kWindowsPerSecond;
      gaps_.push_back(Gap{seconds() - length, length, settled_, -1});
    }
    silentRun_ = 0;
  }

  const std::vector<Gap>& gaps() const { return gaps_; }
  const std::vector<ToneChange>& changes() const { return changes_; }
  // Settled tones that are not the sink's own, when each began.
  const std::vector<ToneChange>& foreign() const { return foreign_; }
  std::int64_t windowsOfTone(int tone) const { return windowsOfTone_[static_cast<std::size_t>(tone)]; }
  std::int64_t unclearWindows() const { return unclearWindows_; }
  std::int64_t windows() const { return windows_; }
  double seconds() const { return static_cast<double>(windows_) / ToneWindowCutter::kWindowsPerSecond; }
  bool heard() const { return heard_; }
  double firstSoundSeconds() const { return firstSoundSeconds_; }
  int settledTone() const { return settled_; }
  const std::vector<double>& tones() const { return tones_; }

  // The known tone nearest `frequency`, -1 when none is near enough.
  int toneOf(double frequency) const {
    int best = -1;
    double bestError = kTolerance;
    for (std::size_t i = 0; i < tones_.size(); ++i) {
      const double error = std::abs(frequency - tones_[i]) / tones_[i];
      if (error < bestError) {
        bestError = error;
        best = static_cast<int>(i);
      }
    }
    return best;
  }

 private:
  void settle(int tone, double at) {
    if (pendingGap_) {
      pendingGap_->toneAfter = tone;
      gaps_.push_back(*pendingGap_);
      pendingGap_.reset();
    }
    if (settled_ >= 0) changes_.push_back({at, settled_, tone});
    if (std::find(own_.begin(), own_.end(), tone) == own_.end()) foreign_.push_back({at, settled_, tone});
    settled_ = tone;
  }

  std::vector<double> tones_;
  std::vector<int> own_;
  std::vector<std::int64_t> windowsOfTone_;
  std::vector<Gap> gaps_;
  std::vector<ToneChange> changes_;
  std::vector<ToneChange> foreign_;
  std::optional<Gap> pendingGap_;
  std::int64_t windows_ = 0;
  std::int64_t unclearWindows_ = 0;
  int silentRun_ = 0;
  int candidate_ = -1;
  int candidateRun_ = 0;
  int settled_ = -1;
  bool heard_ = false;
  double firstSoundSeconds_ = 0;
};

}  // namespace yosk::testing
