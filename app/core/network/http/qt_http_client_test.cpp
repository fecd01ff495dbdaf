/*
 * Runs the Qt HTTP client against servers on the loopback interface and checks what callers see:
 * streamed bodies, error statuses, failures by type, abort, close and TLS roots. Calls are started
 * inside enter, and their futures are awaited before the result is read. A handler that keeps its
 * Exchange lets the test send more data or cut the connection later, so the test decides the order
 * of events. The last test puts ConnectTransport on the same client and checks RPC framing and
 * error mapping over real sockets.
 */
#include "core/network/http/qt_http_client.h"

#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>

#include "core/network/rpc/connect_envelope.h"
#include "core/network/testing/stream_collector.h"
#include "gen/service_descriptors.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/testing/loopback_http_server.h"
#include "core/network/testing/qt_test_support.h"
#include "core/network/http/transport_errors.h"
#include "core/network/http/transport_failure.h"

namespace yosk::network {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::enter;
using testing::Exchange;
using testing::LoopbackHttpServer;
using testing::ReceivedRequest;

class QtHttpClientTest : public ::testing::Test {
 protected:
  // GoogleTest calls this before the suite's first fixture is constructed, so the Qt application
  // is there when loop and client are built.
  static void SetUpTestSuite() { testing::qtApp(); }
  // Declared before the client, so it is built first and destroyed after the fixture has let go of
  // the client.
  async::QtEventLoop loop;
  std::shared_ptr<QtHttpClient> client = std::make_shared<QtHttpClient>();

  // Waits for the future and hands back its error for a check by type. A future that does not
  // complete in time is recorded as a failure, but the calling test goes on.
  template <class T>
  std::exception_ptr errorOf(const async::Future<T>& future) {
    EXPECT_TRUE(await(future));
    return future.errorPtr();
  }
};

TEST_F(QtHttpClientTest, StreamsABodyPieceByPieceAsTheServerSendsIt) {
  // Declared before the server because the handler writes here by reference; keeping the Exchange
  // lets the test send the second piece when it chooses.
  std::shared_ptr<Exchange> held;
  LoopbackHttpServer server([&](const ReceivedRequest&, std::shared_ptr<Exchange> x) {
    x->begin(200, {{"Content-Type", "application/octet-stream"}, {"X-Tag", "a"}});
    x->sendChunk("first");
    held = x;
  });
  HttpRequest request;
  request.method = "POST";
  request.url = server.baseUrl() + "/p?q=1";
  request.headers.set("x-sent", "yes");
  request.body = "payload";
  auto response = enter([&] { return client->send(request); });
  // Must complete on the status and headers alone: the server has not finished the body, so a
  // client that waited for all of it would fail here.
  ASSERT_TRUE(await(response));
  EXPECT_EQ(response.get().status, 200);
  EXPECT_EQ(response.get().headers.get("x-tag"), "a");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "POST");
  EXPECT_EQ(server.requests()[0].path, "/p?q=1");
  EXPECT_EQ(server.requests()[0].header("x-sent"), "yes");
  EXPECT_EQ(server.requests()[0].body, "payload");

  auto body = response.get().body;
  auto first = enter([&] { return body->read(); });
  ASSERT_TRUE(await(first));
  EXPECT_EQ(first.get(), "first");
  auto second = enter([&] { return body->read(); });
  EXPECT_FALSE(await(second, 100ms));  // nothing more yet: the read waits
  held->sendChunk("second");
  held->finish();
  ASSERT_TRUE(await(second));
  EXPECT_EQ(second.get(), "second");
  auto end = enter([&] { return body->read(); });
  ASSERT_TRUE(await(end));
  // The end of the body is an empty optional, so it cannot be confused with a piece of data.
  EXPECT_EQ(end.get(), std::nullopt);
}

TEST_F(QtHttpClientTest, ErrorStatusesAreResponsesWithTheirBodies) {
  for (int status : {400, 401, 404, 409, 429, 500, 503}) {
    LoopbackHttpServer server([&](const ReceivedRequest&, std::shared_ptr<Exchange> x) {
      x->respond(status, {{"Content-Type", "text/plain"}}, "why " + std::to_string(status));
    });
    auto response = enter([&] { return client->send(HttpRequest{"GET", server.baseUrl() + "/", {}, "", {}}); });
    ASSERT_TRUE(await(response)) << status;
    // An error status must not become a failed future: the caller gets the status and can read the
    // body, for 404 the text "why 404".
    ASSERT_FALSE(response.hasError()) << status;
    EXPECT_EQ(response.get().status, status);
    auto body = enter([&] { return readAll(response.get().body); });
    ASSERT_TRUE(await(body));
    EXPECT_EQ(body.get(), "why " + std::to_string(status));
  }
}

