#pragma once
// The standard message and method codec, byte-compatible with the UI
// toolkit's own: little-endian, sizes as 1, 3 or 5 bytes, doubles aligned to 8
// from the start of the message. Supported types: null, bool, 32/64-bit
// integers, double, UTF-8 string, byte list, list and map. Decoding rejects
// anything else (other type tags, truncation, bad UTF-8, duplicate map keys,
// trailing bytes) with yosk::FormatError.
#include <optional>
#include <string>

#include "core/platform/channels/encodable_value.h"

namespace yosk::channels {

struct MethodCall {
  std::string method;
  EncodableValue arguments;  // null when the call carries none
};

// A decoded reply envelope.
struct MethodError {
  std::string code;
  std::optional<std::string> message;
  EncodableValue details;
};

struct Envelope {
  bool success = true;
  EncodableValue value;  // success
  MethodError error;     // !success
};

namespace StandardMessageCodec {
ByteList encode(const EncodableValue& value);
EncodableValue decode(const ByteList& bytes);
}  // namespace StandardMessageCodec

namespace StandardMethodCodec {
ByteList encodeMethodCall(const MethodCall& call);
MethodCall decodeMethodCall(const ByteList& bytes);
ByteList encodeSuccessEnvelope(const EncodableValue& value);
ByteList encodeErrorEnvelope(const std::string& code, const std::optional<std::string>& message,
                             const EncodableValue& details = {});
// An empty message is not an envelope: it means "not implemented" and the
// caller checks for it first.
Envelope decodeEnvelope(const ByteList& bytes);
}  // namespace StandardMethodCodec

}  // namespace yosk::channels
