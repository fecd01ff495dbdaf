/*
 * Turns "listen" and "cancel" calls on one channel into stream handler callbacks and gives each
 * listener a sink that sends events back under the same name. The channel, its message handler and
 * the sinks meet in one Shared block. The channel owns it and the others hold it weakly, so a sink
 * that outlives the channel does nothing. A generation number in the block decides which sink is
 * live.
 */
#include "core/platform/channels/event_channel.h"

#include <exception>

namespace yosk::channels {

struct EventChannel::Shared {
  BinaryMessenger* messenger;
  std::string name;
  StreamHandler handler;
  std::uint64_t generation = 0;  // the current listener; 0 = none
  std::uint64_t nextGeneration = 1;
};

namespace {

class Sink : public EventSink {
 public:
  Sink(std::weak_ptr<EventChannel::Shared> shared, std::uint64_t generation)
      : shared_(std::move(shared)), generation_(generation) {}

  void success(const EncodableValue& event) override { send(StandardMethodCodec::encodeSuccessEnvelope(event)); }
  void error(const std::string& code, const std::string& message) override {
    send(StandardMethodCodec::encodeErrorEnvelope(code, message));
  }
  void endOfStream() override { send({}); }

 private:
  void send(ByteList bytes) {
    auto shared = shared_.lock();
    // After a second listen the current generation is 2, so the sink made with 1 drops its events.
    if (!shared || shared->generation != generation_) return;
    shared->messenger->send(shared->name, std::move(bytes));
  }

  std::weak_ptr<EventChannel::Shared> shared_;
  std::uint64_t generation_;
};

}  // namespace

EventChannel::EventChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)), shared_(std::make_shared<Shared>()) {
  shared_->messenger = &messenger_;
  shared_->name = name_;
}

EventChannel::~EventChannel() {
  // A channel without a handler must not remove one that another object set under the same name.
  if (shared_->handler.onListen) messenger_.setMessageHandler(name_, nullptr);
}

void EventChannel::setStreamHandler(StreamHandler handler) {
  // Silences the sinks given out under the former handler: generations start at 1, so none matches
  // 0.
  shared_->generation = 0;
  shared_->handler = std::move(handler);
  if (!shared_->handler.onListen) {
    messenger_.setMessageHandler(name_, nullptr);
    return;
  }
  std::weak_ptr<Shared> weak = shared_;
  messenger_.setMessageHandler(name_, [weak](ByteList message, BinaryReply reply) {
    auto shared = weak.lock();
    if (!shared) return reply({});
    MethodCall call;
    try {
      call = StandardMethodCodec::decodeMethodCall(message);
    } catch (const std::exception&) {
      return reply({});
    }
    if (call.method == "listen") {
      // Numbers are not reused, so an old sink cannot come alive again with a later listener.
      std::uint64_t generation = shared->nextGeneration++;
      shared->generation = generation;
      // Acknowledge first, so that the listener has its reply before the first event.
      reply(StandardMethodCodec::encodeSuccessEnvelope({}));
      // Called through a copy, because the callback may set a new stream handler and so replace
      // the stored function while it runs.
      auto onListen = shared->handler.onListen;
      onListen(call.arguments, std::make_unique<Sink>(weak, generation));
    } else if (call.method == "cancel") {
      // Cleared before onCancel runs, so an event sent from inside that callback is already
      // dropped.
      shared->generation = 0;
      reply(StandardMethodCodec::encodeSuccessEnvelope({}));
      if (auto onCancel = shared->handler.onCancel) onCancel(call.arguments);
    } else {
      reply({});
    }
  });
}

}  // namespace yosk::channels
