/*
 * Turns catalog search state into one flat list of items per tab, and keeps that list up to date
 * for a live screen. Pure builder functions map a loading, failed, empty or filled state to rows.
 * SearchScreen feeds them with what it reads from the container. Text and filter changes go into
 * the session, which calls back onRun; that starts the searches and re-keys the playlist
 * subscription. Each provider change, tab switch or locale change ends in refresh(), which
 * rebuilds the selected tab's items and then calls the changed callback.
 */
#include "features/catalog/presentation/search_screen.h"

#include <array>
#include <utility>

#include "core/i18n/formatting.h"
#include "core/utils/utf16.h"
#include "features/catalog/application/catalog_search.h"
#include "features/catalog/presentation/catalog_detail.h"

namespace yosk::catalog {

namespace {

using Kind = SearchItem::Kind;

// The service matches these English names; the labels are translated.
constexpr std::array<std::pair<const char*, const char*>, 8> kGenres{{
    {"Pop", "searchGenrePop"},
    {"Rock", "searchGenreRock"},
    {"Hip Hop", "searchGenreHipHop"},
    {"Electronic", "searchGenreElectronic"},
    {"Jazz", "searchGenreJazz"},
    {"Classical", "searchGenreClassical"},
    {"Ambient", "searchGenreAmbient"},
    {"Acoustic", "searchGenreAcoustic"},
}};
// Entry order is the order of the drop-down, so a choice's index is its place here plus one for
// the "all" entry.
constexpr std::array<std::pair<const char*, const char*>, 7> kMoods{{
    {"Happy", "searchMoodHappy"},
    {"Sad", "searchMoodSad"},
    {"Energetic", "searchMoodEnergetic"},
    {"Calm", "searchMoodCalm"},
    {"Dark", "searchMoodDark"},
    {"Uplifting", "searchMoodUplifting"},
    {"Romantic", "searchMoodRomantic"},
}};

// Puts the "all" entry, whose value is empty, before the table's entries, so N pairs give N + 1
// options. "Hip Hop" is at index 2 of kGenres and so becomes option 3. The template parameter lets
// both table sizes share the code.
template <std::size_t N>
std::vector<SearchFilterOption> optionsOf(const i18n::AppLocalizations& l10n, const char* allKey,
                                          const std::array<std::pair<const char*, const char*>, N>& entries) {
  std::vector<SearchFilterOption> options{{"", l10n.text(allKey)}};
  for (const auto& [value, key] : entries) options.push_back({value, l10n.text(key)});
  return options;
}

std::string quoted(const i18n::AppLocalizations& l10n, const char* key, const std::string& query) {
  return l10n.format(key, {{"query", query}});
}

std::string countOf(const i18n::AppLocalizations& l10n, std::int32_t n) {
  return l10n.plural("catalogTrackCount", n);
}

// The defaults suit a message inside a section, with no retry and not centred. Callers that fill
// the whole page pass centred as true.
SearchItem message(std::string text, SearchItem::Retry retry = SearchItem::Retry::none, bool centred = false) {
  SearchItem item;
  item.kind = Kind::message;
  item.title = std::move(text);
  item.retry = retry;
  item.centred = centred;
  return item;
}

SearchItem progress(bool centred) {
  SearchItem item;
  item.kind = Kind::progress;
  item.centred = centred;
  return item;
}

SearchItem heading(std::string text) {
  SearchItem item;
  item.kind = Kind::heading;
  item.title = std::move(text);
  return item;
}

// `position` is the index in the track results, not in the item list, where headings and playlists
// may come first. playTrack() takes this same index.
SearchItem trackItem(const Track& track, std::size_t position) {
  SearchItem item;
  item.kind = Kind::track;
  item.id = track.id;
  item.title = track.title;
  std::vector<std::string> details;
  // A bpm of 0 counts as unknown and is left out, as is a zero duration below, which leaves
  // `trailing` empty.
  if (track.bpm > 0) details.push_back(std::to_string(track.bpm) + " BPM");
  details.insert(details.end(), track.genres.begin(), track.genres.end());
  std::string detail;
  // The separator goes in before every detail but the first. With 92 BPM and the genres Jazz and
  // Pop, an artist Mia reads "Mia · 92 BPM · Jazz · Pop"; with no details the subtitle is the
  // artist alone, with no dangling dot.
  for (const auto& d : details) detail += (detail.empty() ? "" : " \u00b7 ") + d;
  item.subtitle = detail.empty() ? track.artist : track.artist + " \u00b7 " + detail;
  if (track.durationMs > 0) item.trailing = i18n::formatClock(std::chrono::milliseconds(track.durationMs));
  item.artworkUrl = track.artworkUrl;
  item.cover = widgets::CoverGradient::cafe;
  item.position = position;
  return item;
}

SearchItem playlistItem(const i18n::AppLocalizations& l10n, const channels::Playlist& playlist) {
  SearchItem item;
  item.kind = Kind::playlist;
  item.id = playlist.id;
  item.title = playlist.name;
  const auto count = countOf(l10n, playlist.trackCount);
  item.subtitle = playlist.tag.empty() ? count : playlist.tag + " \u00b7 " + count;
  item.artworkUrl = playlist.artworkUrl;
  item.cover = playlist.cover;
  return item;
}

// Adds one progress or message item, or else one row per track. The caller supplies `emptyText`
// because the wording depends on whether a query was committed, and `centred` because the item may
// be alone on the page or sit under a heading.
void appendTrackState(std::vector<SearchItem>& items, const i18n::AppLocalizations& l10n,
                      const di::AsyncValue<std::vector<Track>>& tracks, const std::string& emptyText, bool centred) {
  if (tracks.isLoading()) {
    items.push_back(progress(centred));
  } else if (tracks.hasError()) {
    items.push_back(message(l10n.text("searchFailed"), SearchItem::Retry::searches, centred));
  } else if (const auto* list = tracks.value(); !list || list->empty()) {
    items.push_back(message(emptyText, SearchItem::Retry::none, centred));
  } else {
    for (std::size_t i = 0; i < list->size(); ++i) items.push_back(trackItem((*list)[i], i));
  }
}

// The heading is added before the state is looked at, so the section keeps its title while
// loading, failed or empty. Those three states return early and so never get a footer.
void appendPlaylists(std::vector<SearchItem>& items, const i18n::AppLocalizations& l10n, const std::string& query,
                     const di::AsyncValue<channels::ChannelSearchState>& state) {
  items.push_back(heading(l10n.text("searchPlaylists")));
  if (state.isLoading()) {
    items.push_back(progress(false));
    return;
  }
  // This failure carries its own retry kind, so the playlists can be asked again without rerunning
  // the track, album and artist searches.
  if (state.hasError()) {
    items.push_back(message(l10n.text("searchPlaylistsFailed"), SearchItem::Retry::playlists));
    return;
  }
  const auto* value = state.value();
  if (!value || value->playlists.empty()) {
    items.push_back(message(quoted(l10n, "searchNoPlaylists", query)));
    return;
  }
  for (const auto& p : value->playlists) items.push_back(playlistItem(l10n, p));
  // The footer is worked out from the search state by the channels feature. A kind other than
  // progress or button adds no item.
  const auto footer = channels::channelSearchFooterOf(*value, l10n);
  if (footer.kind == channels::ChannelSearchFooter::Kind::progress) {
    SearchItem item;
    item.kind = Kind::footerProgress;
    items.push_back(item);
  } else if (footer.kind == channels::ChannelSearchFooter::Kind::button) {
    SearchItem item;
    item.kind = Kind::footerButton;
    item.title = footer.label;
    items.push_back(item);
  }
}

// Shared by the albums and artists tabs, which differ in the row each element becomes; `row`
// supplies that. The states are tested in the same order as for tracks, but a single progress or
// message item is centred, as these tabs have no headings.
template <class Item, class Row>
std::vector<SearchItem> pagedTabItems(const i18n::AppLocalizations& l10n, const std::string& fieldText,
                                      const di::AsyncValue<std::vector<Item>>& state, bool hasMore, Row row) {
  std::vector<SearchItem> items;
  if (state.isLoading()) {
    items.push_back(progress(true));
  } else if (state.hasError()) {
    items.push_back(message(l10n.text("searchFailed"), SearchItem::Retry::searches, true));
  } else if (const auto* list = state.value(); !list || list->empty()) {
    // The text quoted is what the field holds now, trimmed: " blue " is shown as "blue".
    items.push_back(message(quoted(l10n, "searchNoTracks", utils::trim(fieldText)), SearchItem::Retry::none, true));
  } else {
    for (const auto& i : *list) items.push_back(row(i));
    // Reached when there are rows, so a failed or empty list shows no "Load more" even if
    // `hasMore` is true.
    if (hasMore) {
      SearchItem more;
      more.kind = Kind::loadMore;
      more.title = l10n.text("searchLoadMore");
      items.push_back(more);
    }
  }
  return items;
}

}  // namespace

std::vector<SearchFilterOption> searchGenreOptions(const i18n::AppLocalizations& l10n) {
  return optionsOf(l10n, "searchAllGenres", kGenres);
}

std::vector<SearchFilterOption> searchMoodOptions(const i18n::AppLocalizations& l10n) {
  return optionsOf(l10n, "searchAllMoods", kMoods);
}

std::vector<SearchItem> searchAllTabItems(const i18n::AppLocalizations& l10n, const std::string& committedQuery,
                                          const std::string& fieldText,
                                          const di::AsyncValue<std::vector<Track>>& tracks,
                                          const di::AsyncValue<channels::ChannelSearchState>* playlists) {
  std::vector<SearchItem> items;
  // An empty committed query covers a fresh screen and a search by filters alone. Tracks are then
  // listed without headings, and `playlists` is left untouched even if given.
  if (committedQuery.empty()) {
    const auto trimmed = utils::trim(fieldText);
    // An empty track list has two meanings here. With a blank field the user is invited to start;
    // with text that has not run yet, such as " jaz ", the message says nothing was found for
    // "jaz".
    appendTrackState(items, l10n, tracks,
                     trimmed.empty() ? l10n.text("searchStart") : quoted(l10n, "searchNoTracks", trimmed), true);
    return items;
  }
  if (playlists) appendPlaylists(items, l10n, committedQuery, *playlists);
  items.push_back(heading(l10n.text("searchTracks")));
  appendTrackState(items, l10n, tracks, quoted(l10n, "searchNoTracks", committedQuery), false);
  return items;
}

std::vector<SearchItem> searchAlbumsTabItems(const i18n::AppLocalizations& l10n, const std::string& fieldText,
                                             const di::AsyncValue<std::vector<Album>>& albums, bool hasMore) {
  return pagedTabItems(l10n, fieldText, albums, hasMore, [&](const Album& album) {
    SearchItem item;
    item.kind = Kind::album;
    item.id = album.id;
    item.title = album.name;
    const auto count = countOf(l10n, album.trackCount);
    // Without an artist the subtitle is the count alone, so it does not start with a separator.
    item.subtitle = album.artist.empty() ? count : album.artist + " \u00b7 " + count;
    item.artworkUrl = album.artworkUrl.value_or("");
    item.cover = widgets::CoverGradient::cafe;
    return item;
  });
}

std::vector<SearchItem> searchArtistsTabItems(const i18n::AppLocalizations& l10n, const std::string& fieldText,
                                              const di::AsyncValue<std::vector<Artist>>& artists, bool hasMore) {
  return pagedTabItems(l10n, fieldText, artists, hasMore, [&](const Artist& artist) {
    SearchItem item;
    item.kind = Kind::artist;
    item.id = artist.id;
    item.title = artist.name;
    item.subtitle = countOf(l10n, artist.trackCount);
    item.artworkUrl = artist.artworkUrl.value_or("");
    item.cover = widgets::CoverGradient::night;
    return item;
  });
}

// run_ is declared before session_, so it is already set when the session first calls onRun. The
// final refresh() calls `changed` before the constructor returns, so an owner's callback must cope
// with not holding the screen yet.
SearchScreen::SearchScreen(di::ProviderContainer& container, player::RouteNavigator& navigator,
                           const i18n::AppLocalizations& l10n, std::function<void()> changed)
    : container_(container),
      navigator_(navigator),
      l10n_(&l10n),
      changed_(std::move(changed)),
      run_(catalogSearchRun(container)),
      session_([this](const std::string& text, const SearchFilters& filters) { onRun(text, filters); }) {
  // The parameters are generic because the three providers carry different value types. The values
  // are ignored, since refresh() reads the current state from the container itself.
  const auto again = [this](const auto&, const auto&) { refresh(); };
  searches_.push_back(container_.listen(searchNotifierProvider, again));
  searches_.push_back(container_.listen(albumsNotifierProvider, again));
  searches_.push_back(container_.listen(artistsNotifierProvider, again));
  refresh();
}

SearchScreen::~SearchScreen() = default;

// Keeps a pointer, so `l10n` must stay alive until it is replaced or the screen is gone. The items
// hold finished text, hence the rebuild.
void SearchScreen::setLocalizations(const i18n::AppLocalizations& l10n) {
  l10n_ = &l10n;
  refresh();
}

void SearchScreen::setGenre(std::string genre) { session_.setFilters(session_.filters().copyWith(std::move(genre))); }

// std::nullopt marks the filters that are not being set. An empty string would not do, because it
// is itself a choice: the "all" entry.
void SearchScreen::setMood(std::string mood) {
  session_.setFilters(session_.filters().copyWith(std::nullopt, std::move(mood)));
}

void SearchScreen::setVocals(VocalsChoice vocals) {
  session_.setFilters(session_.filters().copyWith(std::nullopt, std::nullopt, vocals));
}

// Starts no search. All three searches are listened to whatever the tab, so the new tab can be
// listed at once from the container.
void SearchScreen::selectTab(SearchTab tab) {
  tab_ = tab;
  refresh();
}

void SearchScreen::onRun(const std::string& text, const SearchFilters& filters) {
  run_(text, filters);
  // The playlist section follows the committed query, for a non-empty one only.
  const auto& query = session_.committedQuery();
  // A run with an unchanged query, such as a filter change or a retry, keeps the existing
  // subscription. Going from "jazz" to "blues" drops the old one and listens under the new key;
  // going to an empty query drops it and leaves playlists_ empty. playlistsFor_ must be updated
  // before refresh(), which reads by that key.
  if (query != playlistsFor_) {
    playlists_.reset();
    playlistsFor_ = query;
    if (!query.empty()) {
      playlists_.emplace(
          container_.listen(channels::channelSearchProvider(query), [this](const auto&, const auto&) { refresh(); }));
    }
  }
  refresh();
}

void SearchScreen::retryPlaylists() {
  // playlists_ is set exactly when there is a non-empty query to search for; without it there is
  // nothing to retry.
  if (playlists_) container_.invalidate(channels::channelSearchProvider(playlistsFor_));
}

void SearchScreen::loadMorePlaylists() {
  if (playlists_) container_.read(channels::channelSearchProvider(playlistsFor_).notifier())->loadMore().ignore();
}

// Does nothing on the "All" tab, whose playlists have their own loadMorePlaylists().
void SearchScreen::loadMore() {
  if (tab_ == SearchTab::albums) container_.read(albumsNotifierProvider.notifier())->loadMore().ignore();
  if (tab_ == SearchTab::artists) container_.read(artistsNotifierProvider.notifier())->loadMore().ignore();
}

async::Future<void> SearchScreen::playTrack(std::size_t position) {
  const auto state = container_.read(searchNotifierProvider);
  const auto* tracks = state.value();
  // The results may have changed since the row was drawn, so the position is checked against the
  // current list. A stale or missing one gives an already completed future and plays nothing.
  if (!tracks || position >= tracks->size()) return async::Future<void>::value();
  auto launcher = container_.read(catalogPlayLauncherProvider);
  return launcher(catalogPlaybackContext(l10n_->text("searchResultsName"), *tracks), position);
}

// The detail route is built from the current location as well as the id. Tracks, headings,
// messages and the footer kinds fall to the default and push nothing.
void SearchScreen::open(const SearchItem& item) {
  const auto at = navigator_.location();
  switch (item.kind) {
    case Kind::playlist: navigator_.push(player::channelDetailRouteFor(at, item.id)); return;
    case Kind::album: navigator_.push(player::albumDetailRouteFor(at, item.id)); return;
    case Kind::artist: navigator_.push(player::artistDetailRouteFor(at, item.id)); return;
    default: return;
  }
}

void SearchScreen::refresh() {
  const auto& l10n = *l10n_;
  switch (tab_) {
    case SearchTab::all: {
      // The local optional keeps the state alive while the builder uses the pointer to it; without
      // a subscription the pointer is null and the section is left out.
      std::optional<di::AsyncValue<channels::ChannelSearchState>> playlists;
      if (playlists_) playlists = container_.read(channels::channelSearchProvider(playlistsFor_));
      items_ = searchAllTabItems(l10n, session_.committedQuery(), session_.text(),
                                 container_.read(searchNotifierProvider), playlists ? &*playlists : nullptr);
      break;
    }
    case SearchTab::albums:
      items_ = searchAlbumsTabItems(l10n, session_.text(), container_.read(albumsNotifierProvider),
                                    container_.read(albumsNotifierProvider.notifier())->hasMore());
      break;
    case SearchTab::artists:
      items_ = searchArtistsTabItems(l10n, session_.text(), container_.read(artistsNotifierProvider),
                                     container_.read(artistsNotifierProvider.notifier())->hasMore());
      break;
  }
  // Called last, so that a listener reading items() sees the new list.
  if (changed_) changed_();
}

}  // namespace yosk::catalog
