/*
 * Carries method calls over a messenger: invokeMethod encodes a call and turns the answer into a
 * MethodReply, while setMethodCallHandler decodes incoming calls and passes each on with a
 * MethodResult to answer through. An empty message means "not implemented" on both sides, written
 * by MethodResult and read by decodeMethodReply. The messenger is held by reference and must
 * outlive the channel.
 */
#include "core/platform/channels/method_channel.h"

#include <exception>

namespace yosk::channels {

void MethodResult::send(ByteList bytes) {
  // Only the first answer counts: reply_ is null afterwards, so later calls and the destructor's
  // notImplemented() do nothing.
  if (!reply_) return;
  auto reply = std::move(reply_);
  reply_ = nullptr;
  reply(std::move(bytes));
}

void MethodResult::success(const EncodableValue& value) { send(StandardMethodCodec::encodeSuccessEnvelope(value)); }

void MethodResult::error(const std::string& code, const std::string& message) {
  send(StandardMethodCodec::encodeErrorEnvelope(code, message));
}

void MethodResult::notImplemented() { send({}); }

MethodReply decodeMethodReply(const ByteList& bytes) {
  MethodReply reply;
  // The kind starts as notImplemented, which is what an empty message means.
  if (bytes.empty()) return reply;
  try {
    Envelope envelope = StandardMethodCodec::decodeEnvelope(bytes);
    if (envelope.success) {
      reply.kind = MethodReply::Kind::success;
      reply.value = std::move(envelope.value);
    } else {
      reply.kind = MethodReply::Kind::error;
      reply.error = std::move(envelope.error);
    }
  } catch (const std::exception&) {
    // Reported as a value because this runs when the reply is delivered, after invokeMethod has
    // returned and its caller could no longer catch anything.
    reply.kind = MethodReply::Kind::malformed;
  }
  return reply;
}

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

MethodChannel::~MethodChannel() {
  // Without the check, a channel used just for calls would remove a handler set by another channel
  // object of the same name.
  if (hasHandler_) messenger_.setMessageHandler(name_, nullptr);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  // Read before the handler is moved into the lambda below.
  hasHandler_ = static_cast<bool>(handler);
  if (!handler) {
    messenger_.setMessageHandler(name_, nullptr);
    return;
  }
  messenger_.setMessageHandler(
      name_, [handler = std::move(handler)](ByteList message, BinaryReply reply) {
        MethodCall call;
        try {
          call = StandardMethodCodec::decodeMethodCall(message);
        } catch (const std::exception&) {
          reply({});  // not a method call of this codec: nobody here can answer it
          return;
        }
        // The result owns the reply function, so a handler may move it away and answer later.
        handler(call, MethodResult(std::move(reply)));
      });
}

void MethodChannel::invokeMethod(const std::string& method, EncodableValue arguments,
                                 std::function<void(MethodReply)> onReply) {
  ByteList message = StandardMethodCodec::encodeMethodCall({method, std::move(arguments)});
  if (!onReply) {
    messenger_.send(name_, std::move(message));
    return;
  }
  // Captures the callback but not this, so the channel may be destroyed while the reply is
  // pending.
  messenger_.send(name_, std::move(message),
                  [onReply = std::move(onReply)](ByteList bytes) { onReply(decodeMethodReply(bytes)); });
}

}  // namespace yosk::channels
