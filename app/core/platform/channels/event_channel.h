#pragma once
// The sending side of an event channel: the listener subscribes with the
// method call "listen" and unsubscribes with "cancel"; events travel back on
// the same channel name as success envelopes, errors as error envelopes and
// the end of the stream as an empty message.
#include <functional>
#include <memory>
#include <string>

#include "core/platform/channels/binary_messenger.h"
#include "core/platform/channels/standard_codec.h"

namespace yosk::channels {

// Valid until the listener cancels or a new listen replaces it; after that its
// events are dropped.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void success(const EncodableValue& event) = 0;
  virtual void error(const std::string& code, const std::string& message) = 0;
  virtual void endOfStream() = 0;
};

struct StreamHandler {
  std::function<void(const EncodableValue& arguments, std::unique_ptr<EventSink> sink)> onListen;
  std::function<void(const EncodableValue& arguments)> onCancel;
};

class EventChannel {
 public:
  EventChannel(BinaryMessenger& messenger, std::string name);
  ~EventChannel();
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;

  // Neither listen nor cancel answers with an error here. An empty handler
  // removes it.
  void setStreamHandler(StreamHandler handler);

  struct Shared;

 private:
  BinaryMessenger& messenger_;
  std::string name_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace yosk::channels
