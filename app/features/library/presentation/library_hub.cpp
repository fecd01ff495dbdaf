/*
 * Keeps one complete view of the library screen and replaces it whole when the playlists, albums,
 * downloads, language or open section change. Actions change the section or the providers, and
 * provider changes return through listeners; both paths end in rebuild(), which reads the current
 * state, compares it with view_ and calls changed_ on a difference. Albums join in once their
 * section has been opened. unsave() touches the hub again after waiting for the service, so it
 * checks alive_ first.
 */
#include "features/library/presentation/library_hub.h"

#include "features/catalog/application/catalog_search.h"
#include "features/channels/data/channels_repository_impl.h"
#include "features/library/application/saved_playlists.h"

namespace yosk::library {

namespace {
std::string tracksText(const i18n::AppLocalizations& l10n, int n) {
  return l10n.plural("catalogTrackCount", n);
}
}  // namespace

// The container and the localizations are kept by reference and pointer, so both must outlive the
// hub. The first rebuild() turns an empty view into one with three rows, so changed runs once
// before the constructor returns and must not use a hub pointer its owner has yet to assign.
LibraryHub::LibraryHub(di::ProviderContainer& container, const i18n::AppLocalizations& l10n,
                       LibraryNavigation navigation, std::shared_ptr<downloads::DownloadsScreenSource> downloads,
                       std::function<void(const std::string&)> showMessage, std::function<void()> changed)
    : container_(container),
      l10n_(&l10n),
      navigation_(std::move(navigation)),
      downloads_(std::move(downloads)),
      showMessage_(std::move(showMessage)),
      changed_(std::move(changed)) {
  auto again = [this](const auto&, const auto&) { rebuild(); };
  subscriptions_.push_back(container_.listen(libraryChannelsProvider, again));
  if (downloads_) downloadChanges_ = downloads_->changes().listen([this](const auto&) { rebuild(); });
  rebuild();
}

void LibraryHub::setLocalizations(const i18n::AppLocalizations& l10n) {
  l10n_ = &l10n;
  rebuild();
}

void LibraryHub::open(LibrarySection section) {
  if (section == LibrarySection::albums) {
    // The albums are asked for only once their section opens.
    if (!albums_) {
      // The subscription stays after backToHub(), so later album changes still reach the view.
      albums_ = container_.listen(catalog::albumsNotifierProvider, [this](const auto&, const auto&) { rebuild(); });
    }
    // Runs at each opening, not only the first: the albums provider is shared, and another screen
    // may have left its own search text in it.
    container_.read(catalog::albumsNotifierProvider.notifier())->search("").ignore();
  }
  section_ = section;
  rebuild();
}

void LibraryHub::backToHub() {
  section_.reset();
  rebuild();
}

// An empty section_ differs from both values, so the hub itself returns false, as does the
// downloads section, and nothing changes.
bool LibraryHub::handleSystemBack() {
  if (section_ != LibrarySection::playlists && section_ != LibrarySection::albums) return false;
  backToHub();
  return true;
}

async::Future<void> LibraryHub::refreshPlaylists() {
  // Invalidated before the future is read, so the wait is for the new load and not the finished
  // one.
  container_.invalidate(libraryChannelsProvider);
  auto loading = container_.read(libraryChannelsProvider.future());
  try {
    co_await loading;
  } catch (...) {
    // The list shows the failure.
  }
}

// Like refreshPlaylists(), this completes normally when the load fails, so a caller waiting on it
// is always released by the end of the load. No member is used after the wait, so alive_ is not
// needed.
async::Future<void> LibraryHub::refreshAlbums() {
  container_.invalidate(catalog::albumsNotifierProvider);
  auto loading = container_.read(catalog::albumsNotifierProvider.future());
  try {
    co_await loading;
  } catch (...) {
  }
}

void LibraryHub::loadMoreAlbums() { container_.read(catalog::albumsNotifierProvider.notifier())->loadMore().ignore(); }

// Replaces the current route, while openAlbum() pushes one. The target is built from the location
// at the time of the call: from /host/devices/dev-1/library, id "lounge" gives
// /host/devices/dev-1/channels/detail/lounge.
void LibraryHub::openPlaylist(const std::string& id) {
  navigation_.replace(player::libraryChannelDetailRouteFor(navigation_.location(), id));
}

void LibraryHub::openAlbum(const std::string& id) {
  navigation_.push(player::libraryAlbumDetailRouteFor(navigation_.location(), id));
}

// The id is taken by value because the coroutine needs it after the wait, when the caller's string
// may be gone.
async::Future<void> LibraryHub::unsave(std::string channelId) {
  // A shared copy of the flag, readable even after the hub is destroyed; reading the member then
  // would be invalid.
  auto alive = alive_;
  auto& container = container_;
  bool ok = true;
  try {
    auto unsaving = container.read(channels::channelsRepositoryProvider)->unsaveChannel(channelId);
    co_await unsaving;
  } catch (...) {
    ok = false;
  }
  // Must come before any use of l10n_ or showMessage_, which are reached through the hub.
  if (!*alive) co_return;
  if (!ok) {
    if (showMessage_) showMessage_(l10n_->text("libraryUnsaveFailed"));
    co_return;
  }
  // The override turns the flag off at once; the reload then brings the list without waiting for
  // the user to refresh.
  container.read(savedOverridesProvider.notifier())->set(channelId, false);
  container.invalidate(libraryChannelsProvider);
}

// Starts from a fresh view, so whatever is not set below falls back to its default: a list that is
// neither settled nor failed stays in the loading body with no tiles.
void LibraryHub::rebuild() {
  LibraryHubView next;
  next.section = section_;
  const auto playlists = container_.read(libraryChannelsProvider);
  std::optional<int> playlistCount;
  // Without a value the count stays unset, which differs from 0 for a loaded but empty library.
  if (const auto* v = playlists.value()) playlistCount = static_cast<int>(v->size());
  std::optional<int> downloadCount;
  if (downloads_) downloadCount = static_cast<int>(downloads_->current().entries.size());
  next.rows = {{LibrarySection::playlists, l10n_->text("libraryPlaylists"), playlistCount},
               {LibrarySection::albums, l10n_->text("libraryAlbums"), std::nullopt},
               {LibrarySection::downloads, l10n_->text("downloadsTitle"), downloadCount}};
  if (section_) {
    next.sectionTitle = section_ == LibrarySection::playlists ? l10n_->text("libraryPlaylists")
                        : section_ == LibrarySection::albums  ? l10n_->text("libraryAlbums")
                                                              : l10n_->text("downloadsTitle");
  }

  if (const auto* list = playlists.settled()) {
    next.playlists.body = list->empty() ? LibraryListState::Body::empty : LibraryListState::Body::items;
    if (list->empty()) next.playlists.message = l10n_->text("libraryEmpty");
    for (const auto& p : *list) {
      LibraryTileView tile{p.id, p.name, tracksText(*l10n_, p.trackCount), !p.name.empty(), p.cover, p.artworkUrl};
      // An empty name marks a playlist that can no longer be opened. Its id is kept, since
      // unsave() still needs it.
      if (!tile.available) {
        tile.title = l10n_->text("libraryUnavailable");
        tile.subtitle.clear();
      }
      next.playlistTiles.push_back(std::move(tile));
    }
  } else if (playlists.hasError() && !playlists.isLoading()) {
    // An error counts only when no load is running, so a retry after a failure shows loading
    // instead of the old error.
    next.playlists = {LibraryListState::Body::error, l10n_->text("libraryLoadError")};
  }

  // Until the section is first opened the provider is not even read, so that a rebuild cannot
  // start the album load.
  const auto albums = albums_ ? container_.read(catalog::albumsNotifierProvider)
                              : di::AsyncValue<std::vector<catalog::Album>>::loading();
  if (const auto* list = albums.settled()) {
    next.albums.body = list->empty() ? LibraryListState::Body::empty : LibraryListState::Body::items;
    if (list->empty()) next.albums.message = l10n_->text("libraryNoAlbums");
    for (const auto& a : *list) {
      const auto count = tracksText(*l10n_, a.trackCount);
      // Artist "Mia" with 3 tracks gives "Mia · 3 tracks"; with no artist and 1 track it is just
      // "1 track".
      next.albumTiles.push_back(
          {a.id, a.name, a.artist.empty() ? count : a.artist + " \u00B7 " + count, a.artworkUrl.value_or("")});
    }
    next.albumsHaveMore = container_.read(catalog::albumsNotifierProvider.notifier())->hasMore();
  } else if (albums.hasError() && !albums.isLoading()) {
    next.albums = {LibraryListState::Body::error, l10n_->text("libraryLoadError")};
  }
  // Equal views stop here, so listeners are not told of rebuilds that change nothing. Otherwise
  // view_ is replaced before changed_ runs, because the callback's readers go to view().
  if (next == view_) return;
  view_ = std::move(next);
  if (changed_) changed_();
}

}  // namespace yosk::library
