#pragma once
// A generated sine tone as an in-memory WAV file, served to a deck's player
// like any stream source: ranged, with its length known. For audio tests that
// need to tell one deck's sound from another's on a recording.
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "quenza/audio_source.h"

namespace yosk::player::testing {

// `seconds` of a mono 16-bit sine of `frequency` at `amplitude`, as a WAV file.
inline std::vector<std::uint8_t> toneWav(double frequency, double seconds, double amplitude = 12'000,
                                         std::uint32_t rate = 44'100) {
  const auto frames = static_cast<std::uint32_t>(rate * seconds);
  std::vector<std::uint8_t> out;
  out.reserve(44 + std::size_t{frames} * 2);
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put(36 + frames * 2, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4), put(1, 2), put(1, 2), put(rate, 4), put(rate * 2, 4), put(2, 2), put(16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put(frames * 2, 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2 * M_PI * frequency * i / rate);
    put(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v))), 2);
  }
  return out;
}

// Serves `bytes` for any range at once.
class MemoryAudioSource : public quenza::StreamAudioSource {
 public:
  explicit MemoryAudioSource(std::vector<std::uint8_t> bytes, std::string contentType = "audio/wav")
      : bytes_(std::move(bytes)), contentType_(std::move(contentType)) {}

  async::Future<quenza::StreamAudioResponse> request(std::optional<std::int64_t> start,
                                                     std::optional<std::int64_t> end) override {
    ++requests_;
    const auto size = static_cast<std::int64_t>(bytes_.size());
    const std::int64_t from = std::min(start.value_or(0), size);
    const std::int64_t to = std::max(from, std::min(end.value_or(size), size));
    quenza::StreamAudioResponse response;
    response.rangesSupported = true;
    response.sourceLength = size;
    response.contentLength = to - from;
    response.offset = start ? std::optional<std::int64_t>(from) : std::nullopt;
    response.contentType = contentType_;
    auto body = async::StreamController<std::vector<std::uint8_t>>::singleSubscription();
    body.add(std::vector<std::uint8_t>(bytes_.begin() + from, bytes_.begin() + to));
    body.close();
    response.stream = body.stream();
    return async::Future<quenza::StreamAudioResponse>::value(std::move(response));
  }

  int requests() const { return requests_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::string contentType_;
  int requests_ = 0;
};

}  // namespace yosk::player::testing
