/*
 * Stands in for a real transport by holding each call open until the test answers it. `unary()`
 * and `stream()` both go through `record()`, which stores a `Call`, and then hand the code under
 * test the future of one of its promises. The list and the test share that same object, so
 * settling it from `calls()` or `last()` resumes whoever awaits the future.
 */
#pragma once
// A transport for tests: records every call and lets the test answer it.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gen/rpc/transport.h"

namespace yosk::rpc::testing {

class FakeTransport : public Transport {
 public:
  struct Call {
    // Points at the caller's MethodInfo without copying it, so that object must outlive the
    // recorded call: `fail()` and `failOpenCalls()` still read its kind later.
    const MethodInfo* method = nullptr;
    std::string request;
    CallOptions options;
    async::Promise<std::string> unaryAnswer;
    async::Promise<StreamResponse> streamAnswer;
    // The messages of a stream call; `open()` starts the response with them.
    async::StreamController<std::string> messages = async::StreamController<std::string>::singleSubscription();

    void reply(const std::string& bytes) const { unaryAnswer.complete(bytes); }
    template <class E>
    void fail(E error) const {
      // The caller was given the future of one promise, chosen by kind; an error on the other one
      // would leave it waiting.
      if (method->kind == MethodKind::unary) {
        unaryAnswer.completeError(std::move(error));
      } else {
        streamAnswer.completeError(std::move(error));
      }
    }
    void open(Headers headers = {}) const { streamAnswer.complete(StreamResponse{std::move(headers), messages.stream()}); }
  };

  async::Future<std::string> unary(const MethodInfo& method, std::string request, CallOptions options) override {
    auto call = record(method, std::move(request), std::move(options));
    return call->unaryAnswer.future();
  }

  async::Future<StreamResponse> stream(const MethodInfo& method, std::string request, CallOptions options) override {
    auto call = record(method, std::move(request), std::move(options));
    return call->streamAnswer.future();
  }

  const std::vector<std::shared_ptr<Call>>& calls() const { return calls_; }
  // Fails every call still unanswered, so the work awaiting them can end
  // with the test.
  void failOpenCalls() const {
    for (const auto& c : calls_) {
      const bool open = c->method->kind == MethodKind::unary ? !c->unaryAnswer.isCompleted()
                                                             : !c->streamAnswer.isCompleted();
      if (open) c->fail(std::runtime_error("test over"));
    }
  }
  // Needs at least one recorded call, since `back()` of an empty vector is undefined.
  Call& last() const { return *calls_.back(); }

 private:
  std::shared_ptr<Call> record(const MethodInfo& method, std::string request, CallOptions options) {
    // Held by shared pointer so that a reference from `last()` stays valid when the vector grows.
    auto call = std::make_shared<Call>();
    call->method = &method;
    call->request = std::move(request);
    call->options = std::move(options);
    calls_.push_back(call);
    return call;
  }

  std::vector<std::shared_ptr<Call>> calls_;
};

}  // namespace yosk::rpc::testing
