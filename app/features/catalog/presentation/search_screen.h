#pragma once
// The search screen outside its drawing: the filter bar's entries, what
// each tab lists for the search states (as the items of one lazy list),
// and the screen's state over a player's container: the debounced field,
// the filters, the tab, the playlist section keyed by the committed query,
// playing a track result and opening a playlist, album or artist. Loop
// thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/i18n/app_localizations.h"
#include "core/widgets/cover_gradient.h"
#include "features/catalog/application/catalog_search_session.h"
#include "features/catalog/domain/catalog_models.h"
#include "features/channels/application/channel_search.h"
#include "features/player/presentation/routes/player_routes.h"

namespace yosk::catalog {

enum class SearchTab { all, albums, artists };

// One drop-down entry: the value sent to the service ("" for the first,
// "all" entry) and its label.
struct SearchFilterOption {
  std::string value;
  std::string label;
  bool operator==(const SearchFilterOption&) const = default;
};
std::vector<SearchFilterOption> searchGenreOptions(const i18n::AppLocalizations& l10n);
std::vector<SearchFilterOption> searchMoodOptions(const i18n::AppLocalizations& l10n);

// One item of a tab's list.
struct SearchItem {
  enum class Kind {
    heading,         // a section title
    progress,        // a progress indicator
    message,         // a muted text, with a retry when `retry` is set
    playlist,        // a playlist row
    footerProgress,  // the playlist footer while more load
    footerButton,    // the playlist footer's "Load more" or retry text
    track,
    album,
    artist,
    loadMore,        // the album or artist tab's "Load more" row
  };
  enum class Retry { none, searches, playlists };

  Kind kind = Kind::message;
  std::string id;
  std::string title;     // also the heading, message or button text
  std::string subtitle;
  std::string trailing;  // a track's "m:ss"
  std::string artworkUrl;
  widgets::CoverGradient cover = widgets::CoverGradient::cafe;
  std::size_t position = 0;  // a track's index in the results
  Retry retry = Retry::none;
  bool centred = false;      // the only item of the page, drawn in its middle

  bool operator==(const SearchItem&) const = default;
};

// The "All" tab. `playlists` is read only for a non-empty committed query.
std::vector<SearchItem> searchAllTabItems(const i18n::AppLocalizations& l10n, const std::string& committedQuery,
                                          const std::string& fieldText,
                                          const di::AsyncValue<std::vector<Track>>& tracks,
                                          const di::AsyncValue<channels::ChannelSearchState>* playlists);
std::vector<SearchItem> searchAlbumsTabItems(const i18n::AppLocalizations& l10n, const std::string& fieldText,
                                             const di::AsyncValue<std::vector<Album>>& albums, bool hasMore);
std::vector<SearchItem> searchArtistsTabItems(const i18n::AppLocalizations& l10n, const std::string& fieldText,
                                              const di::AsyncValue<std::vector<Artist>>& artists, bool hasMore);

// The screen over a player's container: watches the three searches (and
// the playlist search of the committed query) while it lives, calling
// `changed` on every change. The navigator must outlive it.
class SearchScreen {
 public:
  SearchScreen(di::ProviderContainer& container, player::RouteNavigator& navigator,
               const i18n::AppLocalizations& l10n, std::function<void()> changed);
  ~SearchScreen();

  void setLocalizations(const i18n::AppLocalizations& l10n);
  void setText(std::string text) { session_.setText(std::move(text)); }
  void setGenre(std::string genre);
  void setMood(std::string mood);
  void setVocals(VocalsChoice vocals);
  void selectTab(SearchTab tab);
  // "Try again": all three searches with the field's current text.
  void retry() { session_.retry(); }
  void retryPlaylists();
  void loadMorePlaylists();
  // The current tab's "Load more" (albums or artists).
  void loadMore();
  // Every track of the results, from `position`, as "Search results".
  async::Future<void> playTrack(std::size_t position);
  // Pushes the item's detail page (playlist, album or artist).
  void open(const SearchItem& item);

  SearchTab tab() const { return tab_; }
  const SearchFilters& filters() const { return session_.filters(); }
  const std::string& committedQuery() const { return session_.committedQuery(); }
  const std::string& text() const { return session_.text(); }
  const std::vector<SearchItem>& items() const { return items_; }

 private:
  void onRun(const std::string& text, const SearchFilters& filters);
  void refresh();

  di::ProviderContainer& container_;
  player::RouteNavigator& navigator_;
  const i18n::AppLocalizations* l10n_;
  std::function<void()> changed_;
  CatalogSearchSession::Run run_;
  CatalogSearchSession session_;
  SearchTab tab_ = SearchTab::all;
  std::vector<SearchItem> items_;
  std::vector<di::ProviderSubscription> searches_;
  std::optional<di::ProviderSubscription> playlists_;
  std::string playlistsFor_;
};

}  // namespace yosk::catalog
