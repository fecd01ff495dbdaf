// The keyword and detail pages' decisions: route arguments, titles, chips,
// the grid footer and when more is fetched, the added-date texts, and when
// the detail offers "Add to schedule".
#include "features/channels/presentation/browse_pages_presentation.h"

#include <gtest/gtest.h>

namespace yosk::channels {
namespace {

using namespace std::chrono_literals;
using Kind = KeywordChip::Kind;

const i18n::AppLocalizationsEn en;

// The dimension is matched exactly, so "Mood" with a capital fails just as "genre" does. An empty
// keyword is refused even under a valid dimension.
TEST(KeywordArgsOf, OnlyTheFiveDimensionsWithAKeyword) {
  EXPECT_EQ(keywordArgsOf("mood", "calm"), (KeywordArgs{BrowseDimension::mood, "calm"}));
  EXPECT_EQ(keywordArgsOf("all", "all"), (KeywordArgs{BrowseDimension::all, "all"}));
  EXPECT_FALSE(keywordArgsOf("genre", "jazz"));
  EXPECT_FALSE(keywordArgsOf("Mood", "calm"));
  EXPECT_FALSE(keywordArgsOf("venue", ""));
}

TEST(KeywordHeader, TitleAndSubtitle) {
  ChannelTaxonomy taxonomy;
  taxonomy.moods = {{"calm", "Calm"}};
  const KeywordArgs mood{BrowseDimension::mood, "calm"};
  // The all page ignores its keyword: "whatever" turns up in neither the title nor the subtitle
  // expected below.
  const KeywordArgs all{BrowseDimension::all, "whatever"};
  EXPECT_EQ(keywordTitle(en, &taxonomy, mood), "Calm");
  // Without a taxonomy the raw key "calm" stands in for the label "Calm", so the page has a title
  // before the taxonomy is there.
  EXPECT_EQ(keywordTitle(en, nullptr, mood), "calm");
  EXPECT_EQ(keywordTitle(en, &taxonomy, all), "All playlists");
  KeywordPageState state;
  state.total = 12;
  EXPECT_EQ(keywordSubtitle(en, mood, "Calm", &state), "12 curated playlists for Calm");
  EXPECT_EQ(keywordSubtitle(en, all, "All playlists", &state), "12 curated playlists");
  // A null state means that no value is loaded yet. The subtitle is then empty rather than a count
  // of 0.
  EXPECT_EQ(keywordSubtitle(en, mood, "Calm", nullptr), "");
}

TEST(KeywordChips, SecondaryOptionsThenVocals) {
  ChannelTaxonomy taxonomy;
  taxonomy.venues = {{"bar", "Bar"}};
  taxonomy.moods = {{"calm", "Calm"}, {"lively", "Lively"}};
  // A venue page offers the moods as its secondary options. The selection "lively" therefore marks
  // the second mood chip and leaves "All" unselected.
  const auto venuePage = keywordChips(en, &taxonomy, {BrowseDimension::venue, "bar"}, {"lively", VocalsFilter::vocals});
  const std::vector<KeywordChip> expected = {
      {Kind::all, "", "All", false},
      {Kind::secondary, "calm", "Calm", false},
      {Kind::secondary, "lively", "Lively", true},
      {Kind::divider, "", "", false},
      {Kind::vocals, "", "Vocals", true},
      {Kind::instrumental, "", "Instrumental", false},
  };
  EXPECT_EQ(venuePage, expected);
  const auto allPage = keywordChips(en, &taxonomy, {BrowseDimension::all, "all"}, {});
  // The five are All, the one venue, the divider, Vocals and Instrumental.
  ASSERT_EQ(allPage.size(), 5u);  // venue chips on the all page
  EXPECT_TRUE(allPage[0].selected);
  EXPECT_EQ(allPage[1].key, "bar");
}

// Each flag is set on top of the earlier ones, which shows the precedence: loading more wins over
// a failure, and a failure wins over the count.
TEST(KeywordFooter, ProgressRetryOrCount) {
  KeywordPageState state;
  state.playlists.resize(3);
  state.total = 9;
  EXPECT_EQ(keywordFooter(en, state), (KeywordFooter{KeywordFooter::Kind::count, "3 / 9 playlists"}));
  state.loadMoreFailed = true;
  EXPECT_EQ(keywordFooter(en, state).kind, KeywordFooter::Kind::retry);
  EXPECT_EQ(keywordFooter(en, state).text, "Could not load more. Tap to retry.");
  state.isLoadingMore = true;
  EXPECT_EQ(keywordFooter(en, state).kind, KeywordFooter::Kind::progress);
}

TEST(KeywordEndlessScroll, LoadsMoreOnlyWhenDueAndNearTheEnd) {
  KeywordPageState withToken;
  // The copies below change one flag each and keep the token, so a false result comes from that
  // flag and not from a missing token.
  withToken.nextPageToken = "t";
  auto failed = withToken;
  failed.loadMoreFailed = true;
  auto loadingMore = withToken;
  loadingMore.isLoadingMore = true;
  const struct {
    const char* name;
    di::AsyncValue<KeywordPageState> page;
    bool can;
  } cases[] = {
      {"a value with a token", di::AsyncValue<KeywordPageState>::data(withToken), true},
      {"complete", di::AsyncValue<KeywordPageState>::data(KeywordPageState{}), false},
      {"failed further page", di::AsyncValue<KeywordPageState>::data(failed), false},
      {"loading more", di::AsyncValue<KeywordPageState>::data(loadingMore), false},
      {"first page loading", di::AsyncValue<KeywordPageState>::loading(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(keywordCanLoadMore(c.page), c.can) << c.name;
  // The limit itself is excluded: 479 is under kLoadMoreDistance and 480 is not. Standing at the
  // very end (0) does not fetch either when canLoadMore is false.
  EXPECT_TRUE(shouldLoadMore(true, 479));
  EXPECT_FALSE(shouldLoadMore(true, 480));
  EXPECT_FALSE(shouldLoadMore(false, 0));
}

TEST(DetailTexts, CountsDatesAndDurations) {
  EXPECT_EQ(detailTrackCountLine(en, 12), "12 tracks");
  EXPECT_EQ(detailNewTracksLine(en, 0), "");
  EXPECT_EQ(detailNewTracksLine(en, 2), "+2 new tracks in the last 7 days");
  const DateTime now{std::chrono::sys_days{std::chrono::year{2026} / 12 / 29} + 12h};
  EXPECT_EQ(addedDateTexts(en, "Mai", std::nullopt, now), (AddedDateTexts{"", "Mai", "", false}));
  const auto fresh = addedDateTexts(en, "Mai", now - 1h, now);
  EXPECT_EQ(fresh.cell, "Today");
  EXPECT_EQ(fresh.subtitle, "Mai \u00b7 Today");
  EXPECT_TRUE(fresh.isNew);
  // Ten days back is 19 December. The texts are compared with the tooltip instead of a written
  // date, so the expectations do not depend on the time zone of the machine.
  const auto old = addedDateTexts(en, "Mai", now - 10 * 24h, now);
  EXPECT_FALSE(old.isNew);
  EXPECT_EQ(old.subtitle, "Mai \u00b7 Added " + old.tooltip);
  EXPECT_EQ(old.cell, old.tooltip);
  EXPECT_EQ(trackDurationText(0s), "");
  EXPECT_EQ(trackDurationText(-1s), "");
  // 185 s is 3 minutes and 5 seconds, and the seconds are padded to two digits.
  EXPECT_EQ(trackDurationText(185s), "3:05");
}

TEST(DetailAddToSchedule, NeedsThePlaylistAndADeviceAndProposesNoTimes) {
  Playlist lounge;
  lounge.id = "ch-lounge";
  lounge.name = "Lounge";
  auto mine = lounge;
  mine.id = "mine";
  mine.editable = true;
  // `expected` is compared as an optional: nullopt means no button, and a value compares each
  // field, including the two minutes that must stay unset.
  struct Case {
    const char* name;
    const Playlist* playlist;
    std::optional<std::string> device;
    std::optional<ChannelScheduleRequest> expected;
  };
  const Case cases[] = {
      {"playlist on the device", &lounge, "dev-1", ChannelScheduleRequest{"dev-1", lounge, std::nullopt, std::nullopt}},
      {"the customer's own playlist too", &mine, "dev-2", ChannelScheduleRequest{"dev-2", mine, std::nullopt, std::nullopt}},
      {"no device", &lounge, std::nullopt, std::nullopt},
      {"playlist not loaded", nullptr, "dev-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detailScheduleRequest(c.playlist, c.device), c.expected) << c.name;
}

}  // namespace
}  // namespace yosk::channels
