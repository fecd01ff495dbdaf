// Listens to the monitors of a soak's sinks for as long as it runs, without
// keeping the audio: each sink's 10 ms windows go through the streaming tone
// analysis on a thread of its own; every second of every sink is one CSV line;
// at the end (the given seconds, or SIGINT/SIGTERM) a report lists each sink's
// gaps, tone changes and any tone that is not its own.
//
//   soak_monitor <out dir> <seconds> <tones file> <sink>=<Hz>,<Hz>,... ...
//
// The tones file is testing/service/catalog_tones.txt (file|Hz|seconds); a
// sink's Hz list names the tones of its own player's tracks. PULSE_SERVER
// names the server.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/pulse/tone_stream_analysis.h"

namespace {

namespace fs = std::filesystem;
using yosk::testing::SinkToneTracker;
using yosk::testing::ToneWindow;
using yosk::testing::ToneWindowCutter;

constexpr int kRate = 44'100;
// Set by the signal handlers or by main when the time is up; every recorder thread polls it
// between reads.
std::atomic<bool> stopping{false};

struct Sink {
  std::string name;
  // Indexes into the tones list read from the file, not frequencies in Hz.
  std::vector<int> own;
  std::unique_ptr<SinkToneTracker> tracker;
  // Guards tracker and error, which the recorder thread writes while main reads them for a report.
  // The name and own list are complete before the thread starts and stay unchanged.
  std::mutex mutex;
  std::string error;
  std::thread thread;
};

// Keeps the order of the file, because a tone is known everywhere else by its position in this
// list.
std::vector<double> readTones(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<double> tones;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // For "a.mp3|440|180" a is 5 and b is 9, so the three characters from 6 give 440. With no bar
    // at all, a + 1 wraps to 0, the second search fails too, and the check below throws.
    const auto a = line.find('|');
    const auto b = line.find('|', a + 1);
    if (a == std::string::npos || b == std::string::npos) throw std::runtime_error("not file|Hz|seconds: " + line);
    tones.push_back(std::stod(line.substr(a + 1, b - a - 1)));
  }
  return tones;
}

// A negative index means no tone and prints as 0 Hz.
double hzOf(const SinkToneTracker& t, int tone) { return tone < 0 ? 0 : t.tones()[static_cast<std::size_t>(tone)]; }

// Records one sink until stopped; one CSV line per second of its audio.
void record(Sink& sink, const fs::path& out) {
  pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // In bytes: 4410 mono samples of two bytes, 8820 in all, so that the server delivers about every
  // 100 ms, matching the buffer read below.
  attr.fragsize = kRate / 10 * 2;
  int err = 0;
  const std::string monitor = sink.name + ".monitor";
  pa_simple* s = nullptr;
  // Sixteen recorders connecting at once are sometimes refused: try again.
  for (int attempt = 0; attempt < 20 && s == nullptr; ++attempt) {
    // Twenty attempts have 19 pauses between them, so a sink that stays refused is given up after
    // at least 4.75 s.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    s = pa_simple_new(std::getenv("PULSE_SERVER"), "yosk-soak-monitor", PA_STREAM_RECORD, monitor.c_str(), "soak",
                      &format, nullptr, &attr, &err);
  }
  // Only this sink is lost: the other recorders go on, and describe() prints the error in its
  // line.
  if (s == nullptr) {
    std::lock_guard lock(sink.mutex);
    sink.error = "cannot record " + monitor + ": " + pa_strerror(err);
    return;
  }
  std::ofstream csv(out / (sink.name + ".seconds.csv"));
  csv << "second,min_rms,max_rms,tone_hz,unclear_windows\n";
  ToneWindowCutter cutter(kRate);
  std::vector<std::int16_t> buffer(kRate / 10);
  double low = 1e9, high = 0;
  int unclear = 0, inSecond = 0;
  std::vector<int> votes(sink.tracker->tones().size(), 0);
  while (!stopping) {
    if (pa_simple_read(s, buffer.data(), buffer.size() * 2, &err) < 0) {
      std::lock_guard lock(sink.mutex);
      sink.error = std::string("recording failed: ") + pa_strerror(err);
      break;
    }
    // Taken only after the blocking read, so a report never waits for audio to arrive.
    std::lock_guard lock(sink.mutex);
    cutter.feed(buffer, [&](const ToneWindow& w) {
      sink.tracker->add(w);
      low = std::min(low, w.rms);
      high = std::max(high, w.rms);
      // Windows without a frequency, or with one that matches no listed tone, get -1. They cast no
      // vote, and count as unclear only when loud enough not to be silence.
      const int tone = w.frequency ? sink.tracker->toneOf(*w.frequency) : -1;
      if (tone >= 0) ++votes[static_cast<std::size_t>(tone)];
      if (w.rms >= SinkToneTracker::kSilentRms && tone < 0) ++unclear;
      // Leaves the callback, not the read loop: a row is written only once a full second of
      // windows is in, so a partial last second gets none.
      if (++inSecond < ToneWindowCutter::kWindowsPerSecond) return;
      const auto most = std::max_element(votes.begin(), votes.end());
      // The tone with the most windows names the second; on a tie the lower index wins, and
      // without any votes the row shows 0 Hz.
      const int tone1 = *most > 0 ? static_cast<int>(most - votes.begin()) : -1;
      // The tracker already includes the second just finished, hence the minus one: at 1 s
      // recorded the row is numbered 0.
      csv << static_cast<long>(sink.tracker->seconds()) - 1 << ',' << static_cast<long>(low) << ','
          << static_cast<long>(high) << ',' << hzOf(*sink.tracker, tone1) << ',' << unclear << '\n';
      low = 1e9;
      high = 0;
      unclear = 0;
      inSecond = 0;
      std::fill(votes.begin(), votes.end(), 0);
    });
  }
  pa_simple_free(s);
}

