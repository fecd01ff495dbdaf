/*
 * Sends unary calls and server streams as HTTP POST requests and turns the answers into messages
 * or ConnectErrors. A call passes through the interceptors to sendUnary or openStream, which runs
 * the request under a CallGuard that joins the deadline and the caller's abort signal. For a
 * stream the guard moves into a ConnectServerStream, whose messages are pulled by pump and pushed
 * to the listener. Failures from below pass through toConnectError, and refused answers through
 * errorFromResponse.
 */
#include "core/network/rpc/connect_transport.h"
#include "core/utils/ascii.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "core/async/attempt.h"
#include "core/async/event_loop.h"
#include "core/network/rpc/connect_envelope.h"
#include "core/network/rpc/connect_error.h"
#include "core/network/http/transport_errors.h"
#include "core/network/http/wire_json.h"
#include "core/utils/errors.h"

namespace yosk::network {
namespace {

constexpr const char* kUnaryType = "application/proto";
constexpr const char* kStreamType = "application/connect+proto";

// Reduces the header to the bare type for comparison: "Application/JSON; charset=utf-8" becomes
// "application/json". A missing header gives an empty string, which matches none of the types
// compared here.
std::string mediaType(const HttpHeaders& headers) {
  std::string value = headers.get("content-type").value_or("");
  value = value.substr(0, value.find(';'));
  // The parameter is unsigned because std::isspace is undefined for negative char values.
  value.erase(std::remove_if(value.begin(), value.end(), [](unsigned char c) { return std::isspace(c); }), value.end());
  return asciiLower(value);
}

// Gives the error an aborted call ends with. A ConnectError is handed back as the same pointer, so
// its code and message survive; another reason becomes the cause of a canceled error, and a null
// reason leaves the cause null.
std::exception_ptr canceledFrom(std::exception_ptr reason) {
  if (reason) {
    // An exception_ptr does not show its type, so it has to be rethrown to be tested.
    try {
      std::rethrow_exception(reason);
    } catch (const ConnectError&) {
      return reason;
    } catch (...) {
    }
  }
  return std::make_exception_ptr(ConnectError(ConnectCode::canceled, "The call was canceled", reason));
}

// The TimeoutError cause lets code that looks at causes treat this as a time-out.
std::exception_ptr deadlineError() {
  return std::make_exception_ptr(ConnectError(ConnectCode::deadlineExceeded, "The call did not finish in time",
                                              std::make_exception_ptr(TimeoutError())));
}

// Ties one call's deadline and its caller's abort signal to the signal that
// the HTTP request runs under.
class CallGuard {
 public:
  // Needs a current event loop on construction. The callbacks capture a copy of the controller,
  // not the guard itself.
  CallGuard(const rpc::AbortSignal& callerSignal, std::optional<std::chrono::milliseconds> timeout)
      : loop_(async::EventLoop::current()), callerSignal_(callerSignal) {
    // Held for the whole call: a combined signal (AbortSignal::any) lives only
    // as long as someone holds it.
    callerRegistration_ = callerSignal_.onAbort([controller = controller_](std::exception_ptr reason) {
      controller.abort(canceledFrom(reason));
    });
    // If the caller's signal has already aborted the controller, no timer is started and the
    // cancel reason stands.
    if (timeout && !controller_.signal().aborted()) {
      // A timeout of zero or less has already run out, so the request starts under an aborted
      // signal.
      if (timeout->count() <= 0) {
        controller_.abort(deadlineError());
      } else {
        timer_ = loop_.startTimer(*timeout, [controller = controller_] { controller.abort(deadlineError()); });
      }
    }
  }
  ~CallGuard() {
    // Otherwise the timer would stay in the loop until the deadline of a call that is long over.
    if (timer_) loop_.cancelTimer(*timer_);
  }
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;

  rpc::AbortSignal signal() const { return controller_.signal(); }
  void abort(std::exception_ptr reason) { controller_.abort(std::move(reason)); }

