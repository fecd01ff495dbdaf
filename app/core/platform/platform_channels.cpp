/*
 * Joins the app to the host's channels through one global wrapper, which passes incoming messages
 * and replies through the dispatcher. Outgoing calls, event streams and app-side handlers all use
 * that wrapper, so it must be installed first: without it calls and streams report
 * MissingHandlerError, and setting an app handler does nothing. Replies and events are turned into
 * values or typed errors here, and failures of app handlers into error envelopes on the way back.
 */
#include "core/platform/platform_channels.h"

#include <map>
#include <memory>
#include <set>

#include "core/platform/channels/method_channel.h"
#include "core/platform/channels/standard_codec.h"
#include "core/utils/errors.h"

namespace yosk::platform {

using channels::BinaryMessenger;
using channels::BinaryMessageHandler;
using channels::BinaryReply;
using channels::ByteList;
using channels::EncodableValue;

namespace {

// Routes every call from the host into the app through the dispatcher. It
// keeps the replies still awaited and the handlers it installed: when it goes
// (the app shuts down, its loop still alive), awaited replies are dropped,
// which breaks their promises, and late deliveries find nothing to call.
class DispatchingMessenger : public BinaryMessenger {
 public:
  // The inner messenger is held by reference and used again in the destructor, so it must outlive
  // this object.
  DispatchingMessenger(BinaryMessenger& inner, Dispatcher dispatch)
      : inner_(inner), dispatch_(std::move(dispatch)), pending_(std::make_shared<Pending>()) {}

  ~DispatchingMessenger() override {
    for (const auto& channel : channels_) inner_.setMessageHandler(channel, nullptr);
    // The replies move to a local that dies at the end of the body, after pending_ is released.
    // Code set off by dropping them then finds no pending state instead of a map being torn down.
    auto replies = std::move(pending_->replies);
    pending_.reset();
  }

  void send(const std::string& channel, ByteList message, BinaryReply reply) override {
    if (!reply) return inner_.send(channel, std::move(message));
    std::uint64_t id = pending_->next++;
    pending_->replies.emplace(id, std::move(reply));
    // The callback may outlive this object, so it holds the pending state weakly and its own copy
    // of the dispatcher, and never touches this.
    std::weak_ptr<Pending> weak = pending_;
    inner_.send(channel, std::move(message), [weak, id, dispatch = dispatch_](ByteList bytes) {
      auto pending = weak.lock();
      if (!pending) return;
      auto it = pending->replies.find(id);
      if (it == pending->replies.end()) return;
      // The entry is taken out before the reply runs: a second delivery for the same id finds
      // nothing, and the reply may itself send and change the map.
      BinaryReply reply = std::move(it->second);
      pending->replies.erase(it);
      // The lambda refers to locals, so the dispatcher must run it before returning. The same
      // holds for the handler dispatch below.
      dispatch([&] { reply(std::move(bytes)); });
    });
  }

  void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
    if (!handler) {
      // Forgotten here so that the destructor clears only channels that still have a handler from
      // this object.
      channels_.erase(channel);
      return inner_.setMessageHandler(channel, nullptr);
    }
    channels_.insert(channel);
    inner_.setMessageHandler(channel, [dispatch = dispatch_, handler = std::move(handler)](ByteList bytes,
                                                                                            BinaryReply reply) {
      dispatch([&] { handler(std::move(bytes), std::move(reply)); });
    });
  }

 private:
  struct Pending {
    std::map<std::uint64_t, BinaryReply> replies;
    std::uint64_t next = 1;
  };
  BinaryMessenger& inner_;
  Dispatcher dispatch_;
  std::shared_ptr<Pending> pending_;
  std::set<std::string> channels_;
};

std::unique_ptr<DispatchingMessenger> gMessenger;

}  // namespace

void setPlatformMessenger(BinaryMessenger* messenger, Dispatcher dispatch) {
  // Replacing or removing the messenger destroys the old wrapper, which clears its handlers and
  // drops its awaited replies. Neither is carried over to a new one.
  gMessenger = messenger ? std::make_unique<DispatchingMessenger>(*messenger, std::move(dispatch)) : nullptr;
}

BinaryMessenger* platformMessenger() { return gMessenger.get(); }

async::Future<EncodableValue> invokeMethod(const std::string& channel, const std::string& method,
                                           EncodableValue arguments) {
  if (!gMessenger) return async::Future<EncodableValue>::error(MissingHandlerError(channel));
  // Shared with the reply callback, which keeps the promise alive after this function returns;
  // dropping the callback unanswered breaks the promise.
  auto promise = std::make_shared<async::Promise<EncodableValue>>();
  auto future = promise->future();
  channels::MethodChannel(*gMessenger, channel)
      .invokeMethod(method, std::move(arguments), [promise, channel](channels::MethodReply reply) {
        switch (reply.kind) {
          case channels::MethodReply::Kind::success:
            return promise->complete(std::move(reply.value));
          // Only code and message are passed on; an absent message becomes an empty string and the
          // details are left out.
          case channels::MethodReply::Kind::error:
            return promise->completeError(
                std::make_exception_ptr(PlatformError(reply.error.code, reply.error.message.value_or(""))));
          case channels::MethodReply::Kind::notImplemented:
            return promise->completeError(std::make_exception_ptr(MissingHandlerError(channel)));
          case channels::MethodReply::Kind::malformed:
            return promise->completeError(std::make_exception_ptr(FormatError("Malformed reply on " + channel)));
        }
      });
  return future;
}

