#pragma once
// An RPC transport: unary and server-streaming calls carrying encoded
// messages, with interceptors around each call. ConnectTransport speaks the
// Connect protocol over an HttpClient; wrappers (a player's runtime transport,
// a denying transport) implement the same interface.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/network/abort_signal.h"
#include "core/network/http_client.h"

namespace yosk::network {

struct CallOptions {
  std::optional<std::chrono::milliseconds> timeout;  // the whole call's deadline
  std::shared_ptr<AbortSignal> signal;
  HttpHeaders headers;
};

// One call as the interceptors see it.
struct ConnectRequest {
  std::string path;  // "/yosk.music.v1.DeviceService/RevokeDevice"
  bool serverStream = false;
  HttpHeaders headers;
  std::string message;
  std::optional<std::chrono::milliseconds> timeout;
  std::shared_ptr<AbortSignal> signal;
};

struct UnaryResponse {
  HttpHeaders headers;
  HttpHeaders trailers;
  std::string message;
};

// The responses of a server-streaming call, read one at a time.
class ServerStream {
 public:
  virtual ~ServerStream() = default;
  // The next message; nothing after the stream ended cleanly. A stream that
  // ends with an error fails with ConnectError. One read at a time.
  virtual async::Future<std::optional<std::string>> next() = 0;
  // Closes the request; a pending or later next() fails with `canceled`.
  virtual void cancel() = 0;
  virtual const HttpHeaders& headers() const = 0;
  // Filled once the stream has ended.
  virtual const HttpHeaders& trailers() const = 0;
};

class RpcTransport {
 public:
  virtual ~RpcTransport() = default;
  virtual async::Future<UnaryResponse> unary(const std::string& path, std::string message, CallOptions options = {}) = 0;
  // Completes once the stream is open (response headers received).
  virtual async::Future<std::shared_ptr<ServerStream>> stream(const std::string& path, std::string message,
                                                             CallOptions options = {}) = 0;
};

class Interceptor {
 public:
  using UnaryNext = std::function<async::Future<UnaryResponse>(ConnectRequest)>;
  using StreamNext = std::function<async::Future<std::shared_ptr<ServerStream>>(ConnectRequest)>;
  virtual ~Interceptor() = default;
  virtual async::Future<UnaryResponse> unary(ConnectRequest request, UnaryNext next) { return next(std::move(request)); }
  virtual async::Future<std::shared_ptr<ServerStream>> stream(ConnectRequest request, StreamNext next) {
    return next(std::move(request));
  }
};

}  // namespace yosk::network
