// A playlist's rows in both sort orders, its new-track count at the 7-day
// edge, and its context loaded from the player repository and loaded again
// after a failure once connectivity returns.
#include "features/channels/application/playlist_detail_state.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/network/http/transport_errors.h"
#include "core/network/rpc/connectivity_restored_epoch.h"
#include "features/player/data/repository/player_repository.h"

namespace yosk::channels {
namespace {

using namespace std::chrono_literals;

// The given ids become the tracks in the same order, so a track's position in the list is the
// playlistIndex its row should have.
player::PlaybackContext contextOf(std::vector<std::string> ids) {
  player::PlaybackContext context;
  context.channelId = "ch";
  context.channelName = "Lounge";
  for (const auto& id : ids) {
    player::PlayerTrack track;
    track.id = id;
    track.title = "Title " + id;
    context.tracks.push_back(track);
  }
  return context;
}

std::vector<std::size_t> indexesOf(const std::vector<DetailTrackRow>& rows) {
  std::vector<std::size_t> out;
  for (const auto& row : rows) out.push_back(row.playlistIndex);
  return out;
}

// A fixed instant in place of the real clock, so that the age of each date below is exact.
const DateTime kNow{std::chrono::sys_days{std::chrono::year{2026} / 12 / 29}};

// In the third case "d" is an hour old and "b" two days, so indexes 3 and 1 lead and the undated
// 0, 2 and 4 follow. In the fourth "c" and "e" share a date and go by index, 2 before 4, ahead of
// the older "a".
TEST(DetailTrackRows, OrderByPlaylistOrRecentlyAdded) {
  const auto context = contextOf({"a", "b", "c", "d", "e"});
  const struct {
    const char* name;
    std::map<std::string, DateTime> dates;
    TrackSort sort;
    std::vector<std::size_t> order;
  } cases[] = {
      {"playlist order ignores dates", {{"e", kNow}}, TrackSort::playlistOrder, {0, 1, 2, 3, 4}},
      {"no dates keep playlist order", {}, TrackSort::recentlyAdded, {0, 1, 2, 3, 4}},
      {"latest first, undated last in playlist order",
       {{"b", kNow - 48h}, {"d", kNow - 1h}},
       TrackSort::recentlyAdded,
       {3, 1, 0, 2, 4}},
      {"equal dates by playlist index", {{"e", kNow}, {"c", kNow}, {"a", kNow - 1h}}, TrackSort::recentlyAdded,
       {2, 4, 0, 1, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indexesOf(detailTrackRows(context, c.dates, c.sort)), c.order) << c.name;
  }
  const auto rows = detailTrackRows(context, {{"c", kNow}}, TrackSort::recentlyAdded);
  EXPECT_EQ(rows[0].track.id, "c");
  EXPECT_EQ(rows[0].addedAt, kNow);
  EXPECT_FALSE(rows[1].addedAt);
}

// "a" is one hour short of seven days old and counts, "b" is exactly seven days old and doesn't,
// "c" has age zero and counts, and "d" has no date. That makes 2.
TEST(NewTrackCount, UnderSevenDaysCountsUndatedNever) {
  const auto context = contextOf({"a", "b", "c", "d"});
  const auto rows = detailTrackRows(
      context, {{"a", kNow - (7 * 24h - 1h)}, {"b", kNow - 7 * 24h}, {"c", kNow}}, TrackSort::playlistOrder);
  EXPECT_EQ(newTrackCount(rows, kNow), 2);
}

// Notes the channel id of each load and fails or succeeds by the offline flag, so a test can tell
// both how often the provider loaded and with what outcome.
class RecordingRepository : public player::PlayerRepository {
 public:
  async::Future<player::PlaybackContext> loadContext(const std::string& channelId) override {
    // Recorded before the offline check, so failed attempts are counted as well.
    loads.push_back(channelId);
    if (offline) return async::Future<player::PlaybackContext>::error(network::SocketError("offline"));
    return async::Future<player::PlaybackContext>::value(contextOf({"a", "b"}));
  }
  // Goes through loadContext under a marker id, so an unexpected default load would show up in
  // loads too.
  async::Future<player::PlaybackContext> loadDefaultContext() override { return loadContext("<default>"); }
  std::vector<std::string> loads;
  bool offline = true;
};

TEST(PlaylistDetailProvider, AFailedLoadIsRetriedWhenConnectivityReturns) {
  // Declared before the container, so it's destroyed after it.
  async::ManualEventLoop loop;
  auto repository = std::make_shared<RecordingRepository>();
  di::ProviderContainer container{{player::playerRepositoryProvider.overrideWithValue(
      std::static_pointer_cast<player::PlayerRepository>(repository))}};
  // The provider is auto-disposed; this subscription keeps the failed state alive so that there is
  // something to retry when connectivity returns.
  auto sub = container.listen(playlistDetailProvider("ch"), [](const auto&, const auto&) {});
  loop.runUntilIdle();
  EXPECT_TRUE(container.read(playlistDetailProvider("ch")).hasError());
  // The repository must be back before the signal is given, or the retry would fail like the first
  // load.
  repository->offline = false;
  container.read(network::connectivityRestoredEpochProvider.notifier())->signalRestored();
  // The retry is debounced, so the virtual clock is moved past that delay before the loop is
  // drained.
  loop.advance(network::kReconnectDebounce);
  loop.runUntilIdle();
  // Exactly two loads: the failed one and a single retry for the one signal.
  EXPECT_EQ(repository->loads, (std::vector<std::string>{"ch", "ch"}));
  ASSERT_TRUE(container.read(playlistDetailProvider("ch")).value());
  EXPECT_EQ(container.read(playlistDetailProvider("ch")).value()->tracks.size(), 2u);
}

// Both controllers are watched for the whole test. They're auto-disposed, so an unwatched one
// could be back at playlist order by the time it's read.
TEST(TrackSortProvider, OnePlaylistsChoiceLeavesAnothersAlone) {
  async::ManualEventLoop loop;
  di::ProviderContainer container;
  auto a = container.listen(trackSortProvider("a"), [](const auto&, const auto&) {});
  auto b = container.listen(trackSortProvider("b"), [](const auto&, const auto&) {});
  container.read(trackSortProvider("a").notifier())->set(TrackSort::recentlyAdded);
  EXPECT_EQ(container.read(trackSortProvider("a")), TrackSort::recentlyAdded);
  EXPECT_EQ(container.read(trackSortProvider("b")), TrackSort::playlistOrder);
}

}  // namespace
}  // namespace yosk::channels
