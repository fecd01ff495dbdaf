/*
 * Packs a payload into a length-prefixed frame and cuts a growing byte buffer back into such
 * frames. The decoder moves a read offset over the buffer instead of erasing after each frame, so
 * a caller feeds a chunk and then calls next() until it gives nothing.
 */
#include "core/network/rpc/connect_envelope.h"

#include "core/utils/errors.h"

namespace yosk::network {

std::string encodeEnvelope(std::uint8_t flags, std::string_view payload) {
  const auto size = static_cast<std::uint32_t>(payload.size());
  std::string out;
  out.reserve(5 + payload.size());
  out.push_back(static_cast<char>(flags));
  out.push_back(static_cast<char>((size >> 24) & 0xFF));
  out.push_back(static_cast<char>((size >> 16) & 0xFF));
  out.push_back(static_cast<char>((size >> 8) & 0xFF));
  out.push_back(static_cast<char>(size & 0xFF));
  out.append(payload.data(), payload.size());
  return out;
}

std::optional<Envelope> EnvelopeDecoder::next() {
  // offset_ never passes the end of the buffer, so the unsigned subtraction cannot wrap.
  if (buffer_.size() - offset_ < 5) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + offset_);
  const std::uint32_t size = (std::uint32_t{p[1]} << 24) | (std::uint32_t{p[2]} << 16) |
                             (std::uint32_t{p[3]} << 8) | std::uint32_t{p[4]};
  // Checked before the payload is awaited, so an oversized frame fails as soon as its header is
  // in. offset_ stays put, so a further call throws again.
  if (size > kMaxPayload) throw FormatError("Stream message too large");
  if (buffer_.size() - offset_ - 5 < size) return std::nullopt;
  Envelope envelope{p[0], buffer_.substr(offset_ + 5, size)};
  offset_ += 5 + size;
  if (offset_ == buffer_.size()) {
    buffer_.clear();
    offset_ = 0;
  } else if (offset_ > 64 * 1024) {
    // Erasing shifts the bytes that remain, so it waits until more than 64 KiB have been consumed.
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
  return envelope;
}

}  // namespace yosk::network
