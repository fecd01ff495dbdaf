#pragma once
// HttpClient on Qt Network (QNetworkAccessManager). Lives on the loop thread,
// which is Qt's main thread; every signal from Qt enters the app through
// QtEventLoop::dispatch. Bodies are pulled: at most kReadBufferSize bytes
// wait in Qt's buffer before it stops reading the socket.
#include <chrono>
#include <cstdint>
#include <memory>

#include "core/network/http/security_context.h"
#include "core/network/http/http_client.h"

class QNetworkAccessManager;
class QSslConfiguration;

namespace yosk::network {

struct QtHttpClientOptions {
  // A connection not established within this time fails with TimeoutError.
  std::chrono::milliseconds connectionTimeout{15'000};
  SecurityContext security;
  // Follow redirects that stay as safe (https stays https); RPC clients take
  // none (a redirect is an error answer to them).
  bool followRedirects = false;
  // Refuse any URL that is not https (the audio network).
  bool httpsOnly = false;
};

class QtHttpClient : public HttpClient {
 public:
  static constexpr std::int64_t kReadBufferSize = 1 << 20;

  explicit QtHttpClient(QtHttpClientOptions options = {});
  ~QtHttpClient() override;

  async::Future<HttpResponse> send(HttpRequest request) override;
  void close() override;

  class Transfer;

 private:
  QtHttpClientOptions options_;
  std::unique_ptr<QNetworkAccessManager> manager_;
  std::unique_ptr<QSslConfiguration> ssl_;
  std::vector<std::weak_ptr<Transfer>> transfers_;
  bool closed_ = false;
};

// The one HTTP client of the service transports: 15-second connection
// time-out, no redirects, the platform's roots plus the extra root.
std::shared_ptr<HttpClient> createServiceHttpClient();

// The Qt TLS configuration that trusts what the context names.
QSslConfiguration toSslConfiguration(const SecurityContext& context);

}  // namespace yosk::network
