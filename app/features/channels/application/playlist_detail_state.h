#pragma once
// One playlist's tracks as its detail page and the play actions read them:
// the playable context per channel id, the per-playlist sort choice, the
// rows in display order. Loop thread only.
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/channels/domain/channel_models.h"
#include "features/player/domain/player_track.h"

namespace yosk::channels {

// The player repository's context of the channel (tracks de-duplicated, in
// playlist order); after a failed load, loaded again once connectivity
// returns. Disposed once unwatched.
extern const di::ProviderFamily<di::FutureProvider<player::PlaybackContext>, std::string> playlistDetailProvider;

enum class TrackSort { playlistOrder, recentlyAdded };

class TrackSortController : public di::Notifier<TrackSort> {
 public:
  explicit TrackSortController(const std::string&) {}
  TrackSort build() override { return TrackSort::playlistOrder; }
  void set(TrackSort sort) { setState(sort); }
};
// Per channel id; back to playlist order once no view of it watches.
extern const di::ProviderFamily<di::NotifierProvider<TrackSortController>, std::string> trackSortProvider;

struct DetailTrackRow {
  std::size_t playlistIndex = 0;
  player::PlayerTrack track;
  std::optional<DateTime> addedAt;

  bool operator==(const DetailTrackRow&) const = default;
};

// Playlist order, or under recentlyAdded the latest date first, equal dates
// and undated rows (which come last) by playlist index.
std::vector<DetailTrackRow> detailTrackRows(const player::PlaybackContext& context,
                                            const std::map<std::string, DateTime>& addedDates, TrackSort sort);
// Rows added less than seven days before `now`.
int newTrackCount(const std::vector<DetailTrackRow>& rows, DateTime now);

}  // namespace yosk::channels
