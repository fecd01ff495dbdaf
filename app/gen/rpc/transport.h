#pragma once
// The seam between the generated service clients and the network: an RPC
// transport runs one call of the service API described by a MethodInfo.
//
// Contract for implementations (the Connect transport over HTTPS, the
// per-player wrappers, fakes in tests):
// - Thread: every method is called on the app's event loop thread, and every
//   future and stream it returns completes and delivers there.
// - unary(method, request, options): `request` is the encoded request
//   message. Completes with the encoded response message (not decoded: the
//   caller decodes and normalises it), or fails with
//     ConnectError        the service's error, or the Connect protocol's
//                         reading of a failed exchange, with its code;
//     ConnectError deadlineExceeded  when `options.timeout` passed first;
//     the abort reason    when `options.signal` fired first (by convention
//                         a ConnectError canceled);
//     other errors        failures below the protocol (socket, TLS, HTTP
//                         client) unchanged, so that failure classification
//                         can inspect them, or wrapped as a ConnectError's
//                         cause.
// - stream(method, request, options), for server-streaming calls only: the
//   future completes once the response has started (its headers arrived) and
//   fails as unary does when it cannot start. Its `messages` stream is single
//   subscription: one event per received message (encoded bytes), then done
//   at a clean end, or one error event (a ConnectError from the end of the
//   stream, or a failure below the protocol). Cancelling the subscription,
//   or firing `options.signal`, aborts the request.
// - Ownership: the transport keeps no per-call state after a call ends;
//   headers of `options` are added to that call only.
// - Wire (the Connect transport): Connect protocol version 1, binary codec,
//   POST to the base address followed by `method.path`, header
//   "connect-protocol-version: 1"; content type "application/proto" for
//   unary calls, "application/connect+proto" with enveloped messages for the
//   server stream; no GET, no compression.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "gen/rpc/abort_signal.h"
#include "gen/service_descriptors.h"

namespace yosk::rpc {

using music::v1::MethodInfo;
using music::v1::MethodKind;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct CallOptions {
  Headers headers;                                   // extra request headers
  std::optional<std::chrono::milliseconds> timeout;  // limit of the whole call
  AbortSignal signal;                                // cancels the call
};

struct StreamResponse {
  Headers headers;                        // response headers
  async::Stream<std::string> messages;    // encoded messages, single subscription
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual async::Future<std::string> unary(const MethodInfo& method, std::string request, CallOptions options) = 0;
  virtual async::Future<StreamResponse> stream(const MethodInfo& method, std::string request,
                                               CallOptions options) = 0;
};

}  // namespace yosk::rpc