async::Stream<EncodableValue> receiveBroadcastStream(const std::string& channel) {
  auto controller = async::StreamController<EncodableValue>::broadcast();
  // The hooks hold the stream weakly: they must not keep it alive.
  const auto weak = controller.weak();
  controller.setOnListen([channel, weak] {
    auto held = weak.lock();
    BinaryMessenger* messenger = platformMessenger();
    if (!held) return;
    const auto controller = *held;
    // The listener learns of the missing host through an error event, not an exception.
    if (!messenger) return controller.addError(MissingHandlerError(channel));
    // The handler holds the stream while it listens; cancel removes it.
    messenger->setMessageHandler(channel, [controller](ByteList bytes, BinaryReply reply) {
      // An empty message is the host's end-of-stream signal, so it must be tested before decoding,
      // which would reject it.
      if (bytes.empty()) {
        controller.close();
      } else {
        try {
          channels::Envelope envelope = channels::StandardMethodCodec::decodeEnvelope(bytes);
          if (envelope.success) {
            controller.add(std::move(envelope.value));
          } else {
            controller.addError(PlatformError(envelope.error.code, envelope.error.message.value_or("")));
          }
        } catch (const FormatError& e) {
          // A malformed event becomes an error event and the stream stays open for the next one.
          controller.addError(e);
        }
      }
      if (reply) reply({});
    });
    // Success needs no action, since events arrive through the handler above. An unanswered
    // "listen" holds the stream only weakly.
    channels::MethodChannel(*messenger, channel)
        .invokeMethod("listen", EncodableValue(), [weak, channel](channels::MethodReply reply) {
          auto controller = weak.lock();
          if (!controller) return;
          if (reply.kind == channels::MethodReply::Kind::error) {
            controller->addError(PlatformError(reply.error.code, reply.error.message.value_or("")));
          } else if (reply.kind != channels::MethodReply::Kind::success) {
            // Covers both "not implemented" and a malformed reply, which invokeMethod reports
            // separately.
            controller->addError(MissingHandlerError(channel));
          }
        });
  });
  controller.setOnCancel([channel] {
    // Looked up again because the messenger may have been removed or replaced since listening
    // began.
    BinaryMessenger* messenger = platformMessenger();
    if (!messenger) return;
    // Removing the handler first releases the stream it holds and stops events that arrive before
    // the host has handled "cancel".
    messenger->setMessageHandler(channel, nullptr);
    channels::MethodChannel(*messenger, channel).invokeMethod("cancel", EncodableValue(), [](channels::MethodReply) {});
  });
  return controller.stream();
}

void setAppMethodHandler(const std::string& channel, AppMethodHandler handler) {
  BinaryMessenger* messenger = platformMessenger();
  // The handler is not remembered for later, so the messenger must already be installed.
  if (!messenger) return;
  if (!handler) return messenger->setMessageHandler(channel, nullptr);
  messenger->setMessageHandler(channel, [handler = std::move(handler)](ByteList bytes, BinaryReply reply) {
    channels::MethodCall call;
    try {
      call = channels::StandardMethodCodec::decodeMethodCall(bytes);
    } catch (const FormatError&) {
      // An empty reply stands for "not implemented", so a call that cannot be decoded is answered
      // the same way.
      return reply({});
    }
    // The success and failure callbacks both need the one reply, so they share it.
    auto shared = std::make_shared<BinaryReply>(std::move(reply));
    async::detach(handler(call.method, call.arguments)
                      .then([shared](const EncodableValue& v) {
                        (*shared)(channels::StandardMethodCodec::encodeSuccessEnvelope(v));
                      })
                      .catchError([shared](std::exception_ptr e) {
                        // These defaults remain for a thrown object that is not a std::exception.
                        // A runtime_error("x") keeps the code "error" but sends "x" as its
                        // message.
                        std::string code = "error";
                        std::string message = "error";
                        // Rethrown to sort the failure by type. The specific types must come
                        // before std::exception, which would otherwise catch them first and lose
                        // the "not implemented" answer and the error's own code.
                        try {
                          std::rethrow_exception(e);
                        } catch (const MethodNotImplementedError&) {
                          return (*shared)({});
                        } catch (const PlatformError& ex) {
                          code = ex.code();
                          message = ex.what();
                        } catch (const std::exception& ex) {
                          message = ex.what();
                        } catch (...) {
                        }
                        (*shared)(channels::StandardMethodCodec::encodeErrorEnvelope(code, message));
                      }));
  });
}

}  // namespace yosk::platform