TEST_F(QtHttpClientTest, RefusedConnectionIsASocketError) {
  int port;
  {
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The probe stops listening when the block ends, so
    // the later connect finds nobody there and is refused.
    probe.listen(QHostAddress::LocalHost, 0);
    port = probe.serverPort();
  }
  auto response =
      enter([&] { return client->send(HttpRequest{"GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, "", {}}); });
  auto error = errorOf(response);
  EXPECT_TRUE(async::isError<SocketError>(error));
  EXPECT_EQ(classifyTransportFailure(error), TransportFailureKind::connectFailed);
}

TEST_F(QtHttpClientTest, ConnectionNotEstablishedInTimeIsATimeout) {
  // Accepts TCP but never speaks TLS, so the connection never completes.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  QtHttpClientOptions options;
  options.connectionTimeout = 300ms;
  auto quick = std::make_shared<QtHttpClient>(options);
  auto response = enter([&] {
    return quick->send(HttpRequest{"GET", "https://127.0.0.1:" + std::to_string(silent.serverPort()) + "/", {}, "", {}});
  });
  auto error = errorOf(response);
  EXPECT_TRUE(async::isError<TimeoutError>(error));
  EXPECT_EQ(classifyTransportFailure(error), TransportFailureKind::timedOut);
}

TEST_F(QtHttpClientTest, AbortDropsTheConnectionAndFailsTheReadWithTheReason) {
  std::shared_ptr<Exchange> held;
  LoopbackHttpServer server([&](const ReceivedRequest&, std::shared_ptr<Exchange> x) {
    x->begin(200, {});
    x->sendChunk("x");
    held = x;
  });
  rpc::AbortController controller;
  HttpRequest request{"GET", server.baseUrl() + "/", {}, "", controller.signal()};
  auto response = enter([&] { return client->send(request); });
  ASSERT_TRUE(await(response));
  auto body = response.get().body;
  auto first = enter([&] { return body->read(); });
  // Uses up the only chunk, so the next read has nothing to return and is still pending when the
  // abort comes.
  ASSERT_TRUE(await(first));
  auto pending = enter([&] { return body->read(); });
  enter([&] {
    // The pending read must fail with the exception given here, so the check below is for
    // ConnectError and not for a socket error.
    controller.abort(std::make_exception_ptr(ConnectError(ConnectCode::canceled, "stop")));
    return 0;
  });
  auto error = errorOf(pending);
  EXPECT_TRUE(async::isError<ConnectError>(error));
  EXPECT_TRUE(testing::spinUntil([&] { return server.disconnects() == 1; }));
}

TEST_F(QtHttpClientTest, ClosedClientRefusesWorkAndEndsTransfers) {
  LoopbackHttpServer server([&](const ReceivedRequest& r, std::shared_ptr<Exchange> x) {
    // Only /done is answered; a request for / stays open, which gives close a transfer in flight
    // to end.
    if (r.path == "/done") x->respond(200, {}, "unread body");
  });
  auto finished = enter([&] { return client->send(HttpRequest{"GET", server.baseUrl() + "/done", {}, "", {}}); });
  ASSERT_TRUE(await(finished));
  auto body = finished.get().body;
  testing::spinUntil([] { return false; }, 100ms);  // the body arrives and stays unread
  auto pending = enter([&] { return client->send(HttpRequest{"GET", server.baseUrl() + "/", {}, "", {}}); });
  // Waits until the second request has reached the server, so that close meets a running transfer
  // and not an unsent one.
  ASSERT_TRUE(testing::spinUntil([&] { return server.requests().size() == 2; }));
  enter([&] {
    client->close();
    return 0;
  });
  EXPECT_TRUE(async::isError<StateError>(errorOf(pending)));
  // Data that was never read is lost with the client: the read says so.
  auto lost = enter([&] { return body->read(); });
  EXPECT_TRUE(async::isError<StateError>(errorOf(lost)));
  auto later = enter([&] { return client->send(HttpRequest{"GET", server.baseUrl() + "/", {}, "", {}}); });
  EXPECT_TRUE(async::isError<StateError>(errorOf(later)));
  client.reset();  // the manager and its replies go; the body must not touch them
  auto again = enter([&] { return body->read(); });
  // Only completion is checked: a value or an error would both pass.
  EXPECT_TRUE(await(again));
}

TEST_F(QtHttpClientTest, HttpsOnlyClientRefusesPlainHttp) {
  QtHttpClientOptions options;
  options.httpsOnly = true;
  auto strict = std::make_shared<QtHttpClient>(options);
  auto response = enter([&] { return strict->send(HttpRequest{"GET", "http://127.0.0.1:1/", {}, "", {}}); });
  EXPECT_TRUE(async::isError<ArgumentError>(errorOf(response)));
}

// Every client's configuration holds the same decoded system roots (one
// decoding per client was megabytes a player); named roots come on top.
TEST(TlsConfiguration, ClientsShareTheDecodedSystemRoots) {
  testing::qtApp();
  const QSslConfiguration first = toSslConfiguration(SecurityContext{});
  const QSslConfiguration second = toSslConfiguration(SecurityContext{});
  const auto a = first.caCertificates(), b = second.caCertificates();
  ASSERT_FALSE(a.isEmpty()) << "the machine has no system roots";
  ASSERT_EQ(a.size(), b.size());
  // Equal handles mean the same native certificate object. Comparing contents would not do, since
  // a second decoding gives equal certificates with different handles.
  for (qsizetype i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].handle(), b[i].handle()) << i;

  SecurityContext extra;
  extra.trustedCertificatesPem.push_back(a.front().toPem().toStdString());
  // The named root is one the system list already holds, and it is still added: duplicates are
  // kept, so the count grows by exactly one.
  EXPECT_EQ(toSslConfiguration(extra).caCertificates().size(), a.size() + 1);
  extra.trustSystemRoots = false;
  const auto named = toSslConfiguration(extra).caCertificates();
  ASSERT_EQ(named.size(), 1);
  EXPECT_EQ(named.front(), a.front());
}

// The Connect client over the real backend, against a scripted server.
class ConnectOverQtTest : public QtHttpClientTest {};

TEST_F(ConnectOverQtTest, UnaryStreamAndCut) {
  using namespace music::v1;
  std::shared_ptr<Exchange> streaming;
  LoopbackHttpServer server([&](const ReceivedRequest& r, std::shared_ptr<Exchange> x) {
    if (r.path == DeviceService::ListDevices.info.path) {
      x->respond(200, {{"Content-Type", "application/proto"}}, "\x08\x07");
    } else if (r.path == DeviceService::RevokeDevice.info.path) {
      // A 401 with an HTML page is not an RPC answer. The transport must report it as unavailable,
      // a code that isRetryableTransportError treats as worth retrying.
      x->respond(401, {{"Content-Type", "text/html"}}, "<html>log in</html>");
    } else {
      x->begin(200, {{"Content-Type", "application/connect+proto"}});
      // Sends one whole message and leaves the stream open, so the later cut falls after a
      // complete message but before the server has ended the stream.
      x->sendChunk(encodeEnvelope(0, "frame1"));
      streaming = x;
    }
  });
  ConnectTransport transport(server.baseUrl(), client);
  auto unary = enter([&] { return transport.unary(DeviceService::ListDevices.info, "req", {}); });
  ASSERT_TRUE(await(unary));
  EXPECT_EQ(unary.get(), "\x08\x07");
  EXPECT_EQ(server.requests().back().header("connect-protocol-version"), "1");

  auto portal = enter([&] { return transport.unary(DeviceService::RevokeDevice.info, "", {}); });
  auto portalError = errorOf(portal);
  ASSERT_TRUE(async::isError<ConnectError>(portalError));
  try {
    std::rethrow_exception(portalError);
  } catch (const ConnectError& e) {
    EXPECT_EQ(e.code(), ConnectCode::unavailable);
  }

  auto opened = enter([&] { return transport.stream(DeviceGatewayService::Subscribe.info, "s", {}); });
  ASSERT_TRUE(await(opened));
  auto got = enter([&] { return testing::collect(opened.get().messages); });
  // The message must be seen before the cut, so that the error below is known to follow a
  // delivered message.
  ASSERT_TRUE(testing::spinUntil([&] { return got->messages.size() == 1; }));
  EXPECT_EQ(got->messages[0], "frame1");
  streaming->cut();
  ASSERT_TRUE(testing::spinUntil([&] { return got->error != nullptr; }));
  try {
    std::rethrow_exception(got->error);
  } catch (const ConnectError& e) {
    EXPECT_EQ(e.code(), ConnectCode::unavailable) << e.what();
    EXPECT_TRUE(isRetryableTransportError(got->error));
  }
}

}  // namespace
}  // namespace yosk::network
