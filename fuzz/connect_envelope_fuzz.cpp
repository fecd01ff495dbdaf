// The framing of Connect streams, fed in chunks of the size the first byte
// names. The envelopes read back, encoded again, are exactly the bytes they
// came from; a frame over the limit is a FormatError.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/network/rpc/connect_envelope.h"
#include "core/utils/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = std::size_t{data[0]} + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  yosk::network::EnvelopeDecoder decoder;
  std::string reencoded;
  try {
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      decoder.feed(stream.substr(at, chunk));
      while (auto envelope = decoder.next()) {
        reencoded += yosk::network::encodeEnvelope(envelope->flags, envelope->payload);
      }
    }
  } catch (const yosk::FormatError&) {
    return 0;
  }
  if (stream.substr(0, reencoded.size()) != reencoded) std::abort();
  // What is left over is one unfinished frame.
  if (decoder.hasPartial() != (reencoded.size() < stream.size())) std::abort();
  return 0;
}
