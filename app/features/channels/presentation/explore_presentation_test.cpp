// The explore page's decisions: greeting and subtitle with and without a
// context, the hero's texts, the shelves and their queries, the browse tiles
// and the keyword labels.
#include "features/channels/presentation/explore_presentation.h"

#include <gtest/gtest.h>

namespace yosk::channels {
namespace {

// Expected strings in these tests are the exact English texts, so a change of wording there has to
// be made here too.
const i18n::AppLocalizationsEn en;
// A fixed local time, 29 December 2026 at 09:00, keeps the greeting independent of the day and
// hour the tests run.
const date::local_seconds kNineAm{date::local_days{date::year{2026} / 12 / 29} + std::chrono::hours(9)};

// Slot times are minutes since midnight: 17 * 60 = 1020 is 17:00 and 21 * 60 + 30 = 1290 is 21:30.
// The lead playlist stays unset, so a test that needs one adds it itself.
ExploreContext cafeEvening() {
  ExploreContext context;
  context.venue = "cafe";
  context.timeSlot = TimeSlot::evening;
  context.slotStartMinute = 17 * 60;
  context.slotEndMinute = 21 * 60 + 30;
  context.customerName = "Linh";
  return context;
}

TEST(ExploreGreeting, SlotNameAndSubtitleFallBacks) {
  const auto context = cafeEvening();
  // The context's slot wins over the clock: the time passed is nine in the morning, yet the
  // evening slot decides the greeting.
  EXPECT_EQ(exploreGreeting(en, &context, kNineAm), "Good evening, Linh");
  EXPECT_EQ(exploreGreeting(en, nullptr, kNineAm), "Good morning");  // no context: the local hour
  const std::optional<std::string> label = "cafe";
  // This context has neither slot nor venue, so the venue in its subtitle can come only from the
  // label argument.
  ExploreContext noSlot;
  EXPECT_EQ(exploreSubtitle(en, &context, label), "Picks for cafe, fitting 17:00 \u2013 21:30");
  EXPECT_EQ(exploreSubtitle(en, &noSlot, label), "Picks for cafe");
  EXPECT_EQ(exploreSubtitle(en, &context, std::nullopt), "Picks fitting 17:00 \u2013 21:30");
  // With neither a slot nor a label the subtitle is an empty string, not a general phrase.
  EXPECT_EQ(exploreSubtitle(en, nullptr, std::nullopt), "");
}

TEST(ExploreHero, EyebrowAndTrackLine) {
  EXPECT_EQ(heroEyebrow(en, cafeEvening(), "cafe"), "Picked for cafe \u00b7 Evening");
  EXPECT_EQ(heroEyebrow(en, ExploreContext{}, std::nullopt), "Picked for you");
  Playlist p;
  p.trackCount = 24;
  p.tag = "Jazz";
  // The tag "Jazz" is set but must not appear here; only the tag line further down shows it.
  // hasVocals is still at its default, which reads as instrumental.
  EXPECT_EQ(heroTrackLine(en, p), "24 tracks \u00b7 Instrumental");
  p.hasVocals = true;
  EXPECT_EQ(heroTrackLine(en, p), "24 tracks \u00b7 Vocals");
  EXPECT_EQ(playlistTagLine(en, p), "Jazz \u00b7 24 tracks");
}

TEST(ExploreHero, AddToScheduleNeedsALeadAndADeviceAndProposesTheSlotsMinutes) {
  Playlist lead;
  lead.id = "ch-lead";
  auto withSlot = cafeEvening();
  withSlot.lead = lead;
  // The copy loses only its slot and keeps 1020 and 1290 as its minutes. The expected request
  // still has no times, which proves that the minutes count only together with a slot.
  auto withoutSlot = withSlot;
  withoutSlot.timeSlot.reset();
  auto withoutLead = cafeEvening();
  struct Case {
    const char* name;
    const ExploreContext* context;
    std::optional<std::string> device;
    std::optional<ChannelScheduleRequest> expected;
  };
  const Case cases[] = {
      {"slot minutes proposed", &withSlot, "dev-1", ChannelScheduleRequest{"dev-1", lead, 17 * 60, 21 * 60 + 30}},
      {"no slot, no minutes", &withoutSlot, "dev-1", ChannelScheduleRequest{"dev-1", lead, std::nullopt, std::nullopt}},
      {"no device", &withSlot, std::nullopt, std::nullopt},
      {"no lead", &withoutLead, "dev-1", std::nullopt},
      {"no context", nullptr, "dev-1", std::nullopt},
  };
  // The case name is printed on failure, since the loop would otherwise not tell which row broke.
  for (const auto& c : cases) EXPECT_EQ(heroScheduleRequest(c.context, c.device), c.expected) << c.name;
}

TEST(PlaylistCardNewLine, OnlyOnShelvesThatShowCountsAndWithRecentTracks) {
  Playlist p;
  // A new playlist has no recent tracks, so the line is empty even where counts are shown.
  EXPECT_EQ(playlistNewLine(en, p, true), "");
  p.recentTrackCount = 3;
  EXPECT_EQ(playlistNewLine(en, p, true), "+3 new");
  EXPECT_EQ(playlistNewLine(en, p, false), "");
}

TEST(ExploreShelves, VenueAndVocalsShelvesFollowTheContext) {
  const auto context = cafeEvening();
  const auto venue = venueShelf(en, context, std::nullopt);
  ASSERT_TRUE(venue);
  EXPECT_EQ(venue->title, "For cafe");  // an unknown label shows the key
  EXPECT_EQ(venue->query, (ChannelQuery{.venue = "cafe", .pageSize = kShelfPageSize}));
  EXPECT_TRUE(venue->totalAsSubtitle);
  EXPECT_TRUE(venue->showRecentCounts);
  EXPECT_EQ(venue->seeAll, (SeeAllTarget{BrowseDimension::venue, "cafe"}));
  // Without a venue in the context there is no venue shelf at all, rather than an unfiltered one.
  EXPECT_FALSE(venueShelf(en, ExploreContext{}, std::nullopt));

  // Key and label differ on purpose here: the subtitle shows "coffee shop", while the query and
  // the see-all target must keep the key "cafe".
  const auto vocals = vocalsShelf(en, VocalsFilter::vocals, &context, "coffee shop");
  EXPECT_EQ(vocals.title, "Music with vocals");
  EXPECT_EQ(vocals.subtitle, "Fits coffee shop");
  EXPECT_EQ(vocals.query, (ChannelQuery{.venue = "cafe", .vocals = VocalsFilter::vocals, .pageSize = kShelfPageSize}));
  EXPECT_EQ(vocals.seeAll, (SeeAllTarget{BrowseDimension::venue, "cafe"}));  // the venue page, not by vocals

  // Without a context the shelf still exists, but its query has no venue and there is no page to
  // see all of it.
  const auto anywhere = vocalsShelf(en, VocalsFilter::instrumental, nullptr, std::nullopt);
  EXPECT_EQ(anywhere.title, "Instrumental music");
  EXPECT_FALSE(anywhere.subtitle);
  EXPECT_FALSE(anywhere.query.venue);
  EXPECT_FALSE(anywhere.seeAll);

  // Both shelves get the same page with a total of 14. Only the venue shelf, with totalAsSubtitle
  // set, turns it into text; the vocals shelf keeps its own subtitle.
  PlaylistPage page;
  page.totalSize = 14;
  EXPECT_EQ(shelfSubtitle(en, *venue, &page), "14 curated playlists");
  EXPECT_EQ(shelfSubtitle(en, vocals, &page), "Fits coffee shop");
}

TEST(BrowseTiles, TimeIsFixedAndTheVenueTabPutsTheContextsVenueFirst) {
  ChannelTaxonomy taxonomy;
  taxonomy.venues = {{"bar", "Bar"}, {"cafe", "Cafe"}, {"spa", "Spa"}};
  taxonomy.moods = {{"calm", "Calm"}};
  // "cafe" is second in the taxonomy and moves to the front, while "bar" and "spa" keep their
  // order behind it.
  const auto tiles = browseTiles(en, BrowseDimension::venue, &taxonomy, "cafe");
  ASSERT_EQ(tiles.size(), 3u);
  EXPECT_EQ(tiles[0], (BrowseTileSpec{"cafe", "Cafe", "Your venue", true}));
  EXPECT_EQ(tiles[1].key, "bar");
  EXPECT_EQ(tiles[2].key, "spa");
  // A venue the taxonomy lacks adds no highlighted tile: the first tile is then an ordinary one.
  EXPECT_FALSE(browseTiles(en, BrowseDimension::venue, &taxonomy, "gym")[0].highlighted);
  // The venue is passed here as well, but on the mood tab it neither adds a tile nor highlights
  // one.
  EXPECT_EQ(browseTiles(en, BrowseDimension::mood, &taxonomy, "cafe"),
            (std::vector<BrowseTileSpec>{{"calm", "Calm", std::nullopt, false}}));
  // The four time tiles come without a taxonomy, whereas the style tab has nothing to show until
  // one is there.
  const auto times = browseTiles(en, BrowseDimension::time, nullptr, std::nullopt);
  ASSERT_EQ(times.size(), 4u);
  EXPECT_EQ(times[1], (BrowseTileSpec{"midday", "Midday", std::nullopt, false}));
  EXPECT_TRUE(browseTiles(en, BrowseDimension::vibe, nullptr, std::nullopt).empty());
}

TEST(KeywordLabel, TaxonomyLabelSlotNameOrTheKey) {
  ChannelTaxonomy taxonomy;
  taxonomy.vibes = {{"lofi", "Lo-fi"}};
  // Lookups stay within their dimension: "lofi" is known as a vibe, so asked for as a mood it
  // comes back as the bare key. "noon" is no slot name and falls back the same way.
  const struct {
    BrowseDimension dimension;
    const char* key;
    const char* label;
  } cases[] = {
      {BrowseDimension::vibe, "lofi", "Lo-fi"},
      {BrowseDimension::vibe, "jazz", "jazz"},
      {BrowseDimension::time, "night", "Night"},
      {BrowseDimension::time, "noon", "noon"},
      {BrowseDimension::mood, "lofi", "lofi"},
  };
  for (const auto& c : cases) EXPECT_EQ(keywordLabel(en, &taxonomy, c.dimension, c.key), c.label) << c.key;
  EXPECT_EQ(browseTabLabel(en, BrowseDimension::vibe), "Style");
  EXPECT_EQ(browseTileColumns(0), 2);
  EXPECT_EQ(browseTileColumns(2), 6);
  EXPECT_EQ(keywordGridColumns(1), 3);
}

}  // namespace
}  // namespace yosk::channels
