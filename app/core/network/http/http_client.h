#pragma once
// The one seam between the app and HTTP. Backends: QtHttpClient (Qt Network)
// in the program, fakes in tests.
//
// Contract:
// - Loop thread only: send, read and cancel are called on the app's event
//   loop, and every future completes there (continuations as microtasks).
// - send completes when the status line and headers have arrived; the body
//   then streams through HttpBody::read. A status of 4xx/5xx is a response,
//   not an error.
// - Failures are the types of transport_errors.h (SocketError, TlsError,
//   TlsHandshakeError, HttpProtocolError) or TimeoutError when the connection
//   is not established within the client's connection time-out.
// - An aborted request (HttpRequest::signal) fails send, or the pending and
//   later reads, with the signal's reason, and the connection is dropped.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/async/future.h"
#include "gen/rpc/abort_signal.h"

namespace yosk::network {

// Header fields in order; names compare without regard to case.
class HttpHeaders {
 public:
  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<std::pair<std::string, std::string>> entries) : entries_(entries) {}
  explicit HttpHeaders(std::vector<std::pair<std::string, std::string>> entries) : entries_(std::move(entries)) {}

  std::optional<std::string> get(std::string_view name) const;
  bool has(std::string_view name) const { return get(name).has_value(); }
  // Replaces every field of that name.
  void set(std::string name, std::string value);
  void add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }
  void remove(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;
  rpc::AbortSignal signal;  // never fires unless given
};

class HttpBody {
 public:
  virtual ~HttpBody() = default;
  // The next piece of the body; nothing once it has ended.
  virtual async::Future<std::optional<std::string>> read() = 0;
  // Stops the transfer and drops the connection; reads then end. Idempotent.
  virtual void cancel() = 0;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::shared_ptr<HttpBody> body;
};

// Reads a body to its end.
async::Future<std::string> readAll(std::shared_ptr<HttpBody> body);

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual async::Future<HttpResponse> send(HttpRequest request) = 0;
  // Ends every transfer in flight; later sends fail with StateError.
  virtual void close() = 0;
};

}  // namespace yosk::network
