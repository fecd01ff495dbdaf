/*
 * Carries Connect calls over an HttpClient. unary() and stream() wrap the sending step in the
 * interceptor chain, and at its end sendUnary() or openStream() builds the HTTP request and runs
 * it under a CallGuard's signal. A unary answer is read whole; a stream is handed on as a
 * ConnectServerStream, which takes over the guard and decodes envelopes as next() is called.
 * Failures below the protocol are converted by toConnectError(), and responses of the wrong status
 * or type by errorFromResponse().
 */
#include "core/network/connect_transport.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "core/async/event_loop.h"
#include "core/network/connect_envelope.h"
#include "core/network/connect_error.h"
#include "core/network/transport_errors.h"
#include "core/utils/errors.h"

namespace yosk::network {
namespace {

constexpr const char* kUnaryType = "application/proto";
constexpr const char* kStreamType = "application/connect+proto";

// Reduces the header to a comparable form: "Application/Proto; charset=utf-8" gives
// "application/proto". A missing header gives an empty string, which matches none of the expected
// types.
std::string mediaType(const HttpHeaders& headers) {
  std::string value = headers.get("content-type").value_or("");
  value = value.substr(0, value.find(';'));
  value.erase(std::remove_if(value.begin(), value.end(), [](unsigned char c) { return std::isspace(c); }), value.end());
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return value;
}

// Rethrowing is the way to learn the type behind an exception_ptr. A ConnectError passes through
// unchanged and keeps its code; anything else, a null reason included, becomes the cause of a
// canceled error.
std::exception_ptr canceledFrom(std::exception_ptr reason) {
  if (reason) {
    try {
      std::rethrow_exception(reason);
    } catch (const ConnectError&) {
      return reason;
    } catch (...) {
    }
  }
  return std::make_exception_ptr(ConnectError(ConnectCode::canceled, "The call was canceled", {}, reason));
}

// Built as a ConnectError from the start, because toConnectError() would turn a bare TimeoutError
// into unavailable.
std::exception_ptr deadlineError() {
  return std::make_exception_ptr(ConnectError(ConnectCode::deadlineExceeded, "The call did not finish in time", {},
                                              std::make_exception_ptr(TimeoutError())));
}

// Ties one call's deadline and its caller's abort signal to the signal that
// the HTTP request runs under.
class CallGuard {
 public:
  CallGuard(const std::shared_ptr<AbortSignal>& callerSignal, std::optional<std::chrono::milliseconds> timeout)
      : loop_(async::EventLoop::current()), signal_(AbortSignal::create()) {
    if (callerSignal) {
      // The callback holds the signal itself and not the guard, so it does not depend on the
      // guard's lifetime.
      callerRegistration_ = callerSignal->onAbort([signal = signal_](std::exception_ptr reason) {
        signal->abort(canceledFrom(reason));
      });
    }
    // No timer is started when the caller's abort has already reached signal_. A zero or negative
    // timeout aborts at once, before the request is sent.
    if (timeout && !signal_->aborted()) {
      if (timeout->count() <= 0) {
        signal_->abort(deadlineError());
      } else {
        timer_ = loop_.startTimer(*timeout, [signal = signal_] { signal->abort(deadlineError()); });
      }
    }
  }
  ~CallGuard() {
    if (timer_) loop_.cancelTimer(*timer_);
  }
  // A copy would hold the same timer id and cancel the original's deadline when destroyed.
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;

  const std::shared_ptr<AbortSignal>& signal() const { return signal_; }
  void abort(std::exception_ptr reason) { signal_->abort(std::move(reason)); }

