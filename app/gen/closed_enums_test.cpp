// Unknown enum numbers read as the service API requires: singular fields as
// the zero value, repeated elements dropped, the number kept as unknown field.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <google/protobuf/unknown_field_set.h>

#include "gen/closed_enums.h"
#include "gen/service_descriptors.h"
#include "gen/wire_test_util.h"

namespace yosk::music::v1 {
namespace {

using testing::hex;
using testing::unhex;
using ::testing::ElementsAre;

// Lists field number and value in stored order. The cast to int64 turns a sign-extended varint
// back into its negative number, so ten bytes that encode -1 compare as -1.
std::vector<std::pair<int, std::int64_t>> unknownVarints(const google::protobuf::Message& message) {
  std::vector<std::pair<int, std::int64_t>> out;
  const auto& unknown = message.GetReflection()->GetUnknownFields(message);
  for (int i = 0; i < unknown.field_count(); ++i) {
    if (unknown.field(i).type() == google::protobuf::UnknownField::TYPE_VARINT) {
      out.emplace_back(unknown.field(i).number(), static_cast<std::int64_t>(unknown.field(i).varint()));
    }
  }
  return out;
}

// The tag byte 08 means field 1 as a varint, so the bytes after it are the enum number itself.
TEST(ClosedEnums, SingularUnknownNumberReadsAsZeroAndIsKept) {
  struct Case {
    const char* wire;
    int readsAs;
  };
  const Case cases[] = {
      {"08 10", COMMAND_TYPE_UNSPECIFIED},                      // 16: one past the last value
      {"08 0f", COMMAND_TYPE_END_SUPPORT_SESSION},              // 15: known
      {"08 ff ff ff ff ff ff ff ff ff 01", COMMAND_TYPE_UNSPECIFIED},  // -1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire);
    auto command = decodeMessage<DeviceCommand>(unhex(c.wire));
    EXPECT_EQ(command.type(), c.readsAs);
    // Re-encoding carries the original number either way.
    EXPECT_EQ(hex(command.SerializeAsString()), c.wire);
  }
  auto command = decodeMessage<DeviceCommand>(unhex("08 10"));
  EXPECT_THAT(unknownVarints(command), ElementsAre(std::pair{1, std::int64_t{16}}));
  EXPECT_THAT(unknownVarints(decodeMessage<DeviceCommand>(unhex("08 ff ff ff ff ff ff ff ff ff 01"))),
              ElementsAre(std::pair{1, std::int64_t{-1}}));
}

// Field 15 has two tags: 7a (15 * 8 + 2) opens a packed list and 78 (15 * 8 + 0) a single varint.
// Both forms must be accepted.
TEST(ClosedEnums, RepeatedUnknownElementsAreDroppedInOrder) {
  // requestedSupportScopes packed 1, 9, 3.
  auto command = decodeMessage<DeviceCommand>(unhex("7a 03 01 09 03"));
  EXPECT_THAT(command.requested_support_scopes(),
              ElementsAre(SUPPORT_SESSION_SCOPE_PLAYBACK_CONTROL, SUPPORT_SESSION_SCOPE_LIVE_LOGS));
  EXPECT_THAT(unknownVarints(command), ElementsAre(std::pair{15, std::int64_t{9}}));
  // The bytes differ from the input: the packed list shrinks to 1 and 3, and 9 follows as a lone
  // varint because unknown fields are written last.
  EXPECT_EQ(hex(command.SerializeAsString()), "7a 02 01 03 78 09");

  // Unpacked elements are read the same way.
  auto unpacked = decodeMessage<DeviceCommand>(unhex("78 07 78 02 78 08"));
  // The elements are 7, 2 and 8; only 2 is known, so dropping happens both before and after a kept
  // element.
  EXPECT_THAT(unpacked.requested_support_scopes(), ElementsAre(SUPPORT_SESSION_SCOPE_DIAGNOSTICS));
}

// Covers a singular submessage, a list inside a submessage and a repeated message, since the walk
// reaches each by a different branch.
TEST(ClosedEnums, NestedAndRepeatedMessagesAreNormalised) {
  // SubscribeResponse.command.type = 16 and scopes [5, 2].
  auto frame = decodeMessage<SubscribeResponse>(unhex("0a 06 08 10 7a 02 05 02"));
  ASSERT_TRUE(frame.has_command());
  EXPECT_EQ(frame.command().type(), COMMAND_TYPE_UNSPECIFIED);
  // The inner bytes 7a 02 05 02 hold scopes 5 and 2, and 5 is dropped.
  EXPECT_THAT(frame.command().requested_support_scopes(), ElementsAre(SUPPORT_SESSION_SCOPE_DIAGNOSTICS));

  // ReconcileSupportSessionResponse.session.approvedScopes = [3, 4, 1].
  auto reconcile = decodeMessage<ReconcileSupportSessionResponse>(unhex("12 05 2a 03 03 04 01"));
  EXPECT_THAT(reconcile.session().approved_scopes(),
              ElementsAre(SUPPORT_SESSION_SCOPE_LIVE_LOGS, SUPPORT_SESSION_SCOPE_PLAYBACK_CONTROL));

  // PublishLogsRequest.lines[1].level = 9, lines[0].level = 4.
  auto logs = decodeMessage<PublishLogsRequest>(unhex("0a 02 10 04 0a 02 10 09"));
  ASSERT_EQ(logs.lines_size(), 2);
  EXPECT_EQ(logs.lines(0).level(), LOG_LEVEL_ERROR);
  EXPECT_EQ(logs.lines(1).level(), LOG_LEVEL_UNSPECIFIED);
  // The number must land on the line that held it, not on the enclosing request, or re-encoding
  // would put it under the wrong message.
  EXPECT_THAT(unknownVarints(logs.lines(1)), ElementsAre(std::pair{2, std::int64_t{9}}));

  // A gap in the numbering is unknown too: HealthReasonCode 6 lies between groups.
  auto probe = decodeMessage<HealthProbeResult>(unhex("18 06"));
  EXPECT_EQ(probe.reason(), HEALTH_REASON_CODE_UNSPECIFIED);
  // Hex 37 is 55, a known number far beyond the gap, so the check has to look numbers up and not
  // compare against a highest value.
  EXPECT_EQ(decodeMessage<HealthProbeResult>(unhex("18 37")).reason(), HEALTH_REASON_CODE_DECODER_TIMED_OUT);
}

// Proto3 setters store any number cast to the enum type, so a message that was never parsed can
// hold unknown ones as well.
TEST(ClosedEnums, MessagesBuiltInMemoryAreNormalisedToo) {
  DeviceState state;
  state.set_support_session_state(static_cast<SupportSessionState>(42));
  state.mutable_play_mode()->set_loop(static_cast<LoopMode>(7));
  // No decoding takes place here, so the pass has to be called directly.
  normalizeClosedEnums(state);
  EXPECT_EQ(state.support_session_state(), SUPPORT_SESSION_STATE_UNSPECIFIED);
  EXPECT_EQ(state.play_mode().loop(), LOOP_MODE_UNSPECIFIED);
  // The loop mode's number stays with the nested play mode, as it does after decoding.
  EXPECT_THAT(unknownVarints(state.play_mode()), ElementsAre(std::pair{1, std::int64_t{7}}));
}

}  // namespace
}  // namespace yosk::music::v1
