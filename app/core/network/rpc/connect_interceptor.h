#pragma once
// What runs around each call of a ConnectTransport: an interceptor sees the
// call before it goes out (and may set headers) and its outcome after.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/network/http/http_client.h"
#include "gen/rpc/transport.h"

namespace yosk::network {

struct ConnectRequest {
  const rpc::MethodInfo* method = nullptr;
  HttpHeaders headers;
  std::string message;  // the encoded request
  std::optional<std::chrono::milliseconds> timeout;
  rpc::AbortSignal signal;
};

class Interceptor {
 public:
  using UnaryNext = std::function<async::Future<std::string>(ConnectRequest)>;
  using StreamNext = std::function<async::Future<rpc::StreamResponse>(ConnectRequest)>;
  virtual ~Interceptor() = default;
  virtual async::Future<std::string> unary(ConnectRequest request, UnaryNext next) { return next(std::move(request)); }
  virtual async::Future<rpc::StreamResponse> stream(ConnectRequest request, StreamNext next) {
    return next(std::move(request));
  }
};

}  // namespace yosk::network
