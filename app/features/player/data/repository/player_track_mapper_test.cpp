// The message mapping of a channel's tracks and the fallback cover of a
// channel, as tables.
#include "features/player/data/repository/player_track_mapper.h"

#include <gtest/gtest.h>

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using widgets::CoverGradient;

// Album and vocals are set although the mapping reads neither, so the whole-value comparison below
// also runs on a message with extra fields.
music::v1::Track track(std::string id, std::int32_t durationMs, std::string artwork) {
  music::v1::Track t;
  t.set_id(std::move(id));
  t.set_title("Rain");
  t.set_artist("Lan");
  t.set_album("Not copied");
  t.set_duration_ms(durationMs);
  t.set_artwork_url(std::move(artwork));
  t.set_has_vocals(true);
  return t;
}

TEST(PlayerTrackMapper, CopiesTheMessageAndTakesTheRestFromTheCaller) {
  const auto mapped =
      PlayerTrackMapper::fromProto(track("t-1", 215'500, "https://img/t1.jpg"), "ch-1", "Morning", CoverGradient::spa, true);
  // Compared as a whole, so a field the mapper filled unexpectedly would fail the test too, not
  // only a wrong copy.
  PlayerTrack want;
  want.id = "t-1";
  want.title = "Rain";
  want.artist = "Lan";
  want.playlistName = "Morning";
  want.channelId = "ch-1";
  want.cover = CoverGradient::spa;
  want.duration = 215'500ms;
  want.live = true;
  want.artworkUrl = "https://img/t1.jpg";
  EXPECT_EQ(mapped, want);
}

TEST(PlayerTrackMapper, DurationAndArtworkEdges) {
  // Expected durations are in microseconds to show that widening loses nothing: the largest 32-bit
  // value, 2'147'483'647 ms, times 1000 no longer fits in 32 bits. The artwork " " is kept because
  // only an empty address counts as none.
  const struct {
    const char* name;
    std::int32_t durationMs;
    std::string artwork;
    std::chrono::microseconds duration;
    std::optional<std::string> artworkUrl;
    bool knownDuration;
  } cases[] = {
      {"no duration, no artwork", 0, "", 0us, std::nullopt, false},
      {"negative duration stays unknown", -1, "", -1000us, std::nullopt, false},
      {"one millisecond", 1, " ", 1000us, " ", true},
      {"longest duration", 2'147'483'647, "a", 2'147'483'647'000us, "a", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mapped = PlayerTrackMapper::fromProto(track("t", c.durationMs, c.artwork), "", "", CoverGradient::pool, false);
    EXPECT_EQ(mapped.duration, c.duration);
    // Zero and negative durations are stored as sent but reported as unknown; one millisecond is
    // the smallest that counts as known.
    EXPECT_EQ(mapped.hasKnownDuration(), c.knownDuration);
    EXPECT_EQ(mapped.artworkUrl, c.artworkUrl);
    EXPECT_FALSE(mapped.live);
  }
}

TEST(ChannelCoverGradient, FirstVenueThatNamesAGradientElseByVocals) {
  // {"gym", "spa"} must give gym although the lookup compares against spa earlier, which proves
  // that the order of the venues decides and not the order of the comparisons. Vocals matter only
  // in the rows where no venue matches: "hotel" with vocals gives cafe, and an empty list without
  // them gives pool.
  const struct {
    std::vector<std::string> venues;
    bool hasVocals;
    CoverGradient want;
  } cases[] = {
      {{"cafe"}, false, CoverGradient::cafe},
      {{"restaurant"}, true, CoverGradient::dine},
      {{"bar"}, false, CoverGradient::night},
      {{"spa"}, true, CoverGradient::spa},
      {{"gym"}, true, CoverGradient::gym},
      {{"gym", "spa"}, false, CoverGradient::gym},
      {{"hotel", "bar", "cafe"}, false, CoverGradient::night},
      {{"Cafe", "BAR", "cafe_bar", " spa"}, false, CoverGradient::pool},  // keys match exactly
      {{"hotel"}, true, CoverGradient::cafe},
      {{}, true, CoverGradient::cafe},
      {{}, false, CoverGradient::pool},
  };
  for (const auto& c : cases) {
    music::v1::Channel channel;
    for (const auto& v : c.venues) channel.add_venues(v);
    channel.set_has_vocals(c.hasVocals);
    channel.set_vibe("bar");  // only venues count
    // The venues and the vocals flag are printed on failure, as the rows have no names.
    EXPECT_EQ(channelCoverGradient(channel), c.want)
        << ::testing::PrintToString(c.venues) << " vocals " << c.hasVocals;
  }
}

}  // namespace
}  // namespace yosk::player
