// The channel codec between the host program and the app: messages, method
// calls and reply envelopes. Whatever decodes must encode again to bytes that
// decode to the same bytes once more; anything else is a FormatError.
#include <cstdint>
#include <cstdlib>

#include "core/platform/channels/standard_codec.h"
#include "core/utils/errors.h"

namespace ch = yosk::channels;

namespace {

// Compares bytes rather than decoded values, so the check needs no notion of equality between
// values.
void stable(const ch::ByteList& encoded, const ch::ByteList& reencoded) {
  if (encoded != reencoded) std::abort();
}

}  // namespace

// Each reader has its own try block, so an input that one of them refuses still reaches the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ch::ByteList bytes(data, data + size);
  try {
    const auto value = ch::StandardMessageCodec::decode(bytes);
    const auto encoded = ch::StandardMessageCodec::encode(value);
    // The reference is the first encoding, not the input. An input may spell a value differently
    // from the encoder and still pass, as long as encoding, decoding and encoding again gives the
    // same bytes.
    stable(encoded, ch::StandardMessageCodec::encode(ch::StandardMessageCodec::decode(encoded)));
  } catch (const yosk::FormatError&) {
  }
  try {
    const auto call = ch::StandardMethodCodec::decodeMethodCall(bytes);
    const auto encoded = ch::StandardMethodCodec::encodeMethodCall(call);
    stable(encoded, ch::StandardMethodCodec::encodeMethodCall(ch::StandardMethodCodec::decodeMethodCall(encoded)));
  } catch (const yosk::FormatError&) {
  }
  // Only the envelope reader is spared an empty input; the two readers above are given it too.
  if (!bytes.empty()) {
    try {
      const auto envelope = ch::StandardMethodCodec::decodeEnvelope(bytes);
      // The success flag decides which half of the envelope is carried over: the value alone, or
      // the error's code, message and details. The second round reads the flag afresh from the
      // decoded bytes.
      const auto encoded =
          envelope.success ? ch::StandardMethodCodec::encodeSuccessEnvelope(envelope.value)
                           : ch::StandardMethodCodec::encodeErrorEnvelope(envelope.error.code, envelope.error.message,
                                                                          envelope.error.details);
      const auto again = ch::StandardMethodCodec::decodeEnvelope(encoded);
      const auto reencoded = again.success ? ch::StandardMethodCodec::encodeSuccessEnvelope(again.value)
                                           : ch::StandardMethodCodec::encodeErrorEnvelope(
                                                 again.error.code, again.error.message, again.error.details);
      stable(encoded, reencoded);
    } catch (const yosk::FormatError&) {
    }
  }
  return 0;
}
