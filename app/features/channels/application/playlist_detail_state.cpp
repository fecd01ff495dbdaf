/*
 * Loads a playlist's playback context per channel id and turns its tracks into rows for display.
 * The context and the sort choice live in separate auto-disposed providers, while the row
 * functions are pure and take all they need as arguments. A caller joins them by passing the
 * loaded context, the added dates and the current sort to detailTrackRows, then its rows to
 * newTrackCount.
 */
#include "features/channels/application/playlist_detail_state.h"

#include <algorithm>

#include "core/i18n/added_date_label.h"
#include "core/network/rpc/connectivity_restored_epoch.h"
#include "features/player/data/repository/player_repository.h"

namespace yosk::channels {

const di::ProviderFamily<di::FutureProvider<player::PlaybackContext>, std::string> playlistDetailProvider(
    "playlistDetailProvider",
    [](di::Ref ref, std::string channelId) {
      return network::refetchAfterReconnectIfFailed(ref,
                                                    ref.watch(player::playerRepositoryProvider)->loadContext(channelId));
    },
    di::Disposal::autoDispose);

const di::ProviderFamily<di::NotifierProvider<TrackSortController>, std::string> trackSortProvider(
    "trackSortProvider", di::Disposal::autoDispose);

std::vector<DetailTrackRow> detailTrackRows(const player::PlaybackContext& context,
                                            const std::map<std::string, DateTime>& addedDates, TrackSort sort) {
  std::vector<DetailTrackRow> rows;
  rows.reserve(context.tracks.size());
  for (std::size_t i = 0; i < context.tracks.size(); ++i) {
    const auto& track = context.tracks[i];
    const auto found = addedDates.find(track.id);
    // The index is stored before sorting, so it keeps pointing into context.tracks whatever the
    // display order. A track without an entry in the dates gets no date.
    rows.push_back({i, track, found == addedDates.end() ? std::nullopt : std::optional<DateTime>(found->second)});
  }
  if (sort == TrackSort::playlistOrder) return rows;
  // std::sort isn't stable, so the index comparison at the end is what keeps ties in playlist
  // order. Past the first test both rows are dated or both are undated.
  std::sort(rows.begin(), rows.end(), [](const DetailTrackRow& a, const DetailTrackRow& b) {
    if (a.addedAt.has_value() != b.addedAt.has_value()) return a.addedAt.has_value();
    if (a.addedAt && *a.addedAt != *b.addedAt) return *a.addedAt > *b.addedAt;
    return a.playlistIndex < b.playlistIndex;
  });
  return rows;
}

int newTrackCount(const std::vector<DetailTrackRow>& rows, DateTime now) {
  return static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](const DetailTrackRow& row) {
    return row.addedAt && i18n::isNewTrack(*row.addedAt, now);
  }));
}

}  // namespace yosk::channels
