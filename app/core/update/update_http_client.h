#pragma once
// The HTTP client of the update check. One seam, two backends:
// qt_update_http_client.cpp (Qt Network) and the tests' fakes.
// Contract: called on the loop thread; the future completes on the loop with
// the status and the whole body of any HTTP answer (404 included), or fails
// on network, TLS or time-out errors. close() fails what is pending.
#include <string>

#include "core/async/future.h"

namespace yosk::update {

struct HttpResponse {
  int status = 0;
  std::string body;
};

class UpdateHttpClient {
 public:
  virtual ~UpdateHttpClient() = default;
  virtual async::Future<HttpResponse> get(const std::string& url, async::Duration timeout) = 0;
  virtual void close() = 0;
};

// Opens a download address in the desktop's browser. Returns whether the
// opener could be started.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  virtual bool launch(const std::string& url) = 0;
};

}  // namespace yosk::update
