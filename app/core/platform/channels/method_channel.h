#pragma once
// A named method channel over a messenger with the standard method codec.
// Handlers answer through a MethodResult; one that goes unanswered answers
// "not implemented" when it is destroyed.
#include <functional>
#include <memory>
#include <string>

#include "core/platform/channels/binary_messenger.h"
#include "core/platform/channels/standard_codec.h"

namespace yosk::channels {

class MethodResult {
 public:
  explicit MethodResult(BinaryReply reply) : reply_(std::move(reply)) {}
  MethodResult(MethodResult&&) = default;
  MethodResult& operator=(MethodResult&&) = delete;
  ~MethodResult() { notImplemented(); }

  void success(const EncodableValue& value = {});
  // Error replies on these channels carry a code and a message, never details.
  void error(const std::string& code, const std::string& message);
  void notImplemented();

 private:
  void send(ByteList bytes);
  BinaryReply reply_;
};

// What a caller receives for one invocation.
struct MethodReply {
  enum class Kind { success, error, notImplemented, malformed };
  Kind kind = Kind::notImplemented;
  EncodableValue value;
  MethodError error;
};

using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult result)>;

class MethodChannel {
 public:
  MethodChannel(BinaryMessenger& messenger, std::string name);
  ~MethodChannel();
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  const std::string& name() const { return name_; }
  // An empty handler removes it; the channel removes its handler when destroyed.
  void setMethodCallHandler(MethodCallHandler handler);
  void invokeMethod(const std::string& method, EncodableValue arguments,
                    std::function<void(MethodReply)> onReply = {});

 private:
  BinaryMessenger& messenger_;
  std::string name_;
  bool hasHandler_ = false;
};

MethodReply decodeMethodReply(const ByteList& bytes);

}  // namespace yosk::channels
