#pragma once
// The 5-byte framing of Connect streams: one flags byte, a big-endian 32-bit
// length, then the payload.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yosk::network {

inline constexpr std::uint8_t kEnvelopeCompressed = 0x01;
inline constexpr std::uint8_t kEnvelopeEndStream = 0x02;

struct Envelope {
  std::uint8_t flags = 0;
  std::string payload;
};

std::string encodeEnvelope(std::uint8_t flags, std::string_view payload);

// Splits a byte stream that arrives in arbitrary chunks back into envelopes.
class EnvelopeDecoder {
 public:
  // Larger frames are refused: a hostile or broken peer cannot make us buffer
  // without bound.
  static constexpr std::uint32_t kMaxPayload = 16u * 1024 * 1024;

  void feed(std::string_view bytes) { buffer_.append(bytes.data(), bytes.size()); }
  // The next complete envelope, if one is buffered. Throws FormatError for a
  // frame larger than kMaxPayload.
  std::optional<Envelope> next();
  // Bytes of a frame that has started but not finished.
  bool hasPartial() const { return offset_ < buffer_.size(); }

 private:
  std::string buffer_;
  std::size_t offset_ = 0;
};

}  // namespace yosk::network
