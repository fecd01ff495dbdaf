#pragma once
// The Connect protocol, version 1, binary codec, over an HttpClient: unary
// calls ("application/proto") and server streams ("application/connect+proto"
// with 5-byte envelopes and a JSON end-of-stream message). No GET requests,
// no compression. Implements the rpc::Transport contract (gen/rpc/transport.h).
//
// Errors: every failure is a ConnectError. A failure below the protocol
// (socket, TLS, HTTP framing, connection time-out) becomes `unavailable` with
// that failure as its cause; the call's deadline gives `deadlineExceeded`
// (cause: TimeoutError); an abort gives the signal's reason when that is a
// ConnectError, else `canceled`. An HTTP 401 counts as `unauthenticated` only
// when it is the service's own answer (a Connect error body, or a Connect
// content type); one from something in between (a proxy, a captive portal)
// is a transport failure (`unavailable`), so that no credential is dropped
// for it.
#include <memory>
#include <string>
#include <vector>

#include "core/network/rpc/connect_interceptor.h"
#include "core/network/http/http_client.h"
#include "gen/rpc/transport.h"

namespace yosk::network {

class ConnectTransport : public rpc::Transport {
 public:
  // A trailing "/" of baseUrl is dropped before paths are appended.
  ConnectTransport(std::string baseUrl, std::shared_ptr<HttpClient> http,
                   std::vector<std::shared_ptr<Interceptor>> interceptors = {});

  async::Future<std::string> unary(const rpc::MethodInfo& method, std::string request,
                                   rpc::CallOptions options) override;
  async::Future<rpc::StreamResponse> stream(const rpc::MethodInfo& method, std::string request,
                                            rpc::CallOptions options) override;

  const std::string& baseUrl() const { return baseUrl_; }

 private:
  async::Future<std::string> sendUnary(ConnectRequest request);
  async::Future<rpc::StreamResponse> openStream(ConnectRequest request);
  HttpRequest httpRequest(const ConnectRequest& request, bool stream) const;

  std::string baseUrl_;
  std::shared_ptr<HttpClient> http_;
  std::vector<std::shared_ptr<Interceptor>> interceptors_;
};

// The ConnectError a failure seen below the protocol becomes.
std::exception_ptr toConnectError(std::exception_ptr error);

}  // namespace yosk::network
