#pragma once
// The Connect protocol, version 1, binary codec, over an HttpClient: unary
// calls ("application/proto") and server streams ("application/connect+proto"
// with 5-byte envelopes and a JSON end-of-stream message). No GET requests,
// no compression.
//
// Errors: every failure is a ConnectError. A failure below the protocol
// (socket, TLS, HTTP framing, connection time-out) becomes `unavailable` with
// that failure as its cause; the call's deadline gives `deadlineExceeded`;
// an abort gives `canceled` (or the signal's reason when that already is a
// ConnectError). An HTTP 401 counts as `unauthenticated` only when it is the
// service's own answer (a Connect error body, or a Connect content type);
// one from something in between is a transport failure (`unavailable`).
#include <memory>
#include <string>
#include <vector>

#include "core/network/http_client.h"
#include "core/network/rpc_transport.h"

namespace yosk::network {

class ConnectTransport : public RpcTransport {
 public:
  // A trailing "/" of baseUrl is dropped before paths are appended.
  ConnectTransport(std::string baseUrl, std::shared_ptr<HttpClient> http,
                   std::vector<std::shared_ptr<Interceptor>> interceptors = {});

  async::Future<UnaryResponse> unary(const std::string& path, std::string message, CallOptions options = {}) override;
  async::Future<std::shared_ptr<ServerStream>> stream(const std::string& path, std::string message,
                                                     CallOptions options = {}) override;

  const std::string& baseUrl() const { return baseUrl_; }

 private:
  async::Future<UnaryResponse> sendUnary(ConnectRequest request);
  async::Future<std::shared_ptr<ServerStream>> openStream(ConnectRequest request);
  HttpRequest httpRequest(const ConnectRequest& request, bool stream) const;

  std::string baseUrl_;
  std::shared_ptr<HttpClient> http_;
  std::vector<std::shared_ptr<Interceptor>> interceptors_;
};

// The exception a failed call ends with, for a failure seen below the protocol.
std::exception_ptr toConnectError(std::exception_ptr error);

}  // namespace yosk::network
