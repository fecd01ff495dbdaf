// Generated messages against the service double, an independent Connect
// implementation of the same schema, over plain HTTP/1.1.
#include <chrono>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gen/closed_enums.h"
#include "gen/service_descriptors.h"
#include "testing/service/service_double_client.h"

namespace yosk::music::v1 {
namespace {

using ::testing::ElementsAre;
using yosk::testing::envelope;
using yosk::testing::HttpExchange;
using yosk::testing::ServiceDoubleClient;
using yosk::testing::splitEnvelopes;

// Seeds, scripts, recorded requests and open streams live in the double, not in this object. SetUp
// therefore resets it before each test; without that, checks such as "exactly one recorded
// request" would see leftovers. Tests that share one double must not run at the same time.
class ServiceDoubleTest : public ::testing::Test {
 protected:
  void SetUp() override { double_.control("reset"); }

  // Req and Resp are deduced from the description, so a request of the wrong type does not
  // compile. The checks are EXPECTs, so a failed call still goes on to decoding, and the message
  // shows the path and the body received. Tests that want an error status use double_.unary()
  // directly.
  template <class Req, class Resp>
  Resp call(const Method<Req, Resp>& method, const Req& request) {
    auto response = double_.unary(method.info.path, request.SerializeAsString());
    EXPECT_EQ(response.status, 200) << method.info.path << ": " << response.body;
    EXPECT_EQ(response.headers["content-type"], "application/proto");
    return decodeMessage<Resp>(response.body);
  }

  nlohmann::json state() { return nlohmann::json::parse(double_.control("state")); }

