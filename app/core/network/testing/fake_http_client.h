#pragma once
// An HttpClient whose answers the test gives by hand, on the virtual clock.
// Each send becomes a FakeExchange: the test sends headers, body pieces, an
// end or an error; an abort of the request's signal fails it as the real
// backends do and is recorded.
#include <deque>
#include <memory>
#include <vector>

#include "core/network/http/http_client.h"

namespace yosk::network::testing {

class FakeExchange : public HttpBody, public std::enable_shared_from_this<FakeExchange> {
 public:
  explicit FakeExchange(HttpRequest request) : request(std::move(request)) {}

  HttpRequest request;
  bool aborted = false;
  bool canceled = false;

  void respond(int status, HttpHeaders headers = {}) {
    if (headersSent_) return;
    headersSent_ = true;
    auto promise = std::move(*headersPromise_);
    headersPromise_.reset();
    promise.complete(HttpResponse{status, std::move(headers), shared_from_this()});
  }
  void push(std::string bytes) {
    pieces_.push_back(std::move(bytes));
    settle();
  }
  void end() {
    ended_ = true;
    settle();
  }
  // A whole answer at once.
  void reply(int status, HttpHeaders headers, std::string body) {
    respond(status, std::move(headers));
    if (!body.empty()) push(std::move(body));
    end();
  }
  void fail(std::exception_ptr error) {
    if (error_ || ended_) return;
    error_ = std::move(error);
    if (!headersSent_) {
      headersSent_ = true;
      auto promise = std::move(*headersPromise_);
      headersPromise_.reset();
      promise.completeError(error_);
    }
    settle();
  }

  async::Future<std::optional<std::string>> read() override {
    if (!pieces_.empty()) {
      auto piece = std::move(pieces_.front());
      pieces_.pop_front();
      return async::Future<std::optional<std::string>>::value(std::move(piece));
    }
    if (error_) return async::Future<std::optional<std::string>>::error(error_);
    if (ended_ || canceled) return async::Future<std::optional<std::string>>::value(std::nullopt);
    pending_.emplace();
    return pending_->future();
  }
  void cancel() override {
    canceled = true;
    settle();
  }

  void start() {
    std::weak_ptr<FakeExchange> weak = weak_from_this();
    registration_ = request.signal.onAbort([weak](std::exception_ptr reason) {
      if (auto self = weak.lock()) {
        self->aborted = true;
        self->fail(reason);
      }
    });
  }
  async::Future<HttpResponse> headers() { return headersPromise_->future(); }

 private:
  void settle() {
    if (!pending_) return;
    auto promise = std::move(*pending_);
    pending_.reset();
    if (!pieces_.empty()) {
      auto piece = std::move(pieces_.front());
      pieces_.pop_front();
      promise.complete(std::move(piece));
    } else if (error_) {
      promise.completeError(error_);
    } else if (ended_ || canceled) {
      promise.complete(std::nullopt);
    } else {
      pending_ = std::move(promise);
    }
  }

  std::optional<async::Promise<HttpResponse>> headersPromise_{std::in_place};
  std::optional<async::Promise<std::optional<std::string>>> pending_;
  std::deque<std::string> pieces_;
  bool headersSent_ = false;
  bool ended_ = false;
  std::exception_ptr error_;
  rpc::AbortRegistration registration_;
};

class FakeHttpClient : public HttpClient {
 public:
  async::Future<HttpResponse> send(HttpRequest request) override {
    auto exchange = std::make_shared<FakeExchange>(std::move(request));
    exchanges.push_back(exchange);
    auto headers = exchange->headers();
    exchange->start();  // an already aborted signal fails it at once
    return headers;
  }
  void close() override { closed = true; }

  FakeExchange& last() { return *exchanges.back(); }

  // Ends every exchange still open with a clean, empty answer, so that no
  // call is left suspended when a test ends.
  void settleAll() {
    for (auto& exchange : exchanges) {
      const bool stream = exchange->request.headers.get("content-type") == "application/connect+proto";
      exchange->respond(200, {{"content-type", stream ? "application/connect+proto" : "application/proto"}});
      if (stream) exchange->push(std::string("\x02\x00\x00\x00\x02{}", 7));
      exchange->end();
    }
  }
  std::vector<std::shared_ptr<FakeExchange>> exchanges;
  bool closed = false;
};

}  // namespace yosk::network::testing
