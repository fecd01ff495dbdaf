// The sounds made at build time, read the way the player reads any asset
// (through the default asset reader into the private cache copy): found under
// the names the app asks for, and the signal each was meant to be.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/storage/testing/temp_dir.h"
#include "quenza/audio_source.h"

namespace yosk::assets {
namespace {

// A default-constructed Wav, with every number 0, stands for a sound that could not be read; the
// tests look at channels == 0 to tell.
struct Wav {
  int format = 0, channels = 0, rate = 0, bits = 0;
  std::vector<std::int16_t> samples;  // interleaved

  // samples counts both sides of a stereo file, so 88200 samples / 2 channels / 44100 gives 1.0
  // second. Needs channels and rate above 0.
  double seconds() const { return static_cast<double>(samples.size()) / channels / rate; }
  // The first channel between two times, as values of -1 to 1.
  std::vector<double> channel(double from, double to) const {
    std::vector<double> out;
    // The index counts frames, and i * channels lands on the first sample of each: 0.1 to 0.9 at
    // 44100 reads frames 4410 to 39689. The range must lie within the sound.
    for (auto i = static_cast<std::size_t>(from * rate); i < static_cast<std::size_t>(to * rate); ++i)
      out.push_back(samples[i * channels] / 32768.0);
    return out;
  }
};

// Reads a little-endian number of up to four bytes, last byte first: 44 AC 00 00 becomes 0xAC44,
// or 44100. The cast keeps a byte such as AC from being sign-extended over the higher bits.
std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Walks the chunks in file order and skips unknown ones, so extra metadata before the samples does
// no harm.
Wav parse(const std::string& b) {
  Wav w;
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return w;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const std::size_t size = le(b, at + 4, 4);
    if (id == "fmt ") {
      w.format = static_cast<int>(le(b, at + 8, 2));
      w.channels = static_cast<int>(le(b, at + 10, 2));
      w.rate = static_cast<int>(le(b, at + 12, 4));
      w.bits = static_cast<int>(le(b, at + 22, 2));
    } else if (id == "data") {
      // A declared size beyond the end of the file is cut to the bytes that are there, and an odd
      // last byte is dropped.
      w.samples.resize(std::min(size, b.size() - at - 8) / 2);
      std::memcpy(w.samples.data(), b.data() + at + 8, w.samples.size() * 2);
    }
    // Chunks are padded to an even length that size leaves out: a size of 5 moves on by 8 + 5 + 1
    // = 14.
    at += 8 + size + (size & 1);
  }
  return w;
}

double peak(const std::vector<double>& s) {
  double p = 0;
  for (double v : s) p = std::max(p, std::abs(v));
  return p;
}
double rms(const std::vector<double>& s) {
  double sum = 0;
  for (double v : s) sum += v * v;
  return s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
}
// The amplitude of one frequency in the samples (Goertzel).
double toneAmplitude(const std::vector<double>& s, double hz, int rate) {
  const double w = 2 * M_PI * hz / rate;
  double s1 = 0, s2 = 0;
  for (double v : s) {
    const double s0 = v + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  // Rounding can push power just below 0, hence the clamp. A sine of amplitude A over N samples
  // has magnitude A * N / 2, so 2 / N gives A back; s must not be empty.
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(s.size());
}
int upwardCrossings(const std::vector<double>& s) {
  int n = 0;
  // Counts one per cycle, also when a sample is exactly 0: -1, 0, 1 is one crossing.
  for (std::size_t i = 1; i < s.size(); ++i) n += (s[i - 1] < 0 && s[i] >= 0) ? 1 : 0;
  return n;
}

class AppSoundsTest : public ::testing::Test {
 protected:
  AppSoundsTest() { ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1); }
  ~AppSoundsTest() override { ::unsetenv("XDG_CACHE_HOME"); }

  Wav sound(const std::string& assetPath) {
    auto copied = quenza::cachedAssetFile(assetPath);
    // The copy completes only through work on this loop, so it must run before the result is read.
    loop.runUntilIdle();
    EXPECT_TRUE(copied.isCompleted());
    if (!copied.isCompleted() || copied.hasError()) {
      ADD_FAILURE() << assetPath << ": " << async::testing::UncaughtTrap::message(copied.errorPtr());
      return {};
    }
    std::ifstream in(copied.get(), std::ios::binary);
    Wav w = parse(std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_EQ(w.format, 1) << assetPath << " is not plain PCM";
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 44100);
    EXPECT_EQ(w.bits, 16);
    return w;
  }

  storage::testing::TempDir dir;
  async::ManualEventLoop loop;
};

TEST_F(AppSoundsTest, TheDecoderCheckIsOneSecondOfAQuiet440HzTone) {
  const Wav w = sound("assets/diagnostics/decoder-smoke.wav");
  if (w.channels == 0) return;
  EXPECT_DOUBLE_EQ(w.seconds(), 1.0);
  const auto all = w.channel(0, 1.0);
  EXPECT_NEAR(peak(all), 0.1, 0.005);  // -20 dBFS
  const auto middle = w.channel(0.1, 0.9);
  // A sine's RMS is its peak over the square root of 2, here about 0.0707; the window leaves out
  // the ramps, which would lower it.
  EXPECT_NEAR(rms(middle), 0.1 / std::sqrt(2.0), 0.003);
  // 0.8 s at 440 Hz is 352 cycles; the 2 allows for cut cycles at the window's edges.
  EXPECT_NEAR(upwardCrossings(middle), 0.8 * 440, 2);
  // Ramped at both ends: no click.
  EXPECT_LT(std::abs(all.front()), 0.001);
  EXPECT_LT(std::abs(all.back()), 0.001);
}

TEST_F(AppSoundsTest, TheListenTestIsAChimeThatDiesAway) {
  const Wav w = sound("assets/diagnostics/output-listen-test.wav");
  if (w.channels == 0) return;
  EXPECT_DOUBLE_EQ(w.seconds(), 2.5);
  EXPECT_NEAR(peak(w.channel(0, 2.5)), 0.5, 0.01);  // -6 dBFS
  const double start = rms(w.channel(0.05, 0.3));
  const double middle = rms(w.channel(1.2, 1.4));
  const double end = rms(w.channel(2.4, 2.5));
  EXPECT_GT(start, 0.1);
  EXPECT_LT(middle, start);
  EXPECT_LT(end, start / 10);
  // A chord of four partials, the lowest the loudest; nothing in between.
  const auto attack = w.channel(0.05, 0.3);
  const double c5 = toneAmplitude(attack, 523.25, w.rate);
  for (double hz : {659.25, 783.99, 1046.5}) {
    SCOPED_TRACE(hz);
    const double a = toneAmplitude(attack, hz, w.rate);
    EXPECT_GT(a, 0.2 * c5);
    EXPECT_LT(a, c5);
  }
  // A 0.25 s window separates tones about 4 Hz apart, and the closest probe, 600, is 59 Hz from a
  // partial, so little of the chord leaks in.
  for (double hz : {440.0, 600.0, 900.0}) EXPECT_LT(toneAmplitude(attack, hz, w.rate), 0.05 * c5) << hz;
}

}  // namespace
}  // namespace yosk::assets