  // Polls up to 200 times with 10 ms pauses, so it gives up after about two seconds plus the time
  // of the requests. The match is exact, which lets it also wait for 0 once a stream is gone.
  // FAIL() leaves only this function; the calling test carries on.
  void waitForStreams(int n) {
    for (int i = 0; i < 200; ++i) {
      if (state()["streams"] == n) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the double never saw " << n << " open stream(s)";
  }

  ServiceDoubleClient double_ = ServiceDoubleClient::fromEnvironment();
};

// Wanted entries sit beside others that a filter has to leave out: device d2 is in another zone,
// zone z9 belongs to another customer and channel ch2 is not saved. The 64-bit integers are
// strings, as protobuf's JSON mapping writes them, because a JSON number read as a double loses
// precision above 2^53.
constexpr const char* kSeed = R"({
  "devices": [{"id": "d1", "zoneId": "z1", "name": "Bar"}, {"id": "d2", "zoneId": "z2", "name": "Spa"}],
  "customers": [{"id": "c1", "name": "Cafe", "type": "CUSTOMER_TYPE_CAFE"}],
  "zones": [{"id": "z1", "customerId": "c1", "name": "Bar", "maxDevices": 3, "branchId": "b1", "areaM2": 42.5},
            {"id": "z9", "customerId": "c9", "name": "Other"}],
  "branches": [{"id": "b1", "customerId": "c1", "name": "Main", "status": "BRANCH_STATUS_ACTIVE"}],
  "channels": [{"id": "ch1", "name": "Chill", "saved": true, "sourceaudioPlaylistId": "9007199254740993"},
               {"id": "ch2", "name": "Loud"}],
  "loudness": {"t1": {"integratedLufs": -14.2, "gainDb": -3.5, "analyzerVersion": 2,
                      "measuredAt": "1969-12-31T23:59:59.500Z"}},
  "stationPlayback": {"s1": {"stationId": "s1", "stationVersion": "7", "resolvedAt": "2026-01-01T00:00:00Z",
                             "blocks": [{"blockId": "k1", "trackIndexes": [0, 2, 5]}]}},
  "accounts": [{"email": "a@example.com", "password": "pw", "user": {"id": "u1", "customerId": "c1"}}],
  "liveLogs": false
})";

TEST_F(ServiceDoubleTest, OneCallOfEachServiceDecodes) {
  double_.control("seed", kSeed);

  ListDevicesRequest listDevices;
  listDevices.set_zone_id("z1");
  auto devices = call(DeviceService::ListDevices, listDevices);
  ASSERT_EQ(devices.devices_size(), 1);
  EXPECT_EQ(devices.devices(0).id(), "d1");

  PublishLogsRequest logs;
  logs.add_lines()->set_tag("app.lifecycle");
  EXPECT_FALSE(call(DeviceGatewayService::PublishLogs, logs).live());

  GetCustomerRequest getCustomer;
  getCustomer.set_customer_id("c1");
  auto customer = call(CustomerService::GetCustomer, getCustomer);
  EXPECT_EQ(customer.customer().name(), "Cafe");
  EXPECT_EQ(customer.customer().type(), CUSTOMER_TYPE_CAFE);

  ListZonesRequest listZones;
  listZones.set_customer_id("c1");
  auto zones = call(ZoneService::ListZones, listZones);
  ASSERT_EQ(zones.zones_size(), 1);
  EXPECT_EQ(zones.zones(0).branch_id(), "b1");
  // Exact comparison is fine here: 42.5, like -3.5 below, has an exact binary representation.
  EXPECT_EQ(zones.zones(0).area_m2(), 42.5);

  ListBranchesRequest listBranches;
  listBranches.set_customer_id("c1");
  auto branches = call(BranchService::ListBranches, listBranches);
  ASSERT_EQ(branches.branches_size(), 1);
  EXPECT_EQ(branches.branches(0).status(), BRANCH_STATUS_ACTIVE);

  AcquirePlaybackSlotRequest acquire;
  acquire.set_channel_id("ch1");
  EXPECT_FALSE(call(PlaybackService::AcquirePlaybackSlot, acquire).session_id().empty());

  GetTrackLoudnessRequest loudness;
  loudness.add_track_ids("t1");
  loudness.add_track_ids("t2");
  auto gains = call(CatalogService::GetTrackLoudness, loudness);
  // t2 was requested but has no seeded loudness. It must be missing from the map rather than
  // present with zero gain, which would read as a real measurement.
  ASSERT_EQ(gains.loudness().size(), 1u);
  EXPECT_EQ(gains.loudness().at("t1").gain_db(), -3.5);
  // The seeded time is half a second before the epoch. Timestamp nanos always count forward, so
  // -0.5 s is stored as -1 s plus 500000000 ns.
  EXPECT_EQ(gains.loudness().at("t1").measured_at().seconds(), -1);
  EXPECT_EQ(gains.loudness().at("t1").measured_at().nanos(), 500000000);

  ListChannelsRequest library;
  library.set_scope(CHANNEL_SCOPE_LIBRARY);
  auto channels = call(ChannelService::ListChannels, library);
  // Both channels are seeded, but the library scope returns only the one marked saved.
  ASSERT_EQ(channels.channels_size(), 1);
  // 2^53 + 1 is 9007199254740993, the first integer a double cannot hold; it would turn into
  // 9007199254740992. Equality shows that the value never passed through one.
  EXPECT_EQ(channels.channels(0).sourceaudio_playlist_id(), (std::int64_t{1} << 53) + 1);

  SetScheduleRequest setSchedule;
  setSchedule.set_device_id("d1");
  auto* slot = setSchedule.add_entries();
  slot->set_dow_mask(1);
  // The end is smaller than the start: counted from midnight, 1320 is 22:00 and 120 is 02:00. The
  // answer must return the entry as sent, without swapping or clamping the two.
  slot->set_start_minute(1320);
  slot->set_end_minute(120);
  slot->set_channel_id("ch1");
  auto schedule = call(ScheduleService::SetSchedule, setSchedule);
  // The first write after a reset gives version 1, so this relies on SetUp and on no earlier
  // SetSchedule in this test.
  EXPECT_EQ(schedule.schedule().version(), 1);
  ASSERT_EQ(schedule.schedule().entries_size(), 1);
  EXPECT_EQ(schedule.schedule().entries(0).end_minute(), 120);

  GetStationPlaybackRequest station;
  station.set_station_id("s1");
  auto playback = call(StationService::GetStationPlayback, station);
  ASSERT_EQ(playback.playback().blocks_size(), 1);
  EXPECT_THAT(playback.playback().blocks(0).track_indexes(), ElementsAre(0, 2, 5));
  EXPECT_TRUE(playback.playback().has_resolved_at());

  BatchReportPlaysRequest plays;
  // Starts at 5 so that the acknowledged number can be told apart from a count: five plays are
  // sent, and the answer is the highest sequence number, 9.
  for (int seq = 5; seq <= 9; ++seq) plays.add_plays()->set_client_seq(seq);
  EXPECT_EQ(call(ReportingService::BatchReportPlays, plays).acked_through_seq(), 9);

  LoginRequest login;
  login.set_email("a@example.com");
  login.set_password("pw");
  login.set_client(LOGIN_CLIENT_APP);
  auto signedIn = call(AuthService::Login, login);
  EXPECT_FALSE(signedIn.access_token().empty());
  EXPECT_EQ(signedIn.user().customer_id(), "c1");
}

TEST_F(ServiceDoubleTest, RecordsRequestsWithTheirHeaders) {
  RevokeDeviceRequest revoke;
  revoke.set_device_id("d-unknown");
  // Goes around call(), which expects status 200. No device is seeded, so the id is unknown and
  // the answer is 404, yet the request must still be recorded.
  auto response = double_.unary(DeviceService::RevokeDevice.info.path, revoke.SerializeAsString(),
                                {{"Authorization", "Device tok"}});
  EXPECT_EQ(response.status, 404);
  auto requests = state()["requests"];
  // Only schema calls are recorded: the reset and state controls sent by this test do not add to
  // the list.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["call"], "DeviceService/RevokeDevice");
  EXPECT_EQ(requests[0]["request"]["deviceId"], "d-unknown");
  // Header names are recorded in lower case, although the test sent "Authorization". The protocol
  // version below was not passed by the test at all; the client adds it.
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Device tok");
  EXPECT_EQ(requests[0]["headers"]["connect-protocol-version"], "1");
}

TEST_F(ServiceDoubleTest, ScriptedErrorsCarryTheirConnectCode) {
  struct Case {
    const char* code;
    int httpStatus;
  };
  // The HTTP statuses follow the Connect protocol's mapping. Several codes share a status there,
  // 400 among them, so the status alone does not identify the code and the body is checked as
  // well.
  const Case cases[] = {{"failed_precondition", 400}, {"unauthenticated", 401}, {"permission_denied", 403},
                        {"not_found", 404},           {"resource_exhausted", 429}, {"unavailable", 503},
                        {"deadline_exceeded", 504}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Scripts name a call as Service/Call, without the package prefix and leading slash that the
    // request path has.
    nlohmann::json script = {{"call", "ScheduleService/GetSchedule"},
                             {"error", {{"code", c.code}, {"message", "scripted"}}}};
    double_.control("script", script.dump());
    auto response = double_.unary(ScheduleService::GetSchedule.info.path, "");
    EXPECT_EQ(response.status, c.httpStatus);
    // Connect sends unary errors as JSON even when the request was binary protobuf, so this body
    // is parsed rather than decoded as a message.
    auto error = nlohmann::json::parse(response.body);
    EXPECT_EQ(error["code"], c.code);
    EXPECT_EQ(error["message"], "scripted");
  }
  // A script is used up: the next call gets the ordinary answer.
  EXPECT_EQ(double_.unary(ScheduleService::GetSchedule.info.path, "").status, 200);
}

TEST_F(ServiceDoubleTest, ScriptsCutDelayAndReplaceAnswers) {
  // An array queues several scripts for the same call, and each request uses up the next one. The
  // three requests below must therefore stay in this order: cut, 502, delayed.
  double_.control("script", R"([{"call": "AuthService/Me", "cut": true},
                                {"call": "AuthService/Me", "httpStatus": 502, "body": "bad gateway"},
                                {"call": "AuthService/Me", "delayMs": 200,
                                 "response": {"user": {"customerId": "c7"}}}])");
  // The connection ends without an answer, which the client reports by throwing. The script is
  // used up all the same, so the next request gets the 502.
  EXPECT_THROW(double_.unary(AuthService::Me.info.path, ""), std::runtime_error);
  // This body is plain text, not a Connect error, like the answer of a proxy in between. It must
  // come through unchanged.
  auto gateway = double_.unary(AuthService::Me.info.path, "");
  EXPECT_EQ(gateway.status, 502);
  EXPECT_EQ(gateway.body, "bad gateway");
  // Taken before the request is sent, so the measured span includes the whole delay. Only a lower
  // bound is checked, since a slow machine may take longer.
  const auto start = std::chrono::steady_clock::now();
  auto delayed = double_.unary(AuthService::Me.info.path, "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(decodeMessage<MeResponse>(delayed.body).user().customer_id(), "c7");
}

TEST_F(ServiceDoubleTest, SubscribeStreamsPushedFramesAsClosedEnums) {
  SubscribeRequest subscribe;
  subscribe.set_client_instance_id("ci-1");
  // Streaming calls wrap each message in an envelope of one flag byte and a four-byte length, for
  // the request too. That is why the body and the content type differ from those of unary calls.
  HttpExchange stream(double_.port(), DeviceGatewayService::Subscribe.info.path, "application/connect+proto",
                      envelope(subscribe.SerializeAsString()), {{"Connect-Protocol-Version", "1"}});
  // Makes sure the stream is open before frames are pushed, so this test covers live delivery and
  // not the buffering that the next one covers.
  waitForStreams(1);
  double_.control("push", R"({"frames": [
      {"command": {"type": 16, "commandId": "cmd-1", "requestedSupportScopes": [1, 9, 3],
                   "stationVersion": "9007199254740993"}},
      {},
      {"healthDiagnosticsPolicy": {"periodicHealthEnabled": false}}]})");
  // The response body is complete only once the stream ends, so this has to come before finish().
  double_.control("end", R"({"error": {"code": "unavailable", "message": "going away"}})");
  auto response = stream.finish();
  // The status is 200 although the stream ends in an error: headers go out before the first frame,
  // so the error can only travel in the last envelope.
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers["content-type"], "application/connect+proto");

  auto frames = splitEnvelopes(response.body);
  // Three pushed frames plus the closing envelope.
  ASSERT_EQ(frames.size(), 4u);
  auto command = decodeMessage<SubscribeResponse>(frames[0].data);
  ASSERT_TRUE(command.has_command());
  // Shows how decodeMessage() closes enums. The pushed type 16 is no known value, so the single
  // field falls back to UNSPECIFIED. In the repeated field the unknown 9 is dropped, and [1, 9, 3]
  // becomes two scopes in their original order.
  EXPECT_EQ(command.command().type(), COMMAND_TYPE_UNSPECIFIED);
  EXPECT_EQ(command.command().command_id(), "cmd-1");
  EXPECT_THAT(command.command().requested_support_scopes(),
              ElementsAre(SUPPORT_SESSION_SCOPE_PLAYBACK_CONTROL, SUPPORT_SESSION_SCOPE_LIVE_LOGS));
  EXPECT_EQ(command.command().station_version(), (std::int64_t{1} << 53) + 1);

  // An empty frame is a valid message with nothing set; readers have to accept it and tell it
  // apart by the has_ checks.
  auto keepalive = decodeMessage<SubscribeResponse>(frames[1].data);
  EXPECT_FALSE(keepalive.has_command());
  EXPECT_FALSE(keepalive.has_health_diagnostics_policy());

  auto policy = decodeMessage<SubscribeResponse>(frames[2].data);
  EXPECT_FALSE(policy.has_command());
  // Presence is checked first because false is also the default: without it, a missing policy
  // would look the same as one that turns periodic health off.
  ASSERT_TRUE(policy.has_health_diagnostics_policy());
  EXPECT_FALSE(policy.health_diagnostics_policy().periodic_health_enabled());

  EXPECT_EQ(frames[3].flags, 0x02);  // end of stream, JSON
  auto end = nlohmann::json::parse(frames[3].data);
  EXPECT_EQ(end["error"]["code"], "unavailable");

  auto requests = state()["requests"];
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["request"]["clientInstanceId"], "ci-1");
}