 private:
  async::EventLoop& loop_;
  std::shared_ptr<AbortSignal> signal_;
  AbortSignal::Registration callerRegistration_;
  std::optional<async::TimerId> timer_;
};

void splitTrailers(const HttpHeaders& all, HttpHeaders& headers, HttpHeaders& trailers) {
  for (const auto& [name, value] : all.entries()) {
    // "Trailer-Foo: x" becomes the trailer "Foo: x". The length must exceed 8, so a bare
    // "trailer-" stays a header instead of becoming a trailer with an empty name. Only the
    // header's side is lowercased, so the literal must be lower case.
    if (name.size() > 8 && std::equal(name.begin(), name.begin() + 8, "trailer-", [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      trailers.add(name.substr(8), value);
    } else {
      headers.add(name, value);
    }
  }
}

// A Connect error in the body comes before the status, even with status 200. A JSON body that does
// not parse as one falls through to the status rules.
ConnectError errorFromResponse(const HttpResponse& response, const std::string& body) {
  const std::string media = mediaType(response.headers);
  if (media == "application/json") {
    if (auto error = parseConnectErrorJson(body)) return *error;
  }
  // For example a web page sent with status 200 where a message was expected.
  if (response.status == 200) {
    return ConnectError(ConnectCode::unknown, "Unexpected response content type \"" + media + "\"");
  }
  const ConnectCode code = connectCodeFromHttpStatus(response.status);
  const bool fromConnect = media == kUnaryType || media == kStreamType;
  if (code == ConnectCode::unauthenticated && !fromConnect) {
    // A proxy or captive portal, not the service: the credential stands.
    return ConnectError(ConnectCode::unavailable, "HTTP status 401 without a Connect error", {},
                        std::make_exception_ptr(HttpProtocolError("HTTP status 401")));
  }
  return ConnectError(code, "HTTP status " + std::to_string(response.status));
}

// The error an end-of-stream message carries; nothing for a clean end.
std::optional<ConnectError> endStreamError(const std::string& payload, HttpHeaders& trailers) {
  // "{}" is a clean end, while an empty or non-object payload is an error. Metadata is copied to
  // the trailers before the error is looked at, so trailers can be read after a failed stream too.
  auto json = nlohmann::json::parse(payload, nullptr, false);
  if (!json.is_object()) return ConnectError(ConnectCode::internal, "Malformed end-of-stream message");
  if (auto it = json.find("metadata"); it != json.end() && it->is_object()) {
    for (const auto& [key, values] : it->items()) {
      if (!values.is_array()) continue;
      for (const auto& value : values) {
        if (value.is_string()) trailers.add(key, value.get<std::string>());
      }
    }
  }
  auto it = json.find("error");
  if (it == json.end() || it->is_null()) return std::nullopt;
  // An error without a known code still fails the stream: {"code":"oops","message":"x"} ends as
  // unknown with the message "x".
  if (auto error = parseConnectErrorJson(it->dump())) return *error;
  std::string message;
  if (it->is_object()) {
    if (auto m = it->find("message"); m != it->end() && m->is_string()) message = m->get<std::string>();
  }
  return ConnectError(ConnectCode::unknown, message);
}

// Gives one message per next() and ends through finish(), which stores the outcome so that later
// calls repeat it: nothing after a clean end, the same exception after a failure. Owning the guard
// makes the call's deadline cover the whole stream, not just its opening. It must be held by a
// shared_ptr, since next() calls shared_from_this().
class ConnectServerStream : public ServerStream, public std::enable_shared_from_this<ConnectServerStream> {
 public:
  ConnectServerStream(std::unique_ptr<CallGuard> guard, HttpHeaders headers, std::shared_ptr<HttpBody> body)
      : guard_(std::move(guard)), headers_(std::move(headers)), body_(std::move(body)) {}

  // A stream dropped before its end would otherwise leave the body open; after finish() the body
  // is already canceled.
  ~ConnectServerStream() override {
    if (!done_) body_->cancel();
  }

  async::Future<std::optional<std::string>> next() override {
    // Keeps the stream alive while the coroutine is suspended, even if the caller lets go of it.
    auto self = shared_from_this();
    // Two reads at once would compete for the same decoder and body.
    if (reading_) throw StateError("A stream read is already pending");
    if (done_) {
      if (error_) std::rethrow_exception(error_);
      co_return std::nullopt;
    }
    reading_ = true;
    std::exception_ptr failure;
    std::optional<std::string> message;
    try {
      message = co_await readMessage();
    } catch (...) {
      failure = toConnectError(std::current_exception());
    }
    // Cleared on success and on failure alike, or the next call would be refused as a second read.
    reading_ = false;
    if (failure) {
      // If cancel() ran during the read, finish() returns early and the stored error stays the
      // cancellation; this call still reports its own failure.
      finish(failure);
      std::rethrow_exception(failure);
    }
    if (!message) finish(nullptr);
    co_return message;
  }

  void cancel() override {
    if (done_) return;
    auto reason = std::make_exception_ptr(ConnectError(ConnectCode::canceled, "The stream was canceled"));
    // The abort has to come before finish(), which destroys the guard.
    if (guard_) guard_->abort(reason);
    finish(reason);
  }

  const HttpHeaders& headers() const override { return headers_; }
  const HttpHeaders& trailers() const override { return trailers_; }

 private:
  async::Future<std::optional<std::string>> readMessage() {
    for (;;) {
      // The decoder is emptied before more is read, because one chunk can hold several envelopes.
      // An envelope split over chunks gives nothing yet, and the loop feeds the next chunk.
      if (auto envelope = decoder_.next()) {
        if (envelope->flags & kEnvelopeEndStream) {
          if (auto error = endStreamError(envelope->payload, trailers_)) throw *error;
          co_return std::nullopt;
        }
        if (envelope->flags & kEnvelopeCompressed) {
          throw ConnectError(ConnectCode::internal, "Compressed stream message without a negotiated encoding");
        }
        co_return std::move(envelope->payload);
      }
      auto chunk = co_await body_->read();
      if (!chunk) {
        // The body closing is not a clean end, even when all messages so far were whole: only the
        // end-of-stream message tells that nothing was lost.
        throw ConnectError(ConnectCode::unavailable, "The stream ended without its end-of-stream message", {},
                           std::make_exception_ptr(HttpProtocolError("Stream cut short")));
      }
      decoder_.feed(*chunk);
    }
  }

  void finish(std::exception_ptr error) {
    if (done_) return;
    // Set before the body is canceled, so a call back into finish() or cancel() returns at once.
    // Dropping the guard last stops the deadline timer.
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
  std::exception_ptr error_;
};

// Turns an exception thrown by the call itself into a failed future, so that callers and outer
// interceptors meet failures in one form.
template <typename T, typename Fn>
async::Future<T> guarded(Fn&& fn) {
  try {
    return fn();
  } catch (...) {
    return async::Future<T>::error(std::current_exception());
  }
}

}  // namespace

// Sorts by rethrowing, so the specific types must stand before std::exception. An existing
// ConnectError is returned as the same pointer, which keeps the codes set by CallGuard for
// deadline and abort. The others keep the original exception as their cause.
std::exception_ptr toConnectError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ConnectError&) {
    return error;
  } catch (const SocketError& e) {
    return std::make_exception_ptr(ConnectError(ConnectCode::unavailable, e.what(), {}, error));
  } catch (const TlsError& e) {
    return std::make_exception_ptr(ConnectError(ConnectCode::unavailable, e.what(), {}, error));
  } catch (const HttpProtocolError& e) {
    return std::make_exception_ptr(ConnectError(ConnectCode::unavailable, e.what(), {}, error));
  } catch (const TimeoutError& e) {
    // The call's own deadline does not get here as a TimeoutError; this one comes from a lower
    // layer, such as connecting.
    return std::make_exception_ptr(ConnectError(ConnectCode::unavailable, e.what(), {}, error));
  } catch (const FormatError& e) {
    return std::make_exception_ptr(ConnectError(ConnectCode::internal, e.what(), {}, error));
  } catch (const std::exception& e) {
    return std::make_exception_ptr(ConnectError(ConnectCode::unknown, e.what(), {}, error));
  } catch (...) {
    return std::make_exception_ptr(ConnectError(ConnectCode::unknown, "Unknown failure", {}, error));
  }
}

// Strips all trailing slashes, so "host//" becomes "host". httpRequest() joins base and path
// without a separator, so the path must bring its own leading slash.
ConnectTransport::ConnectTransport(std::string baseUrl, std::shared_ptr<HttpClient> http,
                                   std::vector<std::shared_ptr<Interceptor>> interceptors)
    : baseUrl_(std::move(baseUrl)), http_(std::move(http)), interceptors_(std::move(interceptors)) {
  while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
}

async::Future<UnaryResponse> ConnectTransport::unary(const std::string& path, std::string message,
                                                     CallOptions options) {
  ConnectRequest request{path, false, std::move(options.headers), std::move(message), options.timeout,
                         std::move(options.signal)};
  // The innermost step uses a plain this, so the transport must still exist when it runs, which an
  // interceptor may delay.
  Interceptor::UnaryNext next = [this](ConnectRequest r) { return sendUnary(std::move(r)); };
  // Wrapping in reverse makes the first interceptor the outermost: for [A, B] a call goes through
  // A, then B, then the sending step.
  for (auto it = interceptors_.rbegin(); it != interceptors_.rend(); ++it) {
    next = [interceptor = *it, inner = std::move(next)](ConnectRequest r) {
      return guarded<UnaryResponse>([&] { return interceptor->unary(std::move(r), inner); });
    };
  }
  auto call = guarded<UnaryResponse>([&] { return next(std::move(request)); });
  // The chain (and so every interceptor) lives as long as the call.
  return call.whenComplete([chain = std::move(next)] {});
}

async::Future<std::shared_ptr<ServerStream>> ConnectTransport::stream(const std::string& path, std::string message,
                                                                      CallOptions options) {
  ConnectRequest request{path, true, std::move(options.headers), std::move(message), options.timeout,
                         std::move(options.signal)};
  Interceptor::StreamNext next = [this](ConnectRequest r) { return openStream(std::move(r)); };
  for (auto it = interceptors_.rbegin(); it != interceptors_.rend(); ++it) {
    next = [interceptor = *it, inner = std::move(next)](ConnectRequest r) {
      return guarded<std::shared_ptr<ServerStream>>([&] { return interceptor->stream(std::move(r), inner); });
    };
  }
  auto call = guarded<std::shared_ptr<ServerStream>>([&] { return next(std::move(request)); });
  return call.whenComplete([chain = std::move(next)] {});
}

HttpRequest ConnectTransport::httpRequest(const ConnectRequest& request, bool stream) const {
  HttpRequest http;
  http.method = "POST";
  http.url = baseUrl_ + request.path;
  http.headers = request.headers;
  // Set after the caller's headers are copied, so that the protocol's own values win over them.
  http.headers.set("content-type", stream ? kStreamType : kUnaryType);
  http.headers.set("connect-protocol-version", "1");
  http.headers.set("accept-encoding", "identity");
  // A timeout of 1500 ms is sent as "1500", and one of 20,000,000,000 ms as "9999999999", while
  // the local timer keeps the full value. Zero and negative timeouts send no header, as CallGuard
  // has already aborted the call.
  if (request.timeout && request.timeout->count() > 0) {
    // The protocol allows at most 10 digits.
    const auto ms = std::min<std::int64_t>(request.timeout->count(), 9'999'999'999);
    http.headers.set("connect-timeout-ms", std::to_string(ms));
  }
  // A stream request is a single message too, but must be framed, here with flags 0: neither
  // compressed nor the end of the stream.
  http.body = stream ? encodeEnvelope(0, request.message) : request.message;
  return http;
}

async::Future<UnaryResponse> ConnectTransport::sendUnary(ConnectRequest request) {
  // A copy of the pointer keeps the client alive across the awaits, whatever happens to the
  // transport.
  auto http = http_;
  // Lives in the coroutine frame until the body has been read, so the deadline covers the whole
  // answer and not just its headers.
  CallGuard guard(request.signal, request.timeout);
  HttpRequest httpRequest = this->httpRequest(request, false);
  httpRequest.signal = guard.signal();
  HttpResponse response;
  std::string body;
  std::exception_ptr failure;
  try {
    response = co_await http->send(std::move(httpRequest));
    body = co_await readAll(response.body);
  } catch (...) {
    failure = toConnectError(std::current_exception());
  }
  if (failure) std::rethrow_exception(failure);
  if (response.status == 200 && mediaType(response.headers) == kUnaryType) {
    UnaryResponse result;
    splitTrailers(response.headers, result.headers, result.trailers);
    result.message = std::move(body);
    co_return result;
  }
  throw errorFromResponse(response, body);
}

async::Future<std::shared_ptr<ServerStream>> ConnectTransport::openStream(ConnectRequest request) {
  auto http = http_;
  // On the heap so that it can move into the stream. If opening fails, it is destroyed here and
  // its timer is canceled.
  auto guard = std::make_unique<CallGuard>(request.signal, request.timeout);
  HttpRequest httpRequest = this->httpRequest(request, true);
  httpRequest.signal = guard->signal();
  HttpResponse response;
  std::exception_ptr failure;
  try {
    response = co_await http->send(std::move(httpRequest));
  } catch (...) {
    failure = toConnectError(std::current_exception());
  }
  if (failure) std::rethrow_exception(failure);
  if (response.status == 200 && mediaType(response.headers) == kStreamType) {
    // From here on the stream owns the guard, and the deadline keeps running until the stream
    // finishes.
    co_return std::make_shared<ConnectServerStream>(std::move(guard), response.headers, response.body);
  }
  std::string body;
  try {
    body = co_await readAll(response.body);
  } catch (...) {
    // The status alone decides then.
  }
  throw errorFromResponse(response, body);
}

}  // namespace yosk::network
