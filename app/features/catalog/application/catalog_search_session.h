#pragma once
// What the search screen decides outside its drawing: typing is debounced
// by 350 ms, a filter change runs at once (cancelling a pending run), and
// each run commits the trimmed text and starts the track, album and artist
// searches together, whatever tab is shown. The playlist section follows
// the committed query. Loop thread only; the timer goes with the session.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/di/di.h"
#include "features/catalog/domain/catalog_models.h"
#include "features/player/domain/player_track.h"

namespace yosk::catalog {

inline constexpr std::chrono::milliseconds kSearchDebounce{350};

class CatalogSearchSession {
 public:
  // Runs one search: the field's text as typed, and the filters.
  using Run = std::function<void(const std::string& text, const SearchFilters& filters)>;
  explicit CatalogSearchSession(Run run) : run_(std::move(run)) {}

  void setText(std::string text);
  void setFilters(SearchFilters filters);
  // "Try again": runs the field's current text now.
  void retry() { runNow(); }

  const std::string& text() const { return text_; }
  const std::string& committedQuery() const { return committedQuery_; }
  const SearchFilters& filters() const { return filters_; }
  bool hasPendingRun() const { return debounce_.isActive(); }

 private:
  void runNow();

  Run run_;
  std::string text_;
  std::string committedQuery_;
  SearchFilters filters_;
  async::Timer debounce_;
};

// The run that starts the three searches of a player's container.
CatalogSearchSession::Run catalogSearchRun(di::ProviderContainer& container);

// Catalogue tracks as one playback context under `name` (channel id "",
// no artwork, not a station), each track's cover by its position: cafe,
// night, spa, dine, pool, gym, again from cafe.
player::PlaybackContext catalogPlaybackContext(const std::string& name, const std::vector<Track>& tracks);

}  // namespace yosk::catalog
