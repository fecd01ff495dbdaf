// What the "Radio" shelf shows for the station list and the station state,
// and the card height for a text scale.
#include "features/station/presentation/station_shelf.h"

#include <gtest/gtest.h>

#include <cmath>

#include "features/station/domain/station_clock_position.h"

namespace yosk::station {
namespace {

using Body = StationShelfView::Body;

StationSummary station(std::string id, std::optional<std::string> artwork = std::nullopt) {
  StationSummary s;
  s.id = id;
  s.name = "Station " + id;
  s.description = "  Tones by the hour \n";
  s.artworkUrl = std::move(artwork);
  return s;
}

TEST(StationShelfTest, TheListDecidesWhetherThereIsAShelf) {
  using V = di::AsyncValue<std::vector<StationSummary>>;
  EXPECT_EQ(stationShelfView(V::loading(), {}).body, Body::placeholders);
  EXPECT_EQ(stationShelfView(V::error(std::make_exception_ptr(std::runtime_error("x"))), {}).body, Body::hidden);
  EXPECT_EQ(stationShelfView(V::data({}), {}).body, Body::hidden);
  EXPECT_EQ(stationShelfView(V::data({station("a")}), {}).body, Body::cards);
}

TEST(StationShelfTest, CardsInListOrderWithTheSelectedStation) {
  StationPlaybackState playing;
  playing.stationId = "b";
  const auto view = stationShelfView(
      di::AsyncValue<std::vector<StationSummary>>::data({station("a", "  "), station("b", "https://art/b")}), playing);
  ASSERT_EQ(view.cards.size(), 2u);
  EXPECT_EQ(view.cards[0].id, "a");
  EXPECT_TRUE(view.cards[0].radioIcon);  // blank artwork
  EXPECT_FALSE(view.cards[0].selected);
  EXPECT_EQ(view.cards[0].description, "Tones by the hour");
  EXPECT_EQ(view.cards[0].cover, coverForStation("a"));
  EXPECT_FALSE(view.cards[1].radioIcon);
  EXPECT_TRUE(view.cards[1].selected);

  playing.stopReason = StationStopReason{};
  const auto stopped =
      stationShelfView(di::AsyncValue<std::vector<StationSummary>>::data({station("b")}), playing);
  EXPECT_FALSE(stopped.cards[0].selected);  // still the controller's station, but stopped
}

TEST(StationShelfTest, CardHeightFollowsTheTextScale) {
  EXPECT_EQ(stationCardHeight(1.0), 236.0);  // 168 + 10 + 37.5 + 3 + 16.9 = 235.4
  EXPECT_EQ(stationCardHeight(1.5), std::ceil(168 + 10 + 56.25 + 3 + 25.35));
}

}  // namespace
}  // namespace yosk::station
