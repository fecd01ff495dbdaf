/*
 * Turns edits of the search text and filters into runs of the injected callback, and builds the
 * callback that starts the three notifier searches. The debounce timer, a filter change and a
 * retry all meet in runNow, which stores the trimmed query before calling out, so a callback that
 * reads the session already sees it. The text itself is passed on untrimmed.
 */
#include "features/catalog/application/catalog_search_session.h"

#include "core/utils/utf16.h"
#include "features/catalog/application/catalog_search.h"

namespace yosk::catalog {

void CatalogSearchSession::setText(std::string text) {
  text_ = std::move(text);
  // Replacing the timer drops the earlier one, so each edit restarts the full wait.
  debounce_ = async::Timer::oneShot(kSearchDebounce, [this] { runNow(); });
}

void CatalogSearchSession::setFilters(SearchFilters filters) {
  filters_ = std::move(filters);
  runNow();
}

void CatalogSearchSession::runNow() {
  debounce_.cancel();
  committedQuery_ = utils::trim(text_);
  run_(text_, filters_);
}

CatalogSearchSession::Run catalogSearchRun(di::ProviderContainer& container) {
  auto* owner = &container;
  return [owner](const std::string& text, const SearchFilters& filters) {
    owner->read(searchNotifierProvider.notifier())->search(text, filters).ignore();
    owner->read(albumsNotifierProvider.notifier())->search(text).ignore();
    owner->read(artistsNotifierProvider.notifier())->search(text).ignore();
  };
}

player::PlaybackContext catalogPlaybackContext(const std::string& name, const std::vector<Track>& tracks) {
  player::PlaybackContext context;
  context.channelName = name;
  context.tracks.reserve(tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const auto& t = tracks[i];
    player::PlayerTrack track;
    track.id = t.id;
    track.title = t.title;
    track.artist = t.artist;
    track.playlistName = name;
    track.cover = widgets::kCoverGradients[i % widgets::kCoverGradients.size()];
    track.duration = std::chrono::milliseconds(t.durationMs);
    // An empty address leaves the optional unset, so the player sees no artwork instead of an
    // empty one.
    if (!t.artworkUrl.empty()) track.artworkUrl = t.artworkUrl;
    context.tracks.push_back(std::move(track));
  }
  return context;
}

}  // namespace yosk::catalog
