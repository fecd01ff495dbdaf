#pragma once
// The byte pipe between the host program and the app. Every channel is a name
// on one messenger; what travels is an encoded message of the standard codec.
//
// Contract: used on the UI thread only. `send` never calls back inside the
// call; `reply` runs exactly once, later, with the receiver's answer, or with an
// empty message when the other side has no handler for the channel or did not
// answer. A reply is a fresh buffer owned by the receiver.
#include <functional>
#include <string>

#include "core/platform/channels/encodable_value.h"

namespace yosk::channels {

using BinaryReply = std::function<void(ByteList reply)>;
using BinaryMessageHandler = std::function<void(ByteList message, BinaryReply reply)>;

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;
  virtual void send(const std::string& channel, ByteList message, BinaryReply reply = {}) = 0;
  // An empty handler removes the channel's handler.
  virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

}  // namespace yosk::channels