 private:
  async::EventLoop& loop_;
  rpc::AbortController controller_;
  rpc::AbortSignal callerSignal_;
  rpc::AbortRegistration callerRegistration_;
  // Empty when the call has no timeout, or when the guard was aborted during construction.
  std::optional<async::TimerId> timer_;
};

// The order of the tests matters. An error object in a JSON body wins over the status, so a 500
// carrying "permission_denied" is permissionDenied; the status decides only when the body gives no
// error.
ConnectError errorFromResponse(const HttpResponse& response, const std::string& body) {
  const std::string media = mediaType(response.headers);
  if (media == "application/json") {
    if (auto error = parseConnectErrorJson(body)) return *error;
  }
  // Callers have already taken a 200 with the right content type, so this one carries something
  // else, such as a login page.
  if (response.status == 200) {
    return ConnectError(ConnectCode::unknown, "Unexpected response content type \"" + media + "\"");
  }
  const ConnectCode code = connectCodeFromHttpStatus(response.status);
  // An answer typed as Connect comes from the service even when its body holds no error object, so
  // its 401 stays unauthenticated.
  const bool fromConnect = media == kUnaryType || media == kStreamType;
  if (code == ConnectCode::unauthenticated && !fromConnect) {
    // A proxy or captive portal, not the service: the credential stands.
    return ConnectError(ConnectCode::unavailable, "HTTP status 401 without a Connect error",
                        std::make_exception_ptr(HttpProtocolError("HTTP status 401")));
  }
  return ConnectError(code, "HTTP status " + std::to_string(response.status));
}

// The responses of an open server stream, pulled one at a time.
class ConnectServerStream : public std::enable_shared_from_this<ConnectServerStream> {
 public:
  // Takes over the guard, so the deadline and the caller's signal go on covering the stream after
  // the opening call has returned.
  ConnectServerStream(std::unique_ptr<CallGuard> guard, HttpHeaders headers, std::shared_ptr<HttpBody> body)
      : guard_(std::move(guard)), headers_(std::move(headers)), body_(std::move(body)) {}

  ~ConnectServerStream() {
    // Dropped before its end: the body must be told to stop. After finish() that has already
    // happened.
    if (!done_) body_->cancel();
  }

  // The next message; nothing after a clean end; ConnectError otherwise.
  async::Future<std::optional<std::string>> next() {
    // Keeps the stream alive while the coroutine is suspended. The object must be owned by a
    // shared_ptr, or shared_from_this() throws.
    auto self = shared_from_this();
    // Two reads at once would pull from the same body and decoder and mix up the frames.
    if (reading_) throw StateError("A stream read is already pending");
    if (done_) {
      // Once ended, further calls repeat the stored outcome.
      if (error_) std::rethrow_exception(error_);
      co_return std::nullopt;
    }
    reading_ = true;
    // The attempt turns a failure into a value, so reading_ is reset on both paths before the
    // outcome is looked at.
    auto reading = async::attempt([&] { return readMessage(); });
    auto read = co_await reading;
    reading_ = false;
    if (read.failed()) {
      const auto failure = toConnectError(read.error());
      // If cancel() ran while this read was pending, the stream is already finished and keeps the
      // cancel reason as its stored error.
      finish(failure);
      std::rethrow_exception(failure);
    }
    if (!read.value()) finish(nullptr);
    co_return std::move(read.value());
  }

  void cancel() {
    if (done_) return;
    auto reason = std::make_exception_ptr(ConnectError(ConnectCode::canceled, "The stream was canceled"));
    // The abort has to come first, because finish() drops the guard.
    if (guard_) guard_->abort(reason);
    finish(reason);
  }

  const HttpHeaders& headers() const { return headers_; }

 private:
  // Empties the decoder before asking the body for more, since one chunk may hold several messages
  // or just part of one. A message that is already buffered is thus returned without waiting for
  // the network.
  async::Future<std::optional<std::string>> readMessage() {
    for (;;) {
      if (auto envelope = decoder_.next()) {
        // This flag is tested first, as such a payload is the closing JSON and not a message.
        // Bytes after it are not read.
        if (envelope->flags & kEnvelopeEndStream) {
          if (auto error = endStreamError(envelope->payload, trailers_)) throw *error;
          co_return std::nullopt;
        }
        // The request asks for "identity", so there is no encoding to decode this with.
        if (envelope->flags & kEnvelopeCompressed) {
          throw ConnectError(ConnectCode::internal, "Compressed stream message without a negotiated encoding");
        }
        co_return std::move(envelope->payload);
      }
      auto chunk = co_await body_->read();
      // A body that ends on a frame border is a failure as well: just the end-of-stream envelope
      // shows that no message was lost.
      if (!chunk) {
        throw ConnectError(ConnectCode::unavailable, "The stream ended without its end-of-stream message",
                           std::make_exception_ptr(HttpProtocolError("Stream cut short")));
      }
      decoder_.feed(*chunk);
    }
  }

  // The first outcome wins and later calls do nothing. done_ is set before the body is cancelled,
  // so a call that comes back in from there returns at once; dropping the guard ends its timer.
  void finish(std::exception_ptr error) {
    if (done_) return;
    done_ = true;
    error_ = std::move(error);
    body_->cancel();
    guard_.reset();
  }

