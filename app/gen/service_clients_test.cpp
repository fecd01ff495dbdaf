/*
 * Runs the generated clients and openServerStream against a fake transport that records each call
 * and lets the test answer it by hand. The usual order is to start a call, look at the recorded
 * request, reply or fail, run the manual loop until idle, and only then read the future or the
 * stream events. This covers the whole path from typed request to encoded bytes and back to a
 * decoded, normalised message or an error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "gen/service_clients.h"
#include "gen/testing/fake_transport.h"
#include "gen/wire_test_util.h"

namespace yosk::music::v1 {
namespace {

using rpc::testing::FakeTransport;
using ::testing::ElementsAre;

class ServiceClientsTest : public ::testing::Test {
 protected:
  // Call it only after the loop has run; a future that is still pending fails the expectation.
  template <class T>
  static std::exception_ptr errorOf(const async::Future<T>& future) {
    EXPECT_TRUE(future.isCompleted());
    return future.errorPtr();
  }

  // Declared before the transport, so it is built first and destroyed last.
  async::ManualEventLoop loop;
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
};

// Subscribe is a stream: no client operation.
template <class C>
concept HasSubscribe = requires(const C& c) { c.subscribe(SubscribeRequest()); };
template <class C>
concept HasPublishState = requires(const C& c) { c.publishState(PublishStateRequest()); };
// Checked at compile time. The second assertion shows that such a concept can hold for this
// client, so the first is not true merely because the expression is malformed.
static_assert(!HasSubscribe<DeviceGatewayServiceClient>);
static_assert(HasPublishState<DeviceGatewayServiceClient>);

TEST_F(ServiceClientsTest, EveryUnaryOperationCallsItsPathAndDecodes) {
  int operations = 0;
  // A failed ASSERT leaves only this lambda, not the test. The operation is then not counted, and
  // the total at the end is short as well.
  auto check = [&](const MethodInfo& info, auto invoke) {
    SCOPED_TRACE(std::string(info.path));
    const std::size_t before = transport->calls().size();
    auto future = invoke();
    ASSERT_EQ(transport->calls().size(), before + 1);
    // Compares addresses, so an operation wired to another call's description fails even if both
    // have the same contents.
    EXPECT_EQ(transport->last().method, &info);
    // A message with no field set encodes to zero bytes, and for the same reason the empty reply
    // below decodes as a valid default response.
    EXPECT_EQ(transport->last().request, "");
    transport->last().reply("");
    loop.runUntilIdle();
    EXPECT_TRUE(future.isCompleted());
    EXPECT_FALSE(future.hasError());
    ++operations;
  };
// The client is local to the lambda and is gone before the reply arrives, so the pending future
// must not depend on it.
#define YOSK_CHECK_unary(Service, Call, lower)                 \
  check(Service::Call.info, [&] {                              \
    Service##Client client(transport);                         \
    return client.lower(Call##Request());                      \
  });
// Expands to nothing: the server stream has no operation and is not part of the total.
#define YOSK_CHECK_serverStream(Service, Call, lower)
#define YOSK_CHECK(Service, Call, lower, kind) YOSK_CHECK_##kind(Service, Call, lower)
  YOSK_V1_ALL_CALLS(YOSK_CHECK)
#undef YOSK_CHECK
#undef YOSK_CHECK_serverStream
#undef YOSK_CHECK_unary
  EXPECT_EQ(operations, 51);
}

TEST_F(ServiceClientsTest, SendsTheEncodedRequestAndNormalisesTheAnswer) {
  DeviceServiceClient client(transport);
  RegisterDeviceRequest request;
  request.set_zone_id("z1");
  request.set_device_name("Bar");
  request.set_platform("windows");
  rpc::CallOptions options;
  options.headers = {{"x-test", "1"}};
  options.timeout = std::chrono::seconds(30);
  auto future = client.registerDevice(request, options);

  EXPECT_EQ(transport->last().request, request.SerializeAsString());
  EXPECT_THAT(transport->last().options.headers, ElementsAre(std::pair<std::string, std::string>{"x-test", "1"}));
  // The 30 seconds were converted to milliseconds on assignment to the option.
  EXPECT_EQ(transport->last().options.timeout, std::chrono::milliseconds(30000));

  // Device { id "d1", status 9 }: an unknown status reads as unspecified.
  transport->last().reply(testing::unhex("0a 06 0a 02 64 31 30 09"));
  // The decoding step is chained to the transport's future, so the loop has to run before the
  // response can be read.
  loop.runUntilIdle();
  const RegisterDeviceResponse& response = future.get();
  EXPECT_EQ(response.device().id(), "d1");
  EXPECT_EQ(response.device().status(), DEVICE_STATUS_UNSPECIFIED);
}

TEST_F(ServiceClientsTest, ErrorsReachTheCaller) {
  ScheduleServiceClient client(transport);

  auto conflict = client.setSchedule(SetScheduleRequest());
  transport->last().fail(ConnectError(ConnectCode::failedPrecondition, "version changed"));
  loop.runUntilIdle();
  try {
    std::rethrow_exception(errorOf(conflict));
  } catch (const ConnectError& e) {
    EXPECT_EQ(e.code(), ConnectCode::failedPrecondition);
    EXPECT_EQ(e.message(), "version changed");
    // what() puts the code's wire name in brackets before the message, while message() gives the
    // bare text.
    EXPECT_STREQ(e.what(), "[failed_precondition] version changed");
  }

  auto timedOut = client.getSchedule(GetScheduleRequest());
  // An error below the protocol has to reach the caller with its own type, not wrapped in a
  // ConnectError.
  transport->last().fail(TimeoutError());
  loop.runUntilIdle();
  EXPECT_THROW(std::rethrow_exception(errorOf(timedOut)), TimeoutError);

  auto garbage = client.getSchedule(GetScheduleRequest());
  // The transport succeeds here; the failure arises when the client decodes the reply.
  transport->last().reply(testing::unhex("0a 05 01"));
  loop.runUntilIdle();
  EXPECT_THROW(std::rethrow_exception(errorOf(garbage)), FormatError);
}

TEST(ConnectCodes, WireNamesRoundTrip) {
  // Goes from code to name and back, so two codes sharing one name would fail for at least one of
  // them.
  for (int i = 1; i <= 16; ++i) {
    const auto code = static_cast<ConnectCode>(i);
    EXPECT_EQ(connectCodeFromName(connectCodeName(code)), code) << i;
  }
  EXPECT_EQ(connectCodeName(ConnectCode::failedPrecondition), "failed_precondition");
  EXPECT_EQ(connectCodeName(ConnectCode::deadlineExceeded), "deadline_exceeded");
  // The enumerator's spelling is not a wire name; only the form with underscores is known.
  EXPECT_EQ(connectCodeFromName("failedPrecondition"), std::nullopt);
  EXPECT_EQ(connectCodeFromName(""), std::nullopt);
}

TEST_F(ServiceClientsTest, SubscribeOpensAStreamOfDecodedFrames) {
  SubscribeRequest request;
  request.set_client_instance_id("ci-1");
  auto opened = openServerStream(*transport, DeviceGatewayService::Subscribe, request);
  EXPECT_EQ(transport->last().method->path, "/yosk.music.v1.DeviceGatewayService/Subscribe");
  EXPECT_EQ(transport->last().request, request.SerializeAsString());
  auto& call = transport->last();
  // Completes the opening, as the arrival of the response headers would. The decoded stream can be
  // taken from the future once the loop has run.
  call.open();
  loop.runUntilIdle();

  std::vector<SubscribeResponse> frames;
  std::vector<std::string> events;
  auto subscription = opened.get().listen([&](const SubscribeResponse& f) { frames.push_back(f); },
                                          [&](std::exception_ptr) { events.push_back("error"); },
                                          [&] { events.push_back("done"); });
  call.messages.add(testing::unhex("0a 04 08 10 50 02"));  // command type 16, origin 2
  call.messages.add("");                                    // keepalive
  call.messages.close();
  loop.runUntilIdle();
  // The keepalive is delivered as a frame like the other; leaving it out is up to the listener.
  ASSERT_EQ(frames.size(), 2u);
  // The unknown type 16 reads as unspecified, but the frame is kept and its known origin survives.
  EXPECT_EQ(frames[0].command().type(), COMMAND_TYPE_UNSPECIFIED);
  EXPECT_EQ(frames[0].command().origin(), COMMAND_ORIGIN_YOSK_SUPPORT);
  EXPECT_FALSE(frames[1].has_command());
  EXPECT_THAT(events, ElementsAre("done"));
}

TEST_F(ServiceClientsTest, StreamErrorsEndTheStream) {
  // The two cases reach the end by different ways: in the first the client's own decoding throws,
  // in the second the raw stream reports an error.
  struct Case {
    const char* name;
    std::function<void(FakeTransport::Call&)> act;
  };
  const Case cases[] = {
      {"undecodable frame", [](FakeTransport::Call& c) { c.messages.add(testing::unhex("0a 09")); }},
      {"end with error",
       [](FakeTransport::Call& c) { c.messages.addError(ConnectError(ConnectCode::unavailable, "gone")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = openServerStream(*transport, DeviceGatewayService::Subscribe, SubscribeRequest());
    auto& call = transport->last();
    call.open();
    loop.runUntilIdle();
    std::vector<std::string> events;
    auto subscription = opened.get().listen([&](const SubscribeResponse&) { events.push_back("frame"); },
                                            [&](std::exception_ptr) { events.push_back("error"); },
                                            [&] { events.push_back("done"); });
    c.act(call);
    call.messages.add("");  // nothing after the end
    loop.runUntilIdle();
    // The raw stream is never closed here, so "done" comes from decodedStream, which closes its
    // result right after passing on the error.
    EXPECT_THAT(events, ElementsAre("error", "done"));
  }

  // A stream that cannot start fails the opening.
  auto refused = openServerStream(*transport, DeviceGatewayService::Subscribe, SubscribeRequest());
  // Failed before open(), so the error lands in the future and there is no stream to listen to.
  transport->last().fail(ConnectError(ConnectCode::unauthenticated, "no token"));
  loop.runUntilIdle();
  EXPECT_THROW(std::rethrow_exception(errorOf(refused)), ConnectError);
}

TEST_F(ServiceClientsTest, CancellingTheDecodedStreamCancelsTheRawOne) {
  auto opened = openServerStream(*transport, DeviceGatewayService::Subscribe, SubscribeRequest());
  auto& call = transport->last();
  call.open();
  loop.runUntilIdle();
  auto subscription = opened.get().listen([](const SubscribeResponse&) {}, nullptr, nullptr);
  loop.runUntilIdle();
  // Listening to the decoded stream means the raw one is listened to as well; checking this first
  // gives the later check its meaning.
  EXPECT_TRUE(call.messages.hasListener());
  // Runs the cancel handler of the decoded stream, which cancels the subscription to the raw one.
  // Without that link the request would go on with nobody reading it.
  subscription.cancel();
  loop.runUntilIdle();
  EXPECT_FALSE(call.messages.hasListener());
}

}  // namespace
}  // namespace yosk::music::v1
