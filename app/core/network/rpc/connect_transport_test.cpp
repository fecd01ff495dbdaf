/*
 * Drives a ConnectTransport over a fake HTTP client and a hand-driven event loop, so answers,
 * partial bodies and deadlines come at chosen moments. The usual pattern is to start a call, run
 * the loop until the request is recorded, feed the newest exchange, run the loop again and check
 * the outcome. Work waits in the loop, so leaving out a run makes a check see the state before the
 * answer. The stream tests build on the unary fixture and first open a stream whose body stays
 * open.
 */
#include "core/network/rpc/connect_transport.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/network/rpc/connect_envelope.h"
#include "core/network/testing/stream_collector.h"
#include "gen/service_descriptors.h"
#include "core/network/testing/fake_http_client.h"
#include "core/network/http/transport_errors.h"
#include "core/network/http/transport_failure.h"
#include "core/network/http/wire_json.h"

namespace yosk::network {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpClient;
const rpc::MethodInfo& kRevoke = music::v1::DeviceService::RevokeDevice.info;
const rpc::MethodInfo& kSubscribe = music::v1::DeviceGatewayService::Subscribe.info;

// `levels` arrays inside each other.
std::string nestedArrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// A Connect error object whose details take its nesting to `depth`.
std::string errorNestedTo(int depth, const char* code) {
  // The object itself is one level, so the arrays supply depth - 1: for a depth of 3 the details
  // are "[[]]".
  return std::string(R"({"code":")") + code + R"(","message":"m","details":)" + nestedArrays(depth - 1) + "}";
}

// Expects a future that has already completed, so run the loop first. If there is no ConnectError
// to return, the test is marked failed and a placeholder comes back, so the caller's remaining
// checks can still run.
template <typename T>
ConnectError connectErrorOf(const async::Future<T>& future) {
  EXPECT_TRUE(future.isCompleted());
  EXPECT_TRUE(future.hasError());
  try {
    future.get();
  } catch (const ConnectError& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not a ConnectError: " << e.what();
  }
  return ConnectError(ConnectCode::unknown, "no error");
}

class ConnectTransportTest : public ::testing::Test {
 protected:
  // Settles exchanges a test left open and lets the waiting calls finish while the loop still
  // exists.
  void TearDown() override {
    http->settleAll();
    loop.runUntilIdle();
  }
  // Declared first and so destroyed last, after the client and the transport that work on it.
  async::ManualEventLoop loop;
  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  // The trailing slash is deliberate input: the URL checks below expect it to be dropped before
  // the path is added.
  ConnectTransport transport{"https://api.example.test/", http};
};

TEST_F(ConnectTransportTest, UnaryCallWireShape) {
  rpc::CallOptions options;
  options.timeout = 2500ms;
  options.headers.push_back({"x-client", "1"});
  // The explicit length counts raw bytes, as the message is binary and not text.
  auto call = transport.unary(kRevoke, std::string("\x0a\x02id", 4), options);
  loop.runUntilIdle();
  ASSERT_EQ(http->exchanges.size(), 1u);
  const auto& request = http->last().request;
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://api.example.test/yosk.music.v1.DeviceService/RevokeDevice");
  EXPECT_EQ(request.headers.get("content-type"), "application/proto");
  EXPECT_EQ(request.headers.get("connect-protocol-version"), "1");
  EXPECT_EQ(request.headers.get("connect-timeout-ms"), "2500");
  EXPECT_EQ(request.headers.get("x-client"), "1");
  EXPECT_EQ(request.body, std::string("\x0a\x02id", 4));

  // The header name is capitalised here while the transport asks for "content-type", so the lookup
  // has to ignore case. The body comes in two pieces that must be joined.
  http->last().respond(200, {{"Content-Type", "application/proto"}});
  http->last().push("\x08");
  http->last().push("\x01");
  http->last().end();
  loop.runUntilIdle();
  ASSERT_TRUE(call.isCompleted());
  EXPECT_EQ(call.get(), "\x08\x01");
}

TEST_F(ConnectTransportTest, NoTimeoutHeaderWithoutATimeout) {
  auto call = transport.unary(kRevoke, "", {});
  loop.runUntilIdle();
  EXPECT_FALSE(http->last().request.headers.has("connect-timeout-ms"));
}

// One answer and the error expected from it. An empty contentType means that the header is left
// out, and retryable is the verdict expected for the call's error.
struct ErrorCase {
  const char* name;
  int status;
  const char* contentType;
  std::string body;
  ConnectCode code;
  std::string message;
  bool retryable;
};

TEST_F(ConnectTransportTest, ErrorAnswersMapToConnectCodes) {
  // The 401 rows differ in where the answer seems to come from: an error object or a Connect
  // content type gives unauthenticated, anything else gives a retryable unavailable. In the last
  // two rows one extra level of nesting makes the body unreadable, so the result moves from the
  // body's notFound to unimplemented, taken from the status 404.
  const ErrorCase cases[] = {
      {"service error body", 404, "application/json", R"({"code":"not_found","message":"no device"})",
       ConnectCode::notFound, "no device", false},
      {"service unauthenticated", 401, "application/json; charset=utf-8",
       R"({"code":"unauthenticated","message":"token revoked"})", ConnectCode::unauthenticated, "token revoked",
       false},
      {"code in the body wins over the status", 500, "application/json", R"({"code":"permission_denied"})",
       ConnectCode::permissionDenied, "", false},
      {"bare 401 from a captive portal", 401, "text/html", "<html>Sign in to the Wi-Fi</html>",
       ConnectCode::unavailable, "HTTP status 401 without a Connect error", true},
      {"bare 401 without a body", 401, "", "", ConnectCode::unavailable, "HTTP status 401 without a Connect error",
       true},
      {"401 JSON that is not a Connect error", 401, "application/json", R"({"error":"unauthorized"})",
       ConnectCode::unavailable, "HTTP status 401 without a Connect error", true},
      {"401 with the Connect content type", 401, "application/proto", "", ConnectCode::unauthenticated,
       "HTTP status 401", false},
      {"proxy 503", 503, "text/plain", "busy", ConnectCode::unavailable, "HTTP status 503", true},
      {"404 without body", 404, "text/plain", "", ConnectCode::unimplemented, "HTTP status 404", false},
      {"500 with unparseable JSON", 500, "application/json", "{oops", ConnectCode::unknown, "HTTP status 500", true},
      {"200 of a login page", 200, "text/html", "<html/>", ConnectCode::unknown,
       "Unexpected response content type \"text/html\"", true},
      {"error body nested to the cap", 404, "application/json", errorNestedTo(kMaxWireJsonDepth, "not_found"),
       ConnectCode::notFound, "m", false},
      {"error body nested past the cap", 404, "application/json", errorNestedTo(kMaxWireJsonDepth + 1, "not_found"),
       ConnectCode::unimplemented, "HTTP status 404", false},
  };
  // Each round starts a new call, so last() is the exchange of that call.
  for (const auto& c : cases) {
    auto call = transport.unary(kRevoke, "", {});
    loop.runUntilIdle();
    HttpHeaders headers;
    if (*c.contentType) headers.set("Content-Type", c.contentType);
    http->last().reply(c.status, headers, c.body);
    loop.runUntilIdle();
    auto error = connectErrorOf(call);
    EXPECT_EQ(error.code(), c.code) << c.name;
    EXPECT_EQ(error.message(), c.message) << c.name;
    EXPECT_EQ(isRetryableTransportError(call.errorPtr()), c.retryable) << c.name;
  }
}

TEST_F(ConnectTransportTest, FailuresBelowTheProtocolBecomeUnavailableWithTheirCause) {
  auto call = transport.unary(kRevoke, "", {});
  loop.runUntilIdle();
  http->last().fail(std::make_exception_ptr(SocketError("Failed host lookup: 'api.example.test'")));
  loop.runUntilIdle();
  auto error = connectErrorOf(call);
  EXPECT_EQ(error.code(), ConnectCode::unavailable);
  // The code alone says just unavailable; the finer kind shows that the original failure can still
  // be recognised in the call's error.
  EXPECT_EQ(classifyTransportFailure(call.errorPtr()), TransportFailureKind::dnsFailure);

  auto timedOut = transport.unary(kRevoke, "", {});
  loop.runUntilIdle();
  http->last().fail(std::make_exception_ptr(TimeoutError("Connection timed out")));
  loop.runUntilIdle();
  // A time-out from the HTTP layer gives unavailable, unlike the call's own deadline, though both
  // classify as timedOut.
  EXPECT_EQ(connectErrorOf(timedOut).code(), ConnectCode::unavailable);
  EXPECT_EQ(classifyTransportFailure(timedOut.errorPtr()), TransportFailureKind::timedOut);
}

TEST_F(ConnectTransportTest, DeadlineAbortsTheRequestAndFailsWithDeadlineExceeded) {
  rpc::CallOptions options;
  options.timeout = 2s;
  auto call = transport.unary(kRevoke, "", options);
  // One millisecond short of the deadline nothing may have happened yet; the next step reaches it
  // exactly.
  loop.advance(1999ms);
  EXPECT_FALSE(call.isCompleted());
  EXPECT_FALSE(http->last().aborted);
  loop.advance(1ms);
  EXPECT_TRUE(http->last().aborted);
  EXPECT_EQ(connectErrorOf(call).code(), ConnectCode::deadlineExceeded);
  EXPECT_EQ(classifyTransportFailure(call.errorPtr()), TransportFailureKind::timedOut);
}

TEST_F(ConnectTransportTest, DeadlineCoversAResponseThatStallsMidBody) {
  rpc::CallOptions options;
  options.timeout = 1s;
  auto call = transport.unary(kRevoke, "", options);
  loop.runUntilIdle();
  // Headers and one byte arrive but the body never ends, so the call can finish only through its
  // deadline.
  http->last().respond(200, {{"content-type", "application/proto"}});
  http->last().push("\x08");
  loop.advance(1s);
  EXPECT_EQ(connectErrorOf(call).code(), ConnectCode::deadlineExceeded);
}

TEST_F(ConnectTransportTest, AbortCancelsTheRequest) {
  rpc::AbortController controller;
  rpc::CallOptions options;
  options.signal = controller.signal();
  auto call = transport.unary(kRevoke, "", options);
  loop.runUntilIdle();
  // A null reason has no error to pass on, so the guard supplies its own canceled error.
  controller.abort(nullptr);
  loop.runUntilIdle();
  EXPECT_TRUE(http->last().aborted);
  EXPECT_EQ(connectErrorOf(call).code(), ConnectCode::canceled);

  // A reason that already is a Connect error is the call's error as it stands.
  rpc::AbortController closed;
  options.signal = closed.signal();
  auto second = transport.unary(kRevoke, "", options);
  closed.abort(std::make_exception_ptr(ConnectError(ConnectCode::canceled, "Device runtime transport closed")));
  loop.runUntilIdle();
  // The message is compared because the code would be canceled in either case; the text proves
  // that the caller's own error came through.
  EXPECT_EQ(connectErrorOf(second).message(), "Device runtime transport closed");

  // Already aborted: nothing useful is sent.
  auto third = transport.unary(kRevoke, "", options);
  // options still carries the signal aborted above, so this call starts out cancelled.
  loop.runUntilIdle();
  EXPECT_EQ(connectErrorOf(third).code(), ConnectCode::canceled);
}

TEST_F(ConnectTransportTest, InterceptorsRunOutermostFirstAndMaySeeErrors) {
  // Records when it runs and leaves a header behind, so the order can be checked both in the log
  // and in the request sent.
  struct Tag : Interceptor {
    std::string name;
    std::vector<std::string>* log;
    Tag(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    async::Future<std::string> unary(ConnectRequest request, UnaryNext next) override {
      log->push_back(name);
      request.headers.add("x-order", name);
      return next(std::move(request));
    }
  };
  // Throws from a plain function and not from a coroutine, so the error leaves the call directly.
  // The transport has to turn it into a failed future, or the unary() call below would throw in
  // the test.
  struct Throws : Interceptor {
    async::Future<std::string> unary(ConnectRequest, UnaryNext) override { throw ArgumentError("bad token"); }
  };
  std::vector<std::string> log;
  ConnectTransport chained("https://h", http,
                           {std::make_shared<Tag>("a", &log), std::make_shared<Tag>("b", &log)});
  auto call = chained.unary(kRevoke, "", {});
  loop.runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  // Headers are appended as the interceptors run, so the outermost one's entry comes first.
  EXPECT_EQ(http->last().request.headers.entries().front(), (std::pair<std::string, std::string>{"x-order", "a"}));

  // Taken before the failing call, to prove afterwards that no request was added.
  const auto sent = http->exchanges.size();
  ConnectTransport failing("https://h", http, {std::make_shared<Throws>()});
  auto refused = failing.unary(kRevoke, "", {});
  loop.runUntilIdle();
  EXPECT_NE(refused.errorPtr(), nullptr);
  EXPECT_EQ(http->exchanges.size(), sent);  // nothing went out
}

class ConnectStreamTest : public ConnectTransportTest {
 protected:
  // Answers with headers alone, which is enough to complete the opening. The body stays open, and
  // the test then feeds it through the newest exchange.
  rpc::StreamResponse open(rpc::CallOptions options = {}) {
    auto opened = transport.stream(kSubscribe, "req", options);
    loop.runUntilIdle();
    http->last().respond(200, {{"content-type", "application/connect+proto"}, {"x-open", "1"}});
    loop.runUntilIdle();
    EXPECT_TRUE(opened.isCompleted());
    return opened.get();
  }
  // Does for a collected stream what connectErrorOf does for a future, with the same kind of
  // placeholder when there is no ConnectError.
  ConnectError streamError(const testing::Collected& c) {
    EXPECT_TRUE(c.error) << "the stream did not fail";
    try {
      if (c.error) std::rethrow_exception(c.error);
    } catch (const ConnectError& e) {
      return e;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not a ConnectError: " << e.what();
    }
    return ConnectError(ConnectCode::unknown, "no error");
  }
};

TEST_F(ConnectStreamTest, RequestIsOneEnvelopeAndFramesArriveInPieces) {
  auto response = open();
  const auto& request = http->last().request;
  EXPECT_EQ(request.url, "https://api.example.test/yosk.music.v1.DeviceGatewayService/Subscribe");
  EXPECT_EQ(request.headers.get("content-type"), "application/connect+proto");
  EXPECT_EQ(request.headers.get("connect-protocol-version"), "1");
  EXPECT_EQ(request.body, encodeEnvelope(0, "req"));
  EXPECT_EQ(HttpHeaders(response.headers).get("x-open"), "1");

  // Reading starts when the stream is listened to, so the collector is attached before any bytes
  // are pushed.
  auto got = testing::collect(response.messages);
  const std::string wire = encodeEnvelope(0, "one") + encodeEnvelope(0, "two") +
                           encodeEnvelope(kEnvelopeEndStream, R"({"metadata":{"x-t":["v"]}})");
  // Three bytes are less than the five of a header, so no message can come out yet.
  http->last().push(wire.substr(0, 3));
  loop.runUntilIdle();
  EXPECT_TRUE(got->messages.empty());
  // Ten bytes are now in. "one" takes 5 + 3 = 8 of them and is delivered; the other two begin the
  // header of "two".
  http->last().push(wire.substr(3, 7));
  loop.runUntilIdle();
  EXPECT_EQ(got->messages, std::vector<std::string>{"one"});
  // The rest holds both "two" and the end-of-stream message. The latter closes the stream and must
  // not show up as a message itself.
  http->last().push(wire.substr(10));
  loop.runUntilIdle();
  EXPECT_EQ(got->messages, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(got->done);
  EXPECT_FALSE(got->error);
}

TEST_F(ConnectStreamTest, EndOfStreamErrorEndsTheStream) {
  auto got = testing::collect(open().messages);
  // Both frames arrive in one chunk, so the message must be delivered before the error that
  // follows it.
  http->last().push(encodeEnvelope(0, "m") +
                    encodeEnvelope(kEnvelopeEndStream, R"({"error":{"code":"unauthenticated","message":"revoked"}})"));
  loop.runUntilIdle();
  EXPECT_EQ(got->messages, std::vector<std::string>{"m"});
  auto error = streamError(*got);
  EXPECT_EQ(error.code(), ConnectCode::unauthenticated);
  EXPECT_EQ(error.message(), "revoked");
}

TEST_F(ConnectStreamTest, EndOfStreamNestedPastTheCapIsMalformed) {
  // depth counts the nesting of the whole end-of-stream message, including its outer object.
  struct Case {
    int depth;
    ConnectCode code;
    const char* message;
  };
  const Case cases[] = {
      {kMaxWireJsonDepth, ConnectCode::unavailable, "m"},
      {kMaxWireJsonDepth + 1, ConnectCode::internal, "Malformed end-of-stream message"},
      // 2 MB, well inside the frame cap, and deep enough to overflow the
      // stack of anything that walks the value level by level.
      {1'000'000, ConnectCode::internal, "Malformed end-of-stream message"},
  };
  for (const auto& c : cases) {
    auto got = testing::collect(open().messages);
    // The {"error":...} wrapper is a level of its own, so the error object is built one level
    // shallower. At the cap it is read normally; one level more and the whole message counts as
    // malformed.
    http->last().push(encodeEnvelope(kEnvelopeEndStream, R"({"error":)" + errorNestedTo(c.depth - 1, "unavailable") + "}"));
    loop.runUntilIdle();
    auto error = streamError(*got);
    EXPECT_EQ(error.code(), c.code) << c.depth;
    EXPECT_EQ(error.message(), c.message) << c.depth;
  }
}

TEST_F(ConnectStreamTest, BrokenStreamsFail) {
  // act breaks the open stream in its own way, and code is what the listener should then see.
  struct Case {
    const char* name;
    std::function<void(testing::FakeExchange&)> act;
    ConnectCode code;
  };
  // The first case ends exactly between two frames and still fails, because no end-of-stream
  // message came. In the second the frame has 8 bytes and is cut to 6, the header and one byte of
  // payload.
  const Case cases[] = {
      {"body ends without end-of-stream", [](auto& x) { x.push(encodeEnvelope(0, "")); x.end(); },
       ConnectCode::unavailable},
      {"body ends inside a frame", [](auto& x) { x.push(encodeEnvelope(0, "abc").substr(0, 6)); x.end(); },
       ConnectCode::unavailable},
      {"connection reset",
       [](auto& x) { x.fail(std::make_exception_ptr(SocketError("Connection closed by the peer", 104))); },
       ConnectCode::unavailable},
      {"compressed frame never negotiated", [](auto& x) { x.push(encodeEnvelope(kEnvelopeCompressed, "z")); },
       ConnectCode::internal},
      {"end-of-stream that is not JSON", [](auto& x) { x.push(encodeEnvelope(kEnvelopeEndStream, "nope")); },
       ConnectCode::internal},
      {"end-of-stream error with an unknown code",
       [](auto& x) { x.push(encodeEnvelope(kEnvelopeEndStream, R"({"error":{"code":"weird","message":"m"}})")); },
       ConnectCode::unknown},
  };
  for (const auto& c : cases) {
    auto got = testing::collect(open().messages);
    // The exchange that open() has just created in this round.
    c.act(*http->exchanges.back());
    loop.runUntilIdle();
    EXPECT_EQ(streamError(*got).code(), c.code) << c.name;
    // Requires the unavailable cases to be retryable; for internal and unknown the check passes
    // either way.
    EXPECT_TRUE(isRetryableTransportError(got->error) || c.code == ConnectCode::internal || c.code == ConnectCode::unknown);
  }
}

TEST_F(ConnectStreamTest, CancellingTheSubscriptionClosesTheRequest) {
  auto got = testing::collect(open().messages);
  loop.runUntilIdle();
  got->subscription.cancel();
  loop.runUntilIdle();
  // Cancelling the subscription reaches ConnectServerStream::cancel(), which aborts the guard's
  // signal that the request runs under.
  EXPECT_TRUE(http->last().aborted);
  // A frame that still arrives after the cancel must not reach the listener, and neither must the
  // cancel itself as an error.
  http->last().push(encodeEnvelope(0, "late"));
  loop.runUntilIdle();
  EXPECT_TRUE(got->messages.empty());
  EXPECT_FALSE(got->error);
}

TEST_F(ConnectStreamTest, DroppingTheStreamUnheardClosesTheRequest) {
  { auto response = open(); }
  // The response went out of scope without a listener, so pump never ran and the release has to
  // come from the stream's own clean-up.
  loop.runUntilIdle();
  // Either mark counts, since the stream's destructor cancels just the body, while cancel() aborts
  // the signal as well.
  EXPECT_TRUE(http->last().canceled || http->last().aborted);
}

TEST_F(ConnectStreamTest, DeadlineAndSignalCoverAnOpenStream) {
  rpc::CallOptions options;
  options.timeout = 5s;
  auto got = testing::collect(open(options).messages);
  // The opening succeeded long before this point. The deadline still fires because the guard moved
  // into the stream instead of ending with openStream.
  loop.advance(5s);
  EXPECT_EQ(streamError(*got).code(), ConnectCode::deadlineExceeded);

  rpc::AbortController controller;
  rpc::CallOptions withSignal;
  withSignal.signal = controller.signal();
  auto second = testing::collect(open(withSignal).messages);
  loop.runUntilIdle();
  // The abort comes while the stream waits for data, so it must end a read that is already
  // pending.
  controller.abort(nullptr);
  loop.runUntilIdle();
  EXPECT_EQ(streamError(*second).code(), ConnectCode::canceled);
  EXPECT_TRUE(http->last().aborted);
}

TEST_F(ConnectStreamTest, ErrorAnswerToTheOpening) {
  // The opening itself fails here, so the error belongs to the future and no stream is ever handed
  // out.
  auto opened = transport.stream(kSubscribe, "", {});
  loop.runUntilIdle();
  http->last().reply(401, {{"content-type", "text/html"}}, "<html/>");
  loop.runUntilIdle();
  EXPECT_EQ(connectErrorOf(opened).code(), ConnectCode::unavailable);

  // The same status as above, but with a Connect error object, so here the service itself has
  // refused the credential.
  auto genuine = transport.stream(kSubscribe, "", {});
  loop.runUntilIdle();
  http->last().reply(401, {{"content-type", "application/json"}}, R"({"code":"unauthenticated"})");
  loop.runUntilIdle();
  EXPECT_EQ(connectErrorOf(genuine).code(), ConnectCode::unauthenticated);
}

}  // namespace
}  // namespace yosk::network