  std::unique_ptr<CallGuard> guard_;
  HttpHeaders headers_;
  HttpHeaders trailers_;
  std::shared_ptr<HttpBody> body_;
  EnvelopeDecoder decoder_;
  bool reading_ = false;
  bool done_ = false;
  // Null while the stream is open and after a clean end; done_ tells these two apart.
  std::exception_ptr error_;
};

// An interceptor need not be a coroutine and may throw straight out of its call. This turns such a
// throw into a failed future, so callers have one way to see errors.
template <typename T, typename Fn>
async::Future<T> guarded(Fn&& fn) {
  try {
    return fn();
  } catch (...) {
    return async::Future<T>::error(std::current_exception());
  }
}

}  // namespace

// The pointer must not be null, as rethrowing a null one is undefined. A ConnectError passes
// through untouched, which is how the deadline and abort reasons reach the caller; the
// std::exception handler has to follow the specific ones, or it would catch them first.
std::exception_ptr toConnectError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ConnectError&) {
    return error;
  } catch (const SocketError& e) {
    return std::make_exception_ptr(ConnectError(ConnectCode::unavailable, e.what(), error));
  } catch (const TlsError& e) {
    return std::make_exception_ptr(ConnectError(ConnectCode::unavailable, e.what(), error));
  } catch (const HttpProtocolError& e) {
    return std::make_exception_ptr(ConnectError(ConnectCode::unavailable, e.what(), error));
  } catch (const TimeoutError& e) {
    // The call's own deadline arrives as a ConnectError and is caught above, so this time-out
    // comes from below.
    return std::make_exception_ptr(ConnectError(ConnectCode::unavailable, e.what(), error));
  } catch (const FormatError& e) {
    // The envelope decoder throws this for an oversized frame.
    return std::make_exception_ptr(ConnectError(ConnectCode::internal, e.what(), error));
  } catch (const std::exception& e) {
    return std::make_exception_ptr(ConnectError(ConnectCode::unknown, e.what(), error));
  } catch (...) {
    return std::make_exception_ptr(ConnectError(ConnectCode::unknown, "Unknown failure", error));
  }
}

ConnectTransport::ConnectTransport(std::string baseUrl, std::shared_ptr<HttpClient> http,
                                   std::vector<std::shared_ptr<Interceptor>> interceptors)
    : baseUrl_(std::move(baseUrl)), http_(std::move(http)), interceptors_(std::move(interceptors)) {
  while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
}

namespace {

// Keeps a pointer to the method description, which therefore has to outlive the call.
ConnectRequest requestOf(const rpc::MethodInfo& method, std::string message, rpc::CallOptions options) {
  ConnectRequest request;
  request.method = &method;
  request.headers = HttpHeaders(std::move(options.headers));
  request.message = std::move(message);
  request.timeout = options.timeout;
  request.signal = std::move(options.signal);
  return request;
}

// The parameters are taken by value so that the coroutine owns them while it waits; references
// could dangle after the first suspension.
async::Future<void> pump(std::shared_ptr<ConnectServerStream> source, async::StreamController<std::string> out,
                         std::shared_ptr<bool> cancelled) {
  try {
    while (auto message = co_await source->next()) {
      // The subscription may have been cancelled during the wait, so the flag is read again before
      // anything is passed on.
      if (*cancelled) co_return;
      out.add(std::move(*message));
    }
    if (!*cancelled) out.close();
  } catch (...) {
    if (!*cancelled) {
      out.addError(std::current_exception());
      out.close();
    }
  }
}

// Moves the messages of a pulled stream into a single-subscription stream.
// Reading starts when it is listened to; cancelling the subscription (or
// dropping the stream unheard) closes the request.
// The hooks hold the stream weakly; a strong hold would keep a stream
// dropped unheard (and so its open request) alive for good.
async::Stream<std::string> pushed(std::shared_ptr<ConnectServerStream> source) {
  auto out = async::StreamController<std::string>::singleSubscription();
  auto cancelled = std::make_shared<bool>(false);
  out.setOnListen([source, weak = out.weak(), cancelled] {
    if (auto controller = weak.lock()) detach(pump(source, *controller, cancelled));
  });
  // The flag goes up before the source is cancelled, so a pump woken by the failing read neither
  // reports that error nor closes the stream.
  out.setOnCancel([source, cancelled] {
    *cancelled = true;
    source->cancel();
  });
  return out.stream();
}

}  // namespace

