// The search match, the key parsers and a query's page copy.
#include "features/channels/domain/channel_models.h"

#include <gtest/gtest.h>

namespace yosk::channels {
namespace {

Playlist playlist() {
  Playlist p;
  p.id = "p1";
  p.name = "Sunday Brunch";
  p.description = "Warm acoustic mornings";
  p.vibe = "laid_back";
  p.venues = {"cafe_bar", "restaurant"};
  p.times = {"morning"};
  p.moods = {"uplifting"};
  return p;
}

TEST(MatchesSearch, FoldsAccentsCaseAndSeparatorsOverEveryCandidate) {
  const struct {
    const char* text;
    bool matches;
  } cases[] = {
      {"cafe-bar", true},       // hyphen against the underscore of a key
      {"Café", true},           // accent and capital against "cafe_bar"
      {"  ", true},             // blank matches everything
      {"", true},
      {"BRUNCH", true},         // name
      {"acoustic morn", true},  // description
      {"laid back", true},      // vibe with "_"
      {"restaurant", true},     // second venue key
      {"morning", true},        // time key
      {"uplift", true},         // mood key
      {" sunday ", true},       // the search text is trimmed
      {"night", false},
      {"bar cafe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matchesSearch(playlist(), c.text), c.matches) << c.text;
}

TEST(MatchesSearch, CandidatesAreNotTrimmed) {
  auto p = Playlist{};
  p.name = "Lo fi ";
  EXPECT_TRUE(matchesSearch(p, "fi"));
  EXPECT_FALSE(matchesSearch(p, "lounge"));
}

TEST(Keys, ParseOnlyTheExactLowerCaseKey) {
  EXPECT_EQ(parseTimeSlot("morning"), TimeSlot::morning);
  EXPECT_EQ(parseTimeSlot("night"), TimeSlot::night);
  EXPECT_EQ(parseTimeSlot("Morning"), std::nullopt);
  EXPECT_EQ(parseTimeSlot(""), std::nullopt);
  EXPECT_EQ(parseBrowseDimension("all"), BrowseDimension::all);
  EXPECT_EQ(parseBrowseDimension("vibe"), BrowseDimension::vibe);
  EXPECT_EQ(parseBrowseDimension("VIBE"), std::nullopt);
  for (auto slot : {TimeSlot::morning, TimeSlot::midday, TimeSlot::evening, TimeSlot::night}) {
    EXPECT_EQ(parseTimeSlot(timeSlotKey(slot)), slot);
  }
}

TEST(ChannelQueryTest, CopyWithSetsATokenAndNoneKeepsTheCurrentOne) {
  ChannelQuery q{.venue = "spa", .pageSize = kSearchPageSize, .pageToken = "a"};
  EXPECT_EQ(q.copyWith("b").pageToken, "b");
  EXPECT_EQ(q.copyWith(std::nullopt).pageToken, "a");
  EXPECT_EQ(q.copyWith("b").venue, "spa");
  // Equal queries are one key; a different token is another.
  EXPECT_EQ(q, q.copyWith(std::nullopt));
  EXPECT_NE(q, q.copyWith("b"));
  EXPECT_TRUE((q < q.copyWith("b")) != (q.copyWith("b") < q));
}

}  // namespace
}  // namespace yosk::channels
