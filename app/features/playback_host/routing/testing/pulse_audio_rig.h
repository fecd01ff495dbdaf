#pragma once
// What the output audio tests share on the private PulseAudio server: libmpv
// installed as the audio platform and torn down after the test, and a loop
// run in real time with its virtual clock kept in step (libmpv and the
// server do not follow the virtual clock). Null sinks of a test's own are
// testing/pulse's ScopedNullSink; a 440 Hz tone is served from memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>
#include <functional>
#include <memory>

#include "core/async/manual_event_loop.h"
#include "core/async/stream.h"
#include "quenza/audio_player.h"
#include "quenza/audio_source.h"
#include "quenza_platform_interface/quenza_platform.h"
#include "quenza_mpvlink/quenza_mpvlink.h"
#include "testing/time_scale.h"

namespace yosk::playback_host::testing {

using Bytes = std::vector<std::uint8_t>;

// `quietTail` seconds at the end are a third as loud, to tell them apart.
inline Bytes toneWav(double seconds, double quietTail = 0, std::uint32_t rate = 44100, std::uint16_t channels = 1) {
  auto frames = static_cast<std::uint32_t>(rate * seconds);
  const std::uint32_t n = frames * channels;
  Bytes out;
  out.reserve(44 + std::size_t{n} * 2);
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put(36 + n * 2, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4), put(1, 2), put(channels, 2), put(rate, 4), put(rate * 2 * channels, 4), put(2 * channels, 2), put(16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put(n * 2, 4);
  const auto loudFrames = static_cast<std::uint32_t>(rate * (seconds - quietTail));
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double amplitude = i < loudFrames ? 12000 : 4000;
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * 440 * i / rate)));
    for (std::uint16_t c = 0; c < channels; ++c) put(v, 2);
  }
  return out;
}

// The tone as a stream source, served to libmpv by the player's proxy. Without
// `lengthKnown` it answers like a download whose size is not known yet: the
// whole file from its start, no ranges, no length.
class ToneSource : public quenza::StreamAudioSource {
 public:
  explicit ToneSource(Bytes bytes, bool lengthKnown = true) : bytes_(std::move(bytes)), lengthKnown_(lengthKnown) {}
  async::Future<quenza::StreamAudioResponse> request(std::optional<std::int64_t> start,
                                                     std::optional<std::int64_t> end) override {
    ++requests;
    auto size = static_cast<std::int64_t>(bytes_.size());
    std::int64_t from = std::min(start.value_or(0), size), to = std::min(end.value_or(size), size);
    quenza::StreamAudioResponse r;
    r.contentType = "audio/wav";
    if (lengthKnown_) {
      r.rangesSupported = true;
      r.sourceLength = size;
      r.contentLength = to - from;
      r.offset = start ? std::optional<std::int64_t>(from) : std::nullopt;
    } else {
      from = 0, to = size;
    }
    auto c = async::StreamController<Bytes>::singleSubscription();
    c.add(Bytes(bytes_.begin() + from, bytes_.begin() + to));
    c.close();
    r.stream = c.stream();
    return async::Future<quenza::StreamAudioResponse>::value(r);
  }
  int requests = 0;

 private:
  Bytes bytes_;
  bool lengthKnown_;
};

// Runs `loop` until `done` or the real-time `timeout` (stretched in a
// sanitizer build); false on the time-out.
inline bool runInRealTimeUntil(async::ManualEventLoop& loop, const std::function<bool()>& done,
                               std::chrono::milliseconds timeout) {
  using namespace std::chrono_literals;
  timeout = yosk::testing::scaled(timeout);
  const auto start = std::chrono::steady_clock::now();
  const auto virtualStart = loop.now();
  while (!done()) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed > timeout) return false;
    loop.runUntil(done, 5ms);
    loop.advanceTo(virtualStart + elapsed);
  }
  return true;
}

inline void runInRealTimeFor(async::ManualEventLoop& loop, std::chrono::milliseconds length) {
  using namespace std::chrono_literals;
  const auto end = std::chrono::steady_clock::now() + length;
  runInRealTimeUntil(loop, [&] { return std::chrono::steady_clock::now() >= end; }, length + 1s);
}

// libmpv as the audio platform for one test; every player it made is
// disposed when the rig goes. Make it after the loop.
class MpvAudioRig {
 public:
  explicit MpvAudioRig(async::ManualEventLoop& loop) : loop_(loop) {
    quenza::QuenzaPlatform::setInstance(mpv);
    quenza::AudioPlayer::resetPlatformForTesting();
  }
  ~MpvAudioRig() {
    using namespace std::chrono_literals;
    auto all = mpv->disposeAllPlayers({});
    runInRealTimeUntil(loop_, [&] { return all.isCompleted(); }, 5s);
    // A route check still waiting between its reads ends on its next one;
    // let its timers run out rather than drop them with the loop.
    loop_.advance(2s);
    quenza::AudioPlayer::resetPlatformForTesting();
  }
  MpvAudioRig(const MpvAudioRig&) = delete;
  MpvAudioRig& operator=(const MpvAudioRig&) = delete;

  static bool serverGiven() { return std::getenv("PULSE_SERVER") != nullptr; }

  std::shared_ptr<quenza_mpvlink::QuenzaMpvlink> mpv = std::make_shared<quenza_mpvlink::QuenzaMpvlink>();

 private:
  async::ManualEventLoop& loop_;
};

}  // namespace yosk::playback_host::testing
