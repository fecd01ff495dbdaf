/*
 * Test doubles for the two update interfaces, which record what they are asked and reply as
 * configured. The client needs a current EventLoop when get() is called, since the reply comes
 * from a timer there.
 */
#pragma once
// An HTTP client that answers from a script, after a virtual delay.
#include <optional>
#include <vector>

#include "core/update/update_http_client.h"
#include "core/utils/errors.h"

namespace yosk::update::testing {

class FakeUpdateHttpClient final : public UpdateHttpClient {
 public:
  struct Answer {
    std::optional<HttpResponse> response;  // none: a network failure
    async::Duration delay{};
  };
  explicit FakeUpdateHttpClient(Answer answer) : answer_(std::move(answer)) {}

  async::Future<HttpResponse> get(const std::string& url, async::Duration timeout) override {
    requests.push_back(url);
    // The time-out is only recorded, not enforced, so a long delay tests the caller's own limit.
    timeouts.push_back(timeout);
    async::Promise<HttpResponse> promise;
    // Copied into the timer's callback, which therefore does not depend on this object still
    // existing.
    auto answer = answer_;
    async::EventLoop::current().startTimer(answer.delay, [promise, answer] {
      if (answer.response) {
        promise.complete(*answer.response);
      } else {
        promise.completeError(PlatformError("network", "connection refused"));
      }
    });
    return promise.future();
  }
  // Only noted: a pending answer still arrives and get() keeps working.
  void close() override { closed = true; }

  std::vector<std::string> requests;
  std::vector<async::Duration> timeouts;
  bool closed = false;

 private:
  Answer answer_;
};

class RecordingUrlLauncher final : public UrlLauncher {
 public:
  bool launch(const std::string& url) override {
    // Recorded even when succeed is false, so a test can see the attempt.
    launched.push_back(url);
    return succeed;
  }
  std::vector<std::string> launched;
  bool succeed = true;
};

}  // namespace yosk::update::testing
