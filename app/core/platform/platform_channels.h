#pragma once
// The app's side of the host channels, on the app's event loop.
// - setPlatformMessenger installs the host's messenger once at start-up;
//   every handler and reply from the host enters the app through the
//   dispatcher given with it (QtEventLoop::dispatch in the program).
// - invokeMethod completes with the reply's value, or fails with
//   MissingHandlerError (the host has no handler or answered "not
//   implemented"), PlatformError (the host's error code and message) or
//   FormatError (a reply of another codec).
// - receiveBroadcastStream listens on an event channel while the stream has
//   listeners.
#include <functional>
#include <stdexcept>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/platform/channels/binary_messenger.h"
#include "core/platform/channels/encodable_value.h"

namespace yosk::platform {

class MissingHandlerError : public std::runtime_error {
 public:
  explicit MissingHandlerError(const std::string& channel)
      : std::runtime_error("No host handler for " + channel) {}
};

// Raised by an app method handler to answer "not implemented".
class MethodNotImplementedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Dispatcher = std::function<void(const std::function<void()>&)>;

// Installs the messenger (nullptr removes it). Not owned.
void setPlatformMessenger(channels::BinaryMessenger* messenger, Dispatcher dispatch);
// The installed messenger, already routed through the dispatcher; null before.
channels::BinaryMessenger* platformMessenger();

async::Future<channels::EncodableValue> invokeMethod(const std::string& channel, const std::string& method,
                                                      channels::EncodableValue arguments = {});

async::Stream<channels::EncodableValue> receiveBroadcastStream(const std::string& channel);

// Answers host-to-app calls on a channel; results go back as the handler's
// future completes. A failed future answers with an error: a PlatformError's
// code, "error" for anything else; MethodNotImplementedError answers as not
// implemented.
using AppMethodHandler =
    std::function<async::Future<channels::EncodableValue>(const std::string& method, const channels::EncodableValue&)>;
void setAppMethodHandler(const std::string& channel, AppMethodHandler handler);

}  // namespace yosk::platform
