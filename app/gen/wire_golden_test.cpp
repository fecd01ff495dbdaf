// Golden byte vectors of the service API: the field numbers and kinds of the
// schema are a wire contract with the service.
#include <cmath>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gen/closed_enums.h"
#include "gen/service_descriptors.h"
#include "gen/wire_test_util.h"

namespace yosk::music::v1 {
namespace {

using testing::hex;
using testing::unhex;
using ::testing::ElementsAre;

TEST(WireGolden, ListChannelsRequestWithLibraryScopeIsField9Only) {
  ListChannelsRequest request;
  request.set_scope(CHANNEL_SCOPE_LIBRARY);
  // The tag 0x48 is field 9 shifted left by three with wire type 0 (varint), and 01 is the enum
  // value. Fields left at their defaults add no bytes.
  EXPECT_EQ(hex(request.SerializeAsString()), "48 01");
  EXPECT_EQ(decodeMessage<ListChannelsRequest>(unhex("48 01")).scope(), CHANNEL_SCOPE_LIBRARY);
}

TEST(WireGolden, TrackIndexesArePackedAndKeepTheirOrder) {
  ResolvedStationBlock block;
  for (int index : {0, 2, 5}) block.add_track_indexes(index);
  // 0x4a is field 9 with wire type 2, followed by the length 3 and one byte for each index. The 0
  // is written too: inside a packed list a zero is an element, not a default to leave out.
  EXPECT_EQ(hex(block.SerializeAsString()), "4a 03 00 02 05");
  auto decoded = decodeMessage<ResolvedStationBlock>(unhex("4a 03 00 02 05"));
  EXPECT_THAT(decoded.track_indexes(), ElementsAre(0, 2, 5));
}

TEST(WireGolden, PackedUint32AndRepeatedStrings) {
  // One tag and the length 2 cover both numbers, as packed encoding does for numeric lists.
  auto caps = decodeMessage<GetDeviceSetupCapabilitiesResponse>(unhex("0a 02 01 02"));
  EXPECT_THAT(caps.supported_protocol_versions(), ElementsAre(1u, 2u));

  GetOfflineLeaseRequest lease;
  lease.add_track_ids("a");
  lease.add_track_ids("b");
  // Strings cannot be packed, so each element repeats the tag 0a with its own length.
  EXPECT_EQ(hex(lease.SerializeAsString()), "0a 01 61 0a 01 62");
}

TEST(WireGolden, Int64AboveDoublePrecisionSurvives) {
  // 2^53 + 1 is the first positive integer a double cannot hold, so a detour through floating
  // point would return 2^53.
  constexpr std::int64_t kValue = (std::int64_t{1} << 53) + 1;
  DeviceCommand command;
  command.set_station_version(kValue);
  const std::string bytes = command.SerializeAsString();
  // After the tag 40 (field 8) come seven-bit groups, lowest first: 81 carries the 1, six groups
  // are zero, and the eighth holds 2^53 / 2^49 = 16, written as 10.
  EXPECT_EQ(hex(bytes), "40 81 80 80 80 80 80 80 10");
  EXPECT_EQ(decodeMessage<DeviceCommand>(bytes).station_version(), kValue);
}

TEST(WireGolden, NegativeTimestampSecondsAreTenByteVarints) {
  google::protobuf::Timestamp ts;
  ts.set_seconds(-1);
  ts.set_nanos(500000000);
  // The -1 is written as 64 set bits, which fill nine groups of seven and leave one bit for the
  // tenth byte, 01. The tag 10 then starts the nanos, which take five bytes.
  EXPECT_EQ(hex(ts.SerializeAsString()), "08 ff ff ff ff ff ff ff ff ff 01 10 80 ca b5 ee 01");
}

TEST(WireGolden, DuplicateMapKeyKeepsTheLaterValue) {
  // Two LoudnessEntry elements with key "t1": gainDb 1.0, then 2.0.
  TrackLoudness first, second;
  first.set_gain_db(1.0);
  second.set_gain_db(2.0);
  // Builds a map entry by hand, since a serialized map could not hold the same key twice. The key
  // is field 1 (0a), the value field 2 (12), and the whole is wrapped as field 1 of the response.
  // The one-byte lengths hold for sizes below 128.
  auto entry = [](const std::string& key, const TrackLoudness& value) {
    std::string body = "\x0a" + std::string(1, static_cast<char>(key.size())) + key;
    const std::string v = value.SerializeAsString();
    body += "\x12" + std::string(1, static_cast<char>(v.size())) + v;
    return "\x0a" + std::string(1, static_cast<char>(body.size())) + body;
  };
  auto decoded = decodeMessage<GetTrackLoudnessResponse>(entry("t1", first) + entry("t1", second));
  ASSERT_EQ(decoded.loudness().size(), 1u);
  EXPECT_EQ(decoded.loudness().at("t1").gain_db(), 2.0);
}

TEST(WireGolden, MessagesWithoutFieldsAreZeroBytes) {
  // Held through the common base class so that one loop can check unrelated message types.
  std::vector<std::unique_ptr<google::protobuf::Message>> empties;
  empties.push_back(std::make_unique<PublishStateResponse>());
  empties.push_back(std::make_unique<ReportDeviceTelemetryConsentResponse>());
  empties.push_back(std::make_unique<GetDeviceSetupCapabilitiesRequest>());
  empties.push_back(std::make_unique<ReleasePlaybackSlotResponse>());
  empties.push_back(std::make_unique<GetTaxonomyRequest>());
  empties.push_back(std::make_unique<GetExploreContextRequest>());
  empties.push_back(std::make_unique<UnsaveChannelResponse>());
  empties.push_back(std::make_unique<ListStationsRequest>());
  empties.push_back(std::make_unique<MeRequest>());
  empties.push_back(std::make_unique<BatchReportPlaysRequest>());
  for (auto& message : empties) {
    SCOPED_TRACE(message->GetTypeName());
    EXPECT_EQ(message->SerializeAsString(), "");
    // Empty input is a valid encoding here and must decode without an error.
    EXPECT_NO_THROW(decodeInto(*message, ""));
  }
}

TEST(WireGolden, AbsentMessageFieldsHaveNoPresenceAndReadEmpty) {
  auto handle = decodeMessage<StreamHandle>(unhex("0a 02 74 31"));
  EXPECT_EQ(handle.track_id(), "t1");
  EXPECT_FALSE(handle.has_expires_at());
  // Reading an unset sub-message returns its default instance and does not make it present.
  EXPECT_EQ(handle.expires_at().seconds(), 0);
  EXPECT_EQ(handle.expires_at().nanos(), 0);

  EXPECT_FALSE(decodeMessage<RecoverDeviceProvisioningResponse>("").has_provisioning_status());

  auto poll = decodeMessage<PollPairingResponse>("");
  EXPECT_FALSE(poll.claimed());
  EXPECT_EQ(poll.device_token(), "");
  EXPECT_EQ(poll.device().id(), "");
  EXPECT_FALSE(poll.has_provisioning_status());

  auto frame = decodeMessage<SubscribeResponse>("");
  EXPECT_FALSE(frame.has_command());
  EXPECT_FALSE(frame.has_health_diagnostics_policy());

  // A policy of false is present and distinct from none.
  auto policy = decodeMessage<SubscribeResponse>(unhex("12 00"));
  // The bytes 12 00 are field 2 with length zero: the sub-message itself is there, while the flag
  // inside it keeps its default.
  EXPECT_TRUE(policy.has_health_diagnostics_policy());
  EXPECT_FALSE(policy.health_diagnostics_policy().periodic_health_enabled());
}

TEST(WireGolden, UnknownFieldsAreSkippedAndKept) {
  // Field 99 (varint 7) is not in the schema.
  const std::string bytes = unhex("0a 02 74 31 98 06 07");
  // The tag 98 06 decodes to 0x18 + 6 * 128 = 792, which is 99 * 8 with wire type 0.
  auto track = decodeMessage<Track>(bytes);
  EXPECT_EQ(track.id(), "t1");
  // Serializing again must give the unknown field back, so data from a newer schema survives a
  // pass through this one.
  EXPECT_EQ(track.SerializeAsString(), bytes);
}

TEST(WireGolden, MalformedBytesFailWithoutPartialMessage) {
  // In the bytes below, 12 09 announces nine bytes of field 2 but a single one follows. Field 1
  // before it is complete, so the check after the throw shows that it was not left behind in the
  // message.
  StreamHandle handle;
  // A valid field 1, then a length running past the end.
  EXPECT_THROW(decodeInto(handle, unhex("0a 02 74 31 12 09 61")), FormatError);
  EXPECT_EQ(handle.track_id(), "");
  // A tag with no length after it.
  EXPECT_THROW(decodeMessage<Track>(unhex("0a")), FormatError);
}

}  // namespace
}  // namespace yosk::music::v1