async::Future<std::string> ConnectTransport::unary(const rpc::MethodInfo& method, std::string message,
                                                   rpc::CallOptions options) {
  ConnectRequest request = requestOf(method, std::move(message), std::move(options));
  // Captures the bare this pointer, so the transport must still exist when the innermost
  // interceptor calls on.
  Interceptor::UnaryNext next = [this](ConnectRequest r) { return sendUnary(std::move(r)); };
  // Wrapping runs from last to first, which makes the first interceptor the outermost. With {a, b}
  // the chain is a, then b, then sendUnary.
  for (auto it = interceptors_.rbegin(); it != interceptors_.rend(); ++it) {
    next = [interceptor = *it, inner = std::move(next)](ConnectRequest r) {
      return guarded<std::string>([&] { return interceptor->unary(std::move(r), inner); });
    };
  }
  auto call = guarded<std::string>([&] { return next(std::move(request)); });
  // The chain (and so every interceptor) lives as long as the call.
  return call.whenComplete([chain = std::move(next)] {});
}

async::Future<rpc::StreamResponse> ConnectTransport::stream(const rpc::MethodInfo& method, std::string message,
                                                            rpc::CallOptions options) {
  ConnectRequest request = requestOf(method, std::move(message), std::move(options));
  Interceptor::StreamNext next = [this](ConnectRequest r) { return openStream(std::move(r)); };
  for (auto it = interceptors_.rbegin(); it != interceptors_.rend(); ++it) {
    next = [interceptor = *it, inner = std::move(next)](ConnectRequest r) {
      return guarded<rpc::StreamResponse>([&] { return interceptor->stream(std::move(r), inner); });
    };
  }
  // The future settles once the stream is open or refused, so the lifetime tied to it below covers
  // the opening and not the messages after it.
  auto call = guarded<rpc::StreamResponse>([&] { return next(std::move(request)); });
  return call.whenComplete([chain = std::move(next)] {});
}

HttpRequest ConnectTransport::httpRequest(const ConnectRequest& request, bool stream) const {
  HttpRequest http;
  http.method = "POST";
  http.url = baseUrl_ + std::string(request.method->path);
  http.headers = request.headers;
  // Set after the caller's headers are copied in, so that the protocol's own values are the ones
  // that stand.
  http.headers.set("content-type", stream ? kStreamType : kUnaryType);
  http.headers.set("connect-protocol-version", "1");
  http.headers.set("accept-encoding", "identity");
  // A timeout of zero or less is not sent; CallGuard has aborted such a call already.
  if (request.timeout && request.timeout->count() > 0) {
    // The protocol allows at most 10 digits.
    const auto ms = std::min<std::int64_t>(request.timeout->count(), 9'999'999'999);
    http.headers.set("connect-timeout-ms", std::to_string(ms));
  }
  // A stream request is a single envelope with no flags, while a unary body is the bare message.
  http.body = stream ? encodeEnvelope(0, request.message) : request.message;
  return http;
}

async::Future<std::string> ConnectTransport::sendUnary(ConnectRequest request) {
  // After the first co_await the function uses this copy and no member, so the client stays alive
  // for the call even if the transport is gone.
  auto http = http_;
  // A local of the coroutine, so the deadline covers both the sending and the reading of the body.
  CallGuard guard(request.signal, request.timeout);
  HttpRequest httpRequest = this->httpRequest(request, false);
  httpRequest.signal = guard.signal();
  HttpResponse response;
  std::string body;
  // One attempt spans both steps, so a refused connection and a body cut short are converted in
  // the same place.
  auto exchanging = async::attempt([&]() -> async::Future<void> {
    response = co_await http->send(std::move(httpRequest));
    body = co_await readAll(response.body);
  });
  const auto exchanged = co_await exchanging;
  if (exchanged.failed()) std::rethrow_exception(toConnectError(exchanged.error()));
  if (response.status == 200 && mediaType(response.headers) == kUnaryType) co_return body;
  throw errorFromResponse(response, body);
}

async::Future<rpc::StreamResponse> ConnectTransport::openStream(ConnectRequest request) {
  auto http = http_;
  // On the heap because a successful opening hands it to the stream; on failure it ends with this
  // function.
  auto guard = std::make_unique<CallGuard>(request.signal, request.timeout);
  HttpRequest httpRequest = this->httpRequest(request, true);
  httpRequest.signal = guard->signal();
  auto sending = async::attempt([&] { return http->send(std::move(httpRequest)); });
  auto sent = co_await sending;
  if (sent.failed()) std::rethrow_exception(toConnectError(sent.error()));
  HttpResponse response = std::move(sent.value());
  if (response.status == 200 && mediaType(response.headers) == kStreamType) {
    auto source = std::make_shared<ConnectServerStream>(std::move(guard), response.headers, response.body);
    co_return rpc::StreamResponse{response.headers.entries(), pushed(std::move(source))};
  }
  std::string body;
  try {
    // A body that breaks off must not hide the status: a 503 cut short still gives unavailable
    // with "HTTP status 503".
    body = co_await readAll(response.body);
  } catch (...) {
    // The status alone decides then.
  }
  throw errorFromResponse(response, body);
}

}  // namespace yosk::network
