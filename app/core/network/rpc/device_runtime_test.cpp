/*
 * Checks how a device runtime's credential, its store and its two transports act together, over an
 * in-memory sink, a fake HTTP client and a manual event loop. A call takes its token from the
 * credential and becomes a fake exchange that the test answers by hand; an unauthenticated answer
 * leads back through the credential to the sink. Tests start calls, run the loop, and then look at
 * exchanges, errors and counters. The sink's records play the part of storage while the credential
 * holds its own snapshot, and several tests depend on the two differing.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/network/rpc/connect_envelope.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/identity/device_runtime_credential.h"
#include "core/network/rpc/device_runtime_transport.h"
#include "core/network/identity/device_token_form.h"
#include "core/network/testing/fake_http_client.h"
#include "core/network/testing/stream_collector.h"
#include "gen/service_descriptors.h"

namespace yosk::network {
namespace {

using async::testing::settle;

using namespace std::chrono_literals;
// kA and kB serve for unary calls and kSubscribe for streams.
const rpc::MethodInfo& kA = music::v1::DeviceService::ListDevices.info;
const rpc::MethodInfo& kB = music::v1::DeviceGatewayService::PublishState.info;
const rpc::MethodInfo& kSubscribe = music::v1::DeviceGatewayService::Subscribe.info;

// In-memory credential storage keyed by device ID, whose futures are created already completed.
// Tests also write to records directly, which acts as another writer changing storage behind the
// credential's back.
class FakeSink : public DeviceCredentialSink {
 public:
  std::map<std::string, DeviceRuntimeStoredCredential> records;
  // Makes clear() report success while the record stays, the case a read after the clear has to
  // detect.
  bool clearDoesNothing = false;
  bool clearFails = false;
  int clears = 0;

  async::Future<std::optional<DeviceRuntimeStoredCredential>> readRuntimeCredential(const std::string& id) override {
    auto it = records.find(id);
    return async::Future<std::optional<DeviceRuntimeStoredCredential>>::value(
        it == records.end() ? std::nullopt : std::optional(it->second));
  }
  async::Future<void> clear(const std::string& id) override {
    // Counted before the failure check, so failed attempts count too. When both flags are set,
    // clearFails wins.
    ++clears;
    if (clearFails) return async::Future<void>::error(StateError("storage down"));
    if (!clearDoesNothing) records.erase(id);
    return async::Future<void>::value();
  }
};

// The pointer must not be null, as std::rethrow_exception requires. An exception that does not
// derive from std::exception passes on to the caller.
std::string errorText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  }
}

class DeviceRuntimeTest : public ::testing::Test {
 protected:
  // Ends the exchanges a test left open, then runs the loop so their completions are handled while
  // the fixture's members still exist.
  void TearDown() override {
    http->settleAll();
    loop.runUntilIdle();
  }
  // Declared first, so it is destroyed after the sink, the store and the client.
  async::ManualEventLoop loop;
  std::shared_ptr<FakeSink> sink = std::make_shared<FakeSink>();
  std::shared_ptr<ProvisionedDeviceRuntimeCredentialStore> store =
      std::make_shared<ProvisionedDeviceRuntimeCredentialStore>(sink);
  std::shared_ptr<testing::FakeHttpClient> http = std::make_shared<testing::FakeHttpClient>();
  int unauthenticatedCalls = 0;

  // The status and the JSON code together form the rejection that makes a transport clear the
  // credential its call carried.
  void answerUnauthenticated(testing::FakeExchange& x) {
    x.reply(401, {{"content-type", "application/json"}}, R"({"code":"unauthenticated","message":"revoked"})");
  }
};

TEST_F(DeviceRuntimeTest, ArgumentChecks) {
  struct Case {
    // Deferred so that construction happens inside the try block below, not while the table is
    // being built.
    std::function<void()> make;
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {[&] { DeviceRuntimeCredential::create("", 1, store); }, "deviceId", "must be a non-empty canonical ID"},
      {[&] { DeviceRuntimeCredential::create(" dev", 1, store); }, "deviceId", "must be a non-empty canonical ID"},
      {[&] { DeviceRuntimeCredential::create("dev", 0, store); }, "generation", "must be positive"},
      {[&] { DeviceRuntimeCredential::create("dev", 1, store, "abc"); }, "token",
       "must be a non-empty device token starting with the device-token prefix"},
      {[&] { DeviceRuntimeCredential::create("dev", 1, store, std::string(kDeviceTokenPrefix)); }, "token",
       "must be a non-empty device token starting with the device-token prefix"},
      {[&] { DeviceRuntimeTransport(0, nullptr); }, "credentialGeneration", "must be positive"},
      {[&] { DeviceRuntimeConnectClientFactory(http, "api.test/x"); }, "baseUrl", "must be an absolute URL"},
      {[&] { DeviceRuntimeConnectClientFactory(http, "https://"); }, "baseUrl", "must be an absolute URL"},
      {[&] { requireBearerProof(" p"); }, "bearerProof", "must be non-empty"},
      {[&] { requireBearerProof(""); }, "bearerProof", "must be non-empty"},
  };
  for (const auto& c : cases) {
    try {
      c.make();
      // Not fatal, so the remaining cases still run. An exception of another type is not caught
      // here and ends the test as a failure.
      ADD_FAILURE() << "no error for " << c.name;
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name(), c.name);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_EQ(requireBearerProof("proof"), "proof");
}

TEST_F(DeviceRuntimeTest, ReadBackAdoptsTheStoredCredential) {
  auto credential = DeviceRuntimeCredential::create("dev-1", 1, store);
  // With no record in the sink there is nothing to adopt, even though the credential itself was
  // created with generation 1.
  EXPECT_EQ(settle(loop, credential->readBack()), std::nullopt);

  sink->records["dev-1"] = {"ydt_two", 2};
  auto snapshot = settle(loop, credential->readBack());
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->generation, 2);
  EXPECT_EQ(snapshot->token, "ydt_two");

  sink->records["dev-1"] = {"", 3};  // an empty stored token leaves none
  EXPECT_EQ(settle(loop, credential->readBack()), std::nullopt);
  // The record's generation 3 is not taken over along with its empty token; the 2 adopted earlier
  // stays.
  EXPECT_EQ(credential->generation(), 2);

  sink->records["dev-1"] = {"bad", 4};  // the generation is taken over before the token fails
  auto bad = credential->readBack();
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<ArgumentError>(bad.errorPtr()));
  EXPECT_EQ(credential->generation(), 4);
}

TEST_F(DeviceRuntimeTest, ClearIfGenerationClearsOnlyItsOwnGeneration) {
  sink->records["dev-1"] = {"ydt_b", 2};
  auto credential = DeviceRuntimeCredential::create("dev-1", 1, store, "ydt_a");
  // Moves the credential from generation 1 to the stored 2, so the clear for 1 below is out of
  // date and the clear for 2 is current.
  settle(loop, credential->readBack());
  EXPECT_FALSE(settle(loop, credential->clearIfGeneration(1)));
  EXPECT_EQ(credential->snapshot()->token, "ydt_b");
  // The refusal came before the sink's clear() was reached.
  EXPECT_EQ(sink->clears, 0);
  EXPECT_TRUE(settle(loop, credential->clearIfGeneration(2)));
  EXPECT_EQ(credential->snapshot(), std::nullopt);
  EXPECT_TRUE(sink->records.empty());
}

TEST_F(DeviceRuntimeTest, ACredentialStoredMeanwhileUnderANewerGenerationIsKept) {
  sink->records["dev-1"] = {"ydt_a", 1};
  auto credential = DeviceRuntimeCredential::create("dev-1", 1, store, "ydt_a");
  sink->records["dev-1"] = {"ydt_new", 2};  // provisioned again while this runtime runs
  // The credential itself is still at generation 1 and would match, so the refusal has to come
  // from looking at the stored record first. Clearing without that look would erase the newer
  // token.
  EXPECT_FALSE(settle(loop, credential->clearIfGeneration(1)));
  EXPECT_EQ(sink->clears, 0);
  EXPECT_EQ(sink->records.at("dev-1").token, "ydt_new");
  // Refusing does not adopt the newer record either; that takes a readBack().
  EXPECT_EQ(credential->snapshot()->token, "ydt_a");
}

TEST_F(DeviceRuntimeTest, AClearThatDoesNotReadBackRestoresTheToken) {
  sink->records["dev-1"] = {"ydt_a", 1};
  sink->clearDoesNothing = true;
  auto credential = DeviceRuntimeCredential::create("dev-1", 1, store, "ydt_a");
  auto cleared = credential->clearIfGeneration(1);
  loop.runUntilIdle();
  // The sink reported success, so the error can only come from reading the record again after the
  // clear.
  EXPECT_EQ(errorText(cleared.errorPtr()), "Credential clear for dev-1 did not read back");
  EXPECT_TRUE(async::isError<StateError>(cleared.errorPtr()));
  // The token is back in memory, so the credential agrees with the record that is still stored.
  EXPECT_EQ(credential->snapshot()->token, "ydt_a");
}

TEST_F(DeviceRuntimeTest, RejectionClearsTheGenerationTheCallCarried) {
  sink->records["dev-1"] = {"ydt_a", 1};
  auto credential = DeviceRuntimeCredential::create("dev-1", 1, store, "ydt_a");
  DeviceRuntimeConnectClientFactory factory(http, "https://api.test");
  auto transports = factory.createTransports(credential, [&] { ++unauthenticatedCalls; });
  EXPECT_EQ(transports.main->credentialGeneration(), 1);
  EXPECT_NE(transports.main, transports.gateway);

  // Two calls in flight with the token; both are rejected.
  auto first = transports.main->unary(kA, "", {});
  // Both requests leave with generation 1 before either is answered. The second therefore still
  // carries it when its rejection arrives, long after the first one has cleared the token.
  auto second = transports.gateway->unary(kB, "", {});
  loop.runUntilIdle();
  // Exchanges are indexed in the order they were sent: 0 is the first call, 1 the second, and
  // last() the newest.
  EXPECT_EQ(http->exchanges[0]->request.headers.get("authorization"), "Device ydt_a");
  answerUnauthenticated(*http->exchanges[0]);
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<ConnectError>(first.errorPtr()));
  EXPECT_EQ(credential->snapshot(), std::nullopt);
  EXPECT_EQ(unauthenticatedCalls, 1);

  // A call started after the clear carries no credential and clears nothing.
  auto third = transports.main->unary(kA, "", {});
  loop.runUntilIdle();
  EXPECT_FALSE(http->last().request.headers.has("authorization"));
  answerUnauthenticated(http->last());
  loop.runUntilIdle();
  // Still the one clear from the first rejection: a call sent without a credential has no
  // generation to clear.
  EXPECT_EQ(sink->clears, 1);

  // The second call carried generation 1 too: it clears again and tells again.
  answerUnauthenticated(*http->exchanges[1]);
  loop.runUntilIdle();
  // The match is on the generation, not on a token being present. The first clear already removed
  // the snapshot and the record, yet the sink is called again.
  EXPECT_EQ(sink->clears, 2);
  // One call each for the first and second rejections; the total also shows that the third raised
  // none.
  EXPECT_EQ(unauthenticatedCalls, 2);
  EXPECT_NE(second.errorPtr(), nullptr);
  EXPECT_NE(third.errorPtr(), nullptr);
}

TEST_F(DeviceRuntimeTest, AFailedClearReplacesTheCallsError) {
  sink->records["dev-1"] = {"ydt_a", 1};
  sink->clearFails = true;
  auto credential = DeviceRuntimeCredential::create("dev-1", 1, store, "ydt_a");
  // The factory is a temporary that is gone after this statement, so the transports must work
  // without it. The callback is left out, which is allowed.
  auto transports = DeviceRuntimeConnectClientFactory(http, "https://api.test").createTransports(credential);
  auto call = transports.main->unary(kA, "", {});
  loop.runUntilIdle();
  answerUnauthenticated(http->last());
  loop.runUntilIdle();
  // The caller sees the storage error in place of the 401, so a credential that could not be
  // removed does not go unnoticed.
  EXPECT_EQ(errorText(call.errorPtr()), "storage down");
  // A failed clear leaves the token in memory, as the record is still stored too.
  EXPECT_EQ(credential->snapshot()->token, "ydt_a");
}

TEST_F(DeviceRuntimeTest, AStreamEndingUnauthenticatedClearsOnce) {
  sink->records["dev-1"] = {"ydt_a", 1};
  auto credential = DeviceRuntimeCredential::create("dev-1", 1, store, "ydt_a");
  auto transports =
      DeviceRuntimeConnectClientFactory(http, "https://api.test").createTransports(credential, [&] { ++unauthenticatedCalls; });
  auto opened = transports.gateway->stream(kSubscribe, "", {});
  loop.runUntilIdle();
  // The HTTP status is a success, so the rejection can only show in the envelope that ends the
  // stream.
  http->last().respond(200, {{"content-type", "application/connect+proto"}});
  auto got = testing::collect(settle(loop, opened).messages);
  // One push carries two envelopes: a message with flags 0, then the end of the stream with its
  // JSON error. The message must still be delivered before the error.
  http->last().push(encodeEnvelope(0, "cmd") +
                    encodeEnvelope(kEnvelopeEndStream, R"({"error":{"code":"unauthenticated"}})"));
  loop.runUntilIdle();
  EXPECT_EQ(got->messages, std::vector<std::string>{"cmd"});
  EXPECT_TRUE(async::isError<ConnectError>(got->error)) << (got->error ? errorText(got->error) : "no error");
  EXPECT_EQ(unauthenticatedCalls, 1);
  EXPECT_EQ(sink->clears, 1);
  EXPECT_EQ(credential->snapshot(), std::nullopt);
}

TEST_F(DeviceRuntimeTest, CloseFailsCallsInFlightAndRefusesLaterOnes) {
  auto credential = DeviceRuntimeCredential::create("dev-1", 1, store, "ydt_a");
  auto transports = DeviceRuntimeConnectClientFactory(http, "https://api.test").createTransports(credential);
  auto pending = transports.main->unary(kA, "", {});
  // This stream gets no response before the close, so its opening future is what fails, unlike a
  // stream that is already delivering messages.
  auto openStream = transports.main->stream(kSubscribe, "", {});
  auto otherTransport = transports.gateway->unary(kB, "", {});
  loop.runUntilIdle();
  settle(loop, transports.main->close());
  // Checks the code and returns the message, or a fixed text for any other error type, so a single
  // comparison covers both type and wording. The future must already have failed, since its error
  // pointer is rethrown.
  auto closedError = [&](const auto& f) {
    try {
      std::rethrow_exception(f.errorPtr());
    } catch (const ConnectError& e) {
      EXPECT_EQ(e.code(), ConnectCode::canceled);
      return e.message();
    } catch (...) {
    }
    return std::string("not a ConnectError");
  };
  EXPECT_EQ(closedError(pending), "Device runtime transport closed");
  EXPECT_EQ(closedError(openStream), "Device runtime transport closed");
  EXPECT_TRUE(http->exchanges[0]->aborted);
  EXPECT_FALSE(otherTransport.isCompleted());  // the two close independently

  // Taken after the close, so an unchanged count below proves that the refused call never reached
  // the HTTP client.
  const auto sent = http->exchanges.size();
  auto later = transports.main->unary(kA, "", {});
  loop.runUntilIdle();
  // The wording tells the two cases apart: "transport closed" for a call that was cut off,
  // "transport is closed" for one refused at the start.
  EXPECT_EQ(closedError(later), "Device runtime transport is closed");
  EXPECT_EQ(http->exchanges.size(), sent);
  settle(loop, transports.main->close());  // a second close does nothing
}

TEST_F(DeviceRuntimeTest, TheBundlesClientsUseTheirTransports) {
  auto credential = DeviceRuntimeCredential::create("dev-1", 1, store, "ydt_a");
  auto bundle = DeviceRuntimeConnectClientFactory(http, "https://api.test").create(credential);
  EXPECT_EQ(bundle.catalog.transport(), bundle.main);
  EXPECT_EQ(bundle.station.transport(), bundle.main);
  // The gateway client has its own transport, so closing main leaves it working.
  EXPECT_EQ(bundle.deviceGateway.transport(), bundle.gateway);
}

// One client for all the players would let their gateway streams take every
// connection it may open to the service.
TEST_F(DeviceRuntimeTest, EachPlayersTransportsShareAClientOfTheirOwn) {
  // Keeps the clients in creation order: index 0 belongs to dev-1 and index 1 to dev-2.
  std::vector<std::shared_ptr<testing::FakeHttpClient>> made;
  DeviceRuntimeConnectClientFactory factory(
      [&]() -> std::shared_ptr<HttpClient> { return made.emplace_back(std::make_shared<testing::FakeHttpClient>()); },
      "https://api.test");
  auto first = factory.create(DeviceRuntimeCredential::create("dev-1", 1, store, "ydt_a"));
  auto second = factory.create(DeviceRuntimeCredential::create("dev-2", 1, store, "ydt_b"));
  // Two bundles hold four transports, yet the maker ran twice: once per bundle, not once per
  // transport.
  ASSERT_EQ(made.size(), 2u);

  auto streams = std::vector{first.gateway->stream(kSubscribe, "", {}), second.gateway->stream(kSubscribe, "", {})};
  auto calls = std::vector{first.main->unary(kA, "", {}), second.main->unary(kA, "", {})};
  loop.runUntilIdle();
  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    // One stream and one unary call per player, both on that player's client and both with that
    // player's token.
    ASSERT_EQ(made[i]->exchanges.size(), 2u);
    for (const auto& x : made[i]->exchanges) {
      EXPECT_EQ(x->request.headers.get("authorization"), i == 0 ? "Device ydt_a" : "Device ydt_b");
    }
  }
  // The fixture's client was never given to this factory, so it must stay unused.
  EXPECT_TRUE(http->exchanges.empty());
  // TearDown settles just the fixture's client, so these have to be settled here.
  for (auto& client : made) client->settleAll();
  loop.runUntilIdle();
}

TEST_F(DeviceRuntimeTest, CloseEndsAStreamThatIsAlreadyOpen) {
  auto credential = DeviceRuntimeCredential::create("dev-1", 1, store, "ydt_a");
  auto transports = DeviceRuntimeConnectClientFactory(http, "https://api.test").createTransports(credential);
  auto opened = transports.gateway->stream(kSubscribe, "", {});
  loop.runUntilIdle();
  http->last().respond(200, {{"content-type", "application/connect+proto"}});
  auto got = testing::collect(settle(loop, opened).messages);
  loop.runUntilIdle();
  // The stream has been opened and is being collected, so the close has to reach the listener as a
  // stream error; the opening future has already succeeded.
  settle(loop, transports.gateway->close());
  EXPECT_TRUE(http->last().aborted);
  ASSERT_TRUE(async::isError<ConnectError>(got->error));
  try {
    std::rethrow_exception(got->error);
  } catch (const ConnectError& e) {
    EXPECT_EQ(e.code(), ConnectCode::canceled);
    EXPECT_EQ(e.message(), "Device runtime transport closed");
  }
}

TEST_F(DeviceRuntimeTest, AStreamDroppedUnheardClosesItsRequest) {
  auto credential = DeviceRuntimeCredential::create("dev-1", 1, store, "ydt_a");
  auto transports = DeviceRuntimeConnectClientFactory(http, "https://api.test").createTransports(credential);
  auto opened = transports.gateway->stream(kSubscribe, "", {});
  loop.runUntilIdle();
  http->last().respond(200, {{"content-type", "application/connect+proto"}});
  { auto response = settle(loop, std::move(opened)); }
  // The response was destroyed at the end of the block above without anyone listening to its
  // messages, so nothing else would end the request.
  loop.runUntilIdle();
  // Either way of ending the request is accepted.
  EXPECT_TRUE(http->last().canceled || http->last().aborted);
}

TEST_F(DeviceRuntimeTest, AListenedStreamKeepsFlowingWithoutItsHandle) {
  auto credential = DeviceRuntimeCredential::create("dev-1", 1, store, "ydt_a");
  auto transports = DeviceRuntimeConnectClientFactory(http, "https://api.test").createTransports(credential);
  // Declared outside the block so that the collected result is all the test keeps; the opening
  // future and the response are gone when the block ends.
  std::shared_ptr<testing::Collected> got;
  {
    auto opened = transports.gateway->stream(kSubscribe, "", {});
    loop.runUntilIdle();
    http->last().respond(200, {{"content-type", "application/connect+proto"}});
    got = testing::collect(settle(loop, std::move(opened)).messages);
  }
  loop.runUntilIdle();
  // Sent after the response handle is gone, so its arrival shows that the subscription alone keeps
  // the stream alive. Compare the test above, where dropping an unheard stream ends it.
  http->last().push(encodeEnvelope(0, "cmd"));
  loop.runUntilIdle();
  EXPECT_EQ(got->messages, std::vector<std::string>{"cmd"});
  EXPECT_FALSE(http->last().canceled || http->last().aborted);
}

TEST_F(DeviceRuntimeTest, LegacyAndSetupProofs) {
  LegacyDeviceConnectTransportFactory legacy(http, "https://api.test");
  auto good = legacy.create("ydt_old")->unary(kA, "", {});
  loop.runUntilIdle();
  EXPECT_EQ(http->last().request.headers.get("authorization"), "Device ydt_old");
  const auto sent = http->exchanges.size();
  // A malformed token does not throw from create() or unary(); it fails the returned future with
  // an ArgumentError, and the unchanged exchange count shows that nothing was sent.
  auto bad = legacy.create("not-a-device-token")->unary(kA, "", {});
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<ArgumentError>(bad.errorPtr()));
  EXPECT_EQ(http->exchanges.size(), sent);

  // A setup proof goes out under the Bearer scheme, whereas device tokens use Device. The
  // interceptor adds it, so a plain ConnectTransport is enough and no credential or store is
  // involved.
  ConnectTransport setup("https://api.test", http, {setupProofInterceptor("proof-1")});
  auto call = setup.unary(kA, "", {});
  loop.runUntilIdle();
  EXPECT_EQ(http->last().request.headers.get("authorization"), "Bearer proof-1");
}

}  // namespace
}  // namespace yosk::network