// Takes the sink's mutex itself, so a caller must not hold it. Serves both the progress file
// during the run and the final report.
std::string describe(Sink& sink) {
  std::lock_guard lock(sink.mutex);
  const auto& t = *sink.tracker;
  std::ostringstream o;
  o << sink.name << ": " << t.seconds() << " s recorded";
  if (!sink.error.empty()) o << ", ERROR " << sink.error;
  if (!t.heard()) return o.str() + ", never heard\n";
  int inside = 0, atChange = 0, trailing = 0;
  for (const auto& g : t.gaps()) {
    // The order matters: a gap inside a track is counted first, then one followed by another tone,
    // and what remains has no tone after it.
    if (g.insideTrack()) {
      ++inside;
    } else if (g.toneAfter >= 0) {
      ++atChange;
    } else {
      ++trailing;
    }
  }
  o << ", sound from " << t.firstSoundSeconds() << " s, " << t.changes().size() << " tone changes, gaps over "
    << SinkToneTracker::kGapWindows * 10 << " ms: " << inside << " inside a track, " << atChange
    << " at a track change, " << trailing << " unended; " << t.foreign().size() << " foreign tones; "
    << t.unclearWindows() << " of " << t.windows() << " windows unclear (mixing)\n  own tones (windows):";
  for (int tone : sink.own) o << ' ' << hzOf(t, tone) << " Hz " << t.windowsOfTone(tone);
  o << '\n';
  for (const auto& g : t.gaps()) {
    o << "  gap at " << g.startSeconds << " s for " << static_cast<long>(g.lengthSeconds * 1000) << " ms, "
      << hzOf(t, g.toneBefore) << " Hz -> " << hzOf(t, g.toneAfter) << " Hz\n";
  }
  for (const auto& f : t.foreign()) {
    o << "  foreign tone " << hzOf(t, f.to) << " Hz at " << f.atSeconds << " s (after " << hzOf(t, f.from)
      << " Hz)\n";
  }
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <out dir> <seconds> <tones file> <sink>=<Hz>,<Hz>,... ...\n", argv[0]);
    return 64;
  }
  try {
    const fs::path out = argv[1];
    fs::create_directories(out);
    const int seconds = std::stoi(argv[2]);
    const auto tones = readTones(argv[3]);
    std::vector<std::unique_ptr<Sink>> sinks;
    for (int i = 4; i < argc; ++i) {
      const std::string arg = argv[i];
      const auto eq = arg.find('=');
      if (eq == std::string::npos) throw std::runtime_error("not <sink>=<Hz>,...: " + arg);
      auto sink = std::make_unique<Sink>();
      sink->name = arg.substr(0, eq);
      std::stringstream list(arg.substr(eq + 1));
      for (std::string hz; std::getline(list, hz, ',');) {
        int index = -1;
        for (std::size_t k = 0; k < tones.size(); ++k) {
          // Exact comparison works because both sides come from stod, so "440" and "440.0" match.
          // If the file lists a frequency twice, the last index is kept.
          if (tones[k] == std::stod(hz)) index = static_cast<int>(k);
        }
        if (index < 0) throw std::runtime_error(hz + " Hz is not in the tones file");
        sink->own.push_back(index);
      }
      sink->tracker = std::make_unique<SinkToneTracker>(tones, sink->own);
      sinks.push_back(std::move(sink));
    }
    std::signal(SIGINT, [](int) { stopping = true; });
    std::signal(SIGTERM, [](int) { stopping = true; });
    // Started only once all sinks are parsed: each thread holds a reference to its element of the
    // vector, which must not grow or move until the joins below.
    for (auto& s : sinks) s->thread = std::thread([&s, &out] { record(*s, out); });

    const auto began = std::chrono::steady_clock::now();
    auto nextReport = began + std::chrono::minutes(1);
    while (!stopping && std::chrono::steady_clock::now() - began < std::chrono::seconds(seconds)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (std::chrono::steady_clock::now() < nextReport) continue;
      // Counted from the previous due time rather than from now, so late wake-ups don't add up.
      nextReport += std::chrono::minutes(1);
      // Opening truncates the file, so it holds only the latest state.
      std::ofstream progress(out / "audio_progress.txt");
      for (auto& s : sinks) progress << describe(*s);
    }
    // Needed when the time ran out without a signal, as the recorders would otherwise never leave
    // their loops and the joins would hang.
    stopping = true;
    for (auto& s : sinks) s->thread.join();
    std::ofstream report(out / "audio_report.txt");
    for (auto& s : sinks) {
      {
        // The scope ends before describe() locks the same non-recursive mutex. finish() comes
        // after the joins, when no more windows can be added.
        std::lock_guard lock(s->mutex);
        s->tracker->finish();
      }
      const auto text = describe(*s);
      report << text;
      std::fputs(text.c_str(), stdout);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soak_monitor: %s\n", e.what());
    return 1;
  }
}
