// Messages to browsing values, and queries to requests, as tables.
#include "features/channels/data/channel_mappers.h"

#include <gtest/gtest.h>

#include "gen/timestamps.h"

namespace yosk::channels {
namespace {

using widgets::CoverGradient;

// All channels built here share the id "c1" and the name "Name"; a test that needs to tell two
// apart has to change the id itself.
music::v1::Channel channel(std::vector<std::string> venues, std::string vibe = "", bool vocals = false,
                           std::vector<std::string> times = {}) {
  music::v1::Channel c;
  c.set_id("c1");
  c.set_name("Name");
  for (auto& v : venues) c.add_venues(v);
  for (auto& t : times) c.add_times(t);
  c.set_vibe(std::move(vibe));
  c.set_has_vocals(vocals);
  return c;
}

// Tag and cover are worked out separately, so they can come from different fields. With the vibe
// "chill" and the venue "bar" the tag is "chill" and the cover night; with "gym" and "spa" the tag
// is "gym" and the cover spa. Vocals matter to the cover just when no venue names a gradient.
TEST(ToPlaylist, TagAndCoverFollowTheirOrderOfRules) {
  const struct {
    const char* name;
    music::v1::Channel in;
    std::string tag;
    CoverGradient cover;
  } cases[] = {
      {"vibe first", channel({"bar"}, "chill"), "chill", CoverGradient::night},
      {"first venue, cover skips gym", channel({"gym", "spa"}), "gym", CoverGradient::spa},
      {"gym alone names no gradient", channel({"gym"}), "gym", CoverGradient::pool},
      {"gym alone with vocals", channel({"gym"}, "", true), "gym", CoverGradient::cafe},
      {"restaurant is dine", channel({"hotel", "restaurant", "cafe"}), "hotel", CoverGradient::dine},
      {"cafe", channel({"cafe"}), "cafe", CoverGradient::cafe},
      {"time key", channel({}, "", false, {"evening"}), "evening", CoverGradient::pool},
      {"nothing, vocals", channel({}, "", true), "Vocals", CoverGradient::cafe},
      {"nothing, instrumental", channel({}), "Instrumental", CoverGradient::pool},
  };
  for (const auto& c : cases) {
    const auto p = toPlaylist(c.in);
    EXPECT_EQ(p.tag, c.tag) << c.name;
    EXPECT_EQ(p.cover, c.cover) << c.name;
  }
}

TEST(ToPlaylist, CopiesFieldsAndDerivesEditable) {
  // Two venues are given so that the list is seen to be copied whole and in order, not reduced to
  // the one that chose the cover.
  auto c = channel({"cafe", "bar"}, "lofi", true, {"morning"});
  c.add_moods("calm");
  c.set_track_count(12);
  c.set_artwork_url("https://img/c1.jpg");
  c.set_description("Desc");
  c.set_featured(true);
  c.set_recent_track_count(3);
  const auto p = toPlaylist(c);
  EXPECT_EQ(p.id, "c1");
  EXPECT_EQ(p.trackCount, 12);
  EXPECT_EQ(p.artworkUrl, "https://img/c1.jpg");
  EXPECT_EQ(p.description, "Desc");
  EXPECT_EQ(p.venues, (std::vector<std::string>{"cafe", "bar"}));
  EXPECT_EQ(p.times, std::vector<std::string>{"morning"});
  EXPECT_EQ(p.moods, std::vector<std::string>{"calm"});
  EXPECT_TRUE(p.featured);
  EXPECT_EQ(p.recentTrackCount, 3);

  const struct {
    music::v1::ChannelSource source;
    bool saved;
    bool editable;
  } editable[] = {
      {music::v1::CHANNEL_SOURCE_CUSTOM, false, true},
      {music::v1::CHANNEL_SOURCE_CUSTOM, true, false},
      {music::v1::CHANNEL_SOURCE_SOURCEAUDIO, false, false},
      {music::v1::CHANNEL_SOURCE_UNSPECIFIED, false, false},
  };
  // Reuses the message filled above and changes the source and the saved flag alone, so a change
  // in editable can come from nothing else. Of the four combinations, custom and unsaved is the
  // one that is editable.
  for (const auto& e : editable) {
    c.set_source(e.source);
    c.set_saved(e.saved);
    EXPECT_EQ(toPlaylist(c).editable, e.editable) << e.source << " saved " << e.saved;
    EXPECT_EQ(toPlaylist(c).saved, e.saved);
  }
}

TEST(ToPlaylistPage, EmptyTokenIsNone) {
  music::v1::ListChannelsResponse r;
  *r.add_channels() = channel({"spa"});
  *r.add_channels() = channel({"bar"});
  // The helper gives both channels the id "c1", so the second is renamed to let the order of the
  // page be checked.
  r.mutable_channels(1)->set_id("c2");
  r.set_total_size(40);
  // The token hasn't been set at this point and reads as an empty string, which must come out as
  // no value. The same message then gets "p2" for the opposite case.
  EXPECT_EQ(toPlaylistPage(r).nextPageToken, std::nullopt);
  r.set_next_page_token("p2");
  const auto page = toPlaylistPage(r);
  EXPECT_EQ(page.nextPageToken, "p2");
  EXPECT_EQ(page.totalSize, 40);
  ASSERT_EQ(page.playlists.size(), 2u);
  EXPECT_EQ(page.playlists[1].id, "c2");
}

TEST(ToExploreContext, EmptyTextsAreNoneAndALeadNeedsAnId) {
  music::v1::GetExploreContextResponse r;
  // Slot names are matched by case: "Morning" is not recognised and gives no slot, whereas
  // "evening" further down does.
  r.set_time_slot("Morning");
  // Makes the lead present in the message but without an id, so the test tells a missing lead from
  // an unusable one.
  r.mutable_lead()->set_name("no id");
  *r.add_alternates() = channel({"spa"});
  auto ctx = toExploreContext(r);
  EXPECT_EQ(ctx.customerVenueType, std::nullopt);
  EXPECT_EQ(ctx.venue, std::nullopt);
  EXPECT_EQ(ctx.customerName, std::nullopt);
  EXPECT_EQ(ctx.timeSlot, std::nullopt);
  EXPECT_EQ(ctx.slotEndsAt, std::nullopt);
  EXPECT_EQ(ctx.lead, std::nullopt);
  EXPECT_EQ(ctx.alternates.size(), 1u);

  r.set_customer_venue_type("cafe");
  r.set_venue("cafe_bar");
  r.set_customer_name("Demo Cafe");
  r.set_time_slot("evening");
  r.set_slot_start_minute(1020);
  r.set_slot_end_minute(1260);
  r.mutable_slot_ends_at()->set_seconds(1'700'000'000);
  // The same lead message now gains an id, and that alone makes it appear in the context.
  r.mutable_lead()->set_id("lead");
  ctx = toExploreContext(r);
  EXPECT_EQ(ctx.venue, "cafe_bar");
  EXPECT_EQ(ctx.customerName, "Demo Cafe");
  EXPECT_EQ(ctx.timeSlot, TimeSlot::evening);
  EXPECT_EQ(ctx.slotStartMinute, 1020);
  EXPECT_EQ(ctx.slotEndMinute, 1260);
  // The protobuf timestamp counts seconds from the Unix epoch, as DateTime does when built from a
  // duration.
  EXPECT_EQ(ctx.slotEndsAt, DateTime(std::chrono::seconds(1'700'000'000)));
  ASSERT_TRUE(ctx.lead);
  EXPECT_EQ(ctx.lead->id, "lead");
}

// The times added here have no counterpart in the result; the checks cover the venues, moods and
// vibes that are kept. The moods and vibes are given keys without labels, which must not make them
// disappear.
TEST(ToTaxonomyAndMeta, KeepOrderAndDropUndatedTracks) {
  music::v1::ChannelTaxonomy t;
  auto* v = t.add_venues();
  v->set_key("cafe");
  v->set_label("Café");
  t.add_moods()->set_key("calm");
  t.add_vibes()->set_key("lofi");
  t.add_times("morning");
  const auto taxonomy = toChannelTaxonomy(t);
  EXPECT_EQ(taxonomy.venues, (std::vector<VenueOption>{{"cafe", "Café"}}));
  EXPECT_EQ(taxonomy.moods.at(0).key, "calm");
  EXPECT_EQ(taxonomy.vibes.at(0).key, "lofi");

  music::v1::GetChannelResponse r;
  *r.mutable_channel() = channel({"spa"});
  // Passing no seconds leaves the added_at message unset, which differs from a timestamp of zero:
  // a zero one would still count as a date.
  auto add = [&](const char* id, std::optional<std::int64_t> seconds) {
    auto* a = r.add_track_added_dates();
    a->set_track_id(id);
    if (seconds) a->mutable_added_at()->set_seconds(*seconds);
  };
  add("t1", 100);
  add("t2", std::nullopt);
  add("t1", 200);  // a later entry replaces an earlier one
  const auto meta = toChannelDetailMeta(r);
  EXPECT_EQ(meta.playlist.id, "c1");
  // Three entries leave one date: "t2" has none and is dropped, and the two for "t1" collapse into
  // the later entry, 200.
  EXPECT_EQ(meta.addedDates.size(), 1u);
  EXPECT_EQ(meta.addedDates.at("t1"), DateTime(std::chrono::seconds(200)));
}

// Comparing the whole request as text also catches a field that was sent but shouldn't have been,
// which checks on single fields would miss. The text lists fields by their number in the message,
// not in the order they were set, so the expected strings put page_size and page_token before the
// filters.
TEST(ToListChannelsRequest, SendsOnlyWhatIsGiven) {
  const struct {
    const char* name;
    ChannelQuery in;
    const char* expected;  // the request in text format
  } cases[] = {
      {"defaults", {}, ""},
      {"spaces only", {.query = "   ", .pageSize = 12}, "page_size: 12"},
      {"trimmed query", {.query = "  jazz ", .pageSize = 12}, "page_size: 12 query: \"jazz\""},
      {"empty filters are not sent",
       {.venue = "", .mood = "", .vibe = "", .time = "", .pageSize = 6, .pageToken = ""},
       "page_size: 6"},
      {"every filter",
       {.venue = "cafe", .mood = "calm", .vibe = "lofi", .time = "night", .vocals = VocalsFilter::instrumental,
        .featuredOnly = true, .pageSize = 20, .pageToken = "t2"},
       "page_size: 20 page_token: \"t2\" venue: \"cafe\" time: \"night\" mood: \"calm\" vibe: \"lofi\" "
       "vocals: VOCALS_FILTER_INSTRUMENTAL featured_only: true"},
      {"vocals", {.vocals = VocalsFilter::vocals, .pageSize = 6}, "page_size: 6 vocals: VOCALS_FILTER_VOCALS"},
  };
  for (const auto& c : cases) {
    const auto request = toListChannelsRequest(c.in);
    EXPECT_EQ(request.ShortDebugString(), c.expected) << c.name;
    // An unspecified scope doesn't appear in the text form, so it's checked by itself to make the
    // rule visible.
    EXPECT_EQ(request.scope(), music::v1::CHANNEL_SCOPE_UNSPECIFIED) << c.name;
  }
}

}  // namespace
}  // namespace yosk::channels
