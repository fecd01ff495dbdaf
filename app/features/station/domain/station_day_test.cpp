// A station day's blocks on the clock and its stored document: what a
// round trip keeps and which documents are refused.
#include "features/station/domain/station_day.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "features/station/domain/testing/station_days.h"

namespace yosk::station {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::block;
using testing::poolTrack;
using testing::twoBlockDay;

TEST(StationDayTest, BlockAtHoldsItsStartButNotItsEndAndTheEarlierOverlapWins) {
  auto day = twoBlockDay();
  // "late" overlaps the end of "noon" and runs past it.
  day.blocks.push_back(block("late", at(90min), at(3h), {0}));
  struct Case {
    std::chrono::microseconds sinceTen;
    std::optional<std::string> block;
  };
  const std::vector<Case> cases = {
      {-1us, std::nullopt}, {0us, "morning"},     {1h - 1us, "morning"}, {1h, "noon"},
      {100min, "noon"},     {2h - 1us, "noon"},   {2h, "late"},          {3h, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = day.blockAt(at(c.sinceTen));
    EXPECT_EQ(found ? std::optional(found->blockId) : std::nullopt, c.block) << c.sinceTen.count();
  }
}

TEST(StationDayTest, BlockAfterLooksUpTheBlockByIdAndStart) {
  const auto day = twoBlockDay();
  EXPECT_EQ(day.blockAfter(day.blocks[0])->blockId, "noon");
  EXPECT_FALSE(day.blockAfter(day.blocks[1]));
  auto moved = day.blocks[0];
  moved.startsAt = at(1min);
  EXPECT_FALSE(day.blockAfter(moved));
}

TEST(StationDayTest, TheDocumentRoundTripsExceptForTheOffsetCutToMilliseconds) {
  auto day = twoBlockDay();
  day.resolvedAt = at(1'234'567us);
  day.serverClockOffset = -90'123'456us;
  day.blocks[1].isShuffle = true;
  const auto text = day.toJson().dump();
  EXPECT_THAT(text, ::testing::StartsWith(
                        R"({"schemaVersion":2,"stationId":"st-1","stationVersion":5,"timezone":"Asia/Ho_Chi_Minh",)"
                        R"("resolvedAt":"2025-03-14T10:00:01.234567Z","serverClockOffsetMs":-90123,)"
                        R"("chainLocalDate":"2025-03-14","tracks":[{"id":"a","title":"Title a","artist":"Artist a",)"
                        R"("durationMs":180000,"artworkUrl":"https://art.example/a.jpg"},)"));
  EXPECT_THAT(text, ::testing::HasSubstr(
                        R"({"blockId":"morning","name":"Block morning","startMinute":600,"dowMask":127,)"
                        R"("isShuffle":false,"localDate":"2025-03-14","startsAt":"2025-03-14T10:00:00.000Z",)"
                        R"("validUntil":"2025-03-14T11:00:00.000Z","trackIndexes":[0,1],)"
                        R"("trackSourceChannelIds":["src-0","src-1"]})"));

  auto expected = day;
  expected.serverClockOffset = -90'123ms;
  EXPECT_EQ(StationDay::decode(nlohmann::json::parse(text)), expected);
}

TEST(StationDayTest, ADocumentBreakingAnyRuleDecodesAsNone) {
  using Edit = std::function<void(nlohmann::json&)>;
  struct Case {
    const char* name;
    Edit edit;
  };
  const std::vector<Case> cases = {
      {"schema 1", [](auto& j) { j["schemaVersion"] = 1; }},
      {"no schema", [](auto& j) { j.erase("schemaVersion"); }},
      {"empty station id", [](auto& j) { j["stationId"] = ""; }},
      {"version as text", [](auto& j) { j["stationVersion"] = "5"; }},
      {"fractional offset", [](auto& j) { j["serverClockOffsetMs"] = 1.5; }},
      {"unparsable resolvedAt", [](auto& j) { j["resolvedAt"] = "yesterday"; }},
      {"tracks not an array", [](auto& j) { j["tracks"] = nlohmann::json::object(); }},
      {"track without id", [](auto& j) { j["tracks"][0].erase("id"); }},
      {"track duration as text", [](auto& j) { j["tracks"][1]["durationMs"] = "240000"; }},
      {"block without shuffle", [](auto& j) { j["blocks"][0].erase("isShuffle"); }},
      {"block end unparsable", [](auto& j) { j["blocks"][1]["validUntil"] = "noon"; }},
      {"index not an integer", [](auto& j) { j["blocks"][0]["trackIndexes"][0] = "0"; }},
      {"one source short", [](auto& j) { j["blocks"][0]["trackSourceChannelIds"].erase(1); }},
      {"index equal to the pool size", [](auto& j) {
         j["blocks"][1]["trackIndexes"][0] = 3;
       }},
      {"negative index", [](auto& j) { j["blocks"][1]["trackIndexes"][0] = -1; }},
      {"not an object", [](auto& j) { j = nlohmann::json::array(); }},
  };
  const auto valid = nlohmann::json::parse(twoBlockDay().toJson().dump());
  ASSERT_TRUE(StationDay::decode(valid));
  for (const auto& c : cases) {
    auto doc = valid;
    c.edit(doc);
    EXPECT_FALSE(StationDay::decode(doc)) << c.name;
  }
}

TEST(StationDayTest, InstantsWithAnOffsetAreHeldInUtc) {
  EXPECT_EQ(parseStationInstant("2025-03-14T17:00:00+07:00"), at());
  EXPECT_EQ(parseStationInstant("2025-03-14T10:00:00.000250Z"), at(250us));
  EXPECT_EQ(formatStationInstant(at(250us)), "2025-03-14T10:00:00.000250Z");
}

}  // namespace
}  // namespace yosk::station
