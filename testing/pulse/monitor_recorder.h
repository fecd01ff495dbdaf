#pragma once
// Helpers for tests on the private PulseAudio server of the "pulse" fixture
// (PULSE_SERVER names it): null sinks of a test's own, loaded and unloaded
// with pactl, and a recorder of one sink's monitor on its own thread.
//
// Start the recorder before playback starts: an idle null sink renders up to
// two seconds ahead, so audio written before the recorder connected may never
// reach it. A test that needs the start of the sound waits until the recorder
// is delivering().
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace yosk::testing {

// A null sink loaded for one test (the fixture's own sinks are shared by
// tests running in parallel); unloaded when it goes.
class ScopedNullSink {
 public:
  // `description` is what the sink is listed as (its name when empty); no quotes in it.
  explicit ScopedNullSink(std::string name, std::string description = {}) : name_(std::move(name)) {
    std::string shown;
    for (char c : description.empty() ? name_ : description) shown += c == ' ' ? std::string("\\ ") : std::string(1, c);
    const std::string command = "pactl load-module module-null-sink sink_name=" + name_ +
                                " 'sink_properties=device.description=\"" + shown + "\"' 2>/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) throw std::runtime_error("pactl did not start");
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    ::pclose(out);
    if (!read) throw std::runtime_error("pactl did not load the sink " + name_);
    module_ = std::atoi(line);
  }
  ~ScopedNullSink() {
    const std::string command = "pactl unload-module " + std::to_string(module_) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not unload the sink %s\n", name_.c_str());
  }
  ScopedNullSink(const ScopedNullSink&) = delete;
  ScopedNullSink& operator=(const ScopedNullSink&) = delete;

  const std::string& name() const { return name_; }
  // The endpoint id libmpv takes for it.
  std::string endpoint() const { return "pulse/" + name_; }

 private:
  std::string name_;
  int module_ = -1;
};

// Records `sink`'s monitor for `length` (or until stopped) on its own
// thread, in mono 16-bit samples at 44.1 kHz; keeps the samples and the RMS
// of every 100 ms.
class MonitorRecorder {
 public:
  static constexpr int kRate = 44'100;

  MonitorRecorder(std::string sink, std::chrono::milliseconds length)
      : thread_([this, sink = std::move(sink), length] { record(sink, length); }) {}
  ~MonitorRecorder() {
    if (thread_.joinable()) thread_.join();
  }
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;

  bool done() const { return done_; }
  // The monitor delivers: what reaches the sink from now on is recorded. A
  // fresh sink's monitor starts delivering a while (about two seconds) after
  // the recorder connected; sound played before that is lost.
  bool delivering() const { return delivering_; }
  // Ends the recording after the 100 ms under way.
  void stop() { stopping_ = true; }
  // Waits for the end; empty when the monitor could not be recorded.
  const std::string& error() {
    join();
    return error_;
  }
  // Everything recorded, once the recording ended.
  const std::vector<std::int16_t>& samples() {
    join();
    return samples_;
  }
  // The loudest 100 ms.
  double peakRms() {
    join();
    double peak = 0;
    for (double w : windows_) peak = std::max(peak, w);
    return peak;
  }
  // How many 100 ms windows were louder than `threshold`.
  int windowsAbove(double threshold) {
    join();
    int n = 0;
    for (double w : windows_) n += w > threshold ? 1 : 0;
    return n;
  }

  // When the first sample louder than `level` after `since` reached the
  // monitor, by each window's read time; none when nothing that loud came.
  std::optional<std::chrono::steady_clock::time_point> firstAbove(int level,
                                                                  std::chrono::steady_clock::time_point since) {
    join();
    for (std::size_t w = 0; w < readAt_.size(); ++w) {
      if (readAt_[w] <= since) continue;
      for (std::size_t i = 0; i < static_cast<std::size_t>(kWindow); ++i) {
        if (std::abs(static_cast<int>(samples_[w * kWindow + i])) <= level) continue;
        const auto after = std::chrono::microseconds((kWindow - i) * 1'000'000 / kRate);
        return readAt_[w] - after;
      }
    }
    return std::nullopt;
  }

 private:
  static constexpr int kWindow = kRate / 10;

  void join() {
    if (thread_.joinable()) thread_.join();
  }

  void record(const std::string& sink, std::chrono::milliseconds length) {
    pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = kWindow * 2;
    int err = 0;
    const std::string monitor = sink + ".monitor";
    pa_simple* s = pa_simple_new(std::getenv("PULSE_SERVER"), "yosk-test-recorder", PA_STREAM_RECORD,
                                 monitor.c_str(), "monitor", &format, nullptr, &attr, &err);
    if (s == nullptr) {
      error_ = "cannot record " + monitor;
      done_ = true;
      return;
    }
    const auto windows = static_cast<std::size_t>(length.count() / 100);
    std::vector<std::int16_t> buffer(kWindow);
    for (std::size_t i = 0; i < windows && !stopping_; ++i) {
      if (pa_simple_read(s, buffer.data(), buffer.size() * 2, &err) < 0) {
        error_ = "recording failed";
        break;
      }
      double sum = 0;
      for (auto v : buffer) sum += static_cast<double>(v) * v;
      windows_.push_back(std::sqrt(sum / static_cast<double>(buffer.size())));
      samples_.insert(samples_.end(), buffer.begin(), buffer.end());
      readAt_.push_back(std::chrono::steady_clock::now());
      delivering_ = true;
    }
    pa_simple_free(s);
    done_ = true;
  }

  std::atomic<bool> done_{false};
  std::atomic<bool> delivering_{false};
  std::atomic<bool> stopping_{false};
  std::string error_;
  std::vector<double> windows_;
  std::vector<std::int16_t> samples_;
  std::vector<std::chrono::steady_clock::time_point> readAt_;  // one per window
  std::thread thread_;
};

}  // namespace yosk::testing