TEST_F(ServiceDoubleTest, FramesPushedBeforeAStreamOpensWaitForItAndCutEndsWithoutTrailer) {
  // No stream is open yet, so the double keeps the frame and counts it in pendingFrames until a
  // subscriber arrives.
  double_.control("push", R"({"frames": [{"command": {"type": "COMMAND_TYPE_PLAY"}}]})");
  HttpExchange stream(double_.port(), DeviceGatewayService::Subscribe.info.path, "application/connect+proto",
                      envelope(""), {{"Connect-Protocol-Version", "1"}});
  waitForStreams(1);
  // Wait until the buffered frame went out, then drop the connection.
  for (int i = 0; i < 200 && state()["pendingFrames"] != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  double_.control("cut");
  bool sawEnd = false;
  try {
    // How much arrives before the cut depends on timing, so both a readable body and an exception
    // are accepted. What counts is that no envelope has the end flag 0x02, which is how a client
    // tells a dropped connection from an orderly end.
    for (const auto& frame : splitEnvelopes(stream.finish().body)) {
      if (frame.flags & 0x02) sawEnd = true;
    }
  } catch (const std::runtime_error&) {
    // A reset connection or a cut-off body: both are a cut.
  }
  EXPECT_FALSE(sawEnd);
  // The double must notice the loss too, and count the stream as closed.
  waitForStreams(0);
}

}  // namespace
}  // namespace yosk::music::v1
