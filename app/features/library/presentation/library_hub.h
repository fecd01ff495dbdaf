#pragma once
// The library screen outside its drawing: the hub's three rows with their
// counts, the open section (screen state: none shows the hub), the saved
// playlists with their tiles and "Unsave", and the catalogue's albums.
// Loop thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "core/i18n/app_localizations.h"
#include "core/widgets/cover_gradient.h"
#include "features/downloads/presentation/downloads_screen_source.h"
#include "features/player/presentation/routes/player_routes.h"

namespace yosk::library {

enum class LibrarySection { playlists, albums, downloads };

struct LibraryHubRow {
  LibrarySection section;
  std::string label;
  std::optional<int> count;
  bool operator==(const LibraryHubRow&) const = default;
};

struct LibraryTileView {
  std::string id;
  std::string title;     // the name, or "No longer available"
  std::string subtitle;  // "<n> tracks", empty when unavailable
  bool available = true;  // opens on a tap; else dimmed with "Unsave"
  widgets::CoverGradient cover = widgets::CoverGradient::pool;
  std::string artworkUrl;
  bool operator==(const LibraryTileView&) const = default;
};

struct AlbumTileView {
  std::string id;
  std::string name;
  std::string subtitle;  // "<artist> · <n> tracks" or "<n> tracks"
  std::string artworkUrl;
  bool operator==(const AlbumTileView&) const = default;
};

struct LibraryListState {
  enum class Body { loading, error, empty, items };
  Body body = Body::loading;
  std::string message;
  bool operator==(const LibraryListState&) const = default;
};

struct LibraryHubView {
  std::optional<LibrarySection> section;
  std::string sectionTitle;
  std::vector<LibraryHubRow> rows;
  LibraryListState playlists;
  std::vector<LibraryTileView> playlistTiles;
  LibraryListState albums;
  std::vector<AlbumTileView> albumTiles;
  bool albumsHaveMore = false;
  bool operator==(const LibraryHubView&) const = default;
};

struct LibraryNavigation {
  std::function<player::RouteLocation()> location;
  std::function<void(const std::string&)> push;
  std::function<void(const std::string&)> replace;
};

class LibraryHub {
 public:
  // `downloads` (may be null) gives the Downloads row its count.
  LibraryHub(di::ProviderContainer& container, const i18n::AppLocalizations& l10n, LibraryNavigation navigation,
             std::shared_ptr<downloads::DownloadsScreenSource> downloads,
             std::function<void(const std::string&)> showMessage, std::function<void()> changed);

  const LibraryHubView& view() const { return view_; }
  void setLocalizations(const i18n::AppLocalizations& l10n);

  // Albums first searches the empty text, then opens.
  void open(LibrarySection section);
  // The back header and, in playlists and albums, the system back action.
  void backToHub();
  // Whether a system back stays on this screen (it then went to the hub).
  bool handleSystemBack();

  async::Future<void> refreshPlaylists();
  async::Future<void> refreshAlbums();
  void loadMoreAlbums();
  void openPlaylist(const std::string& id);
  void openAlbum(const std::string& id);
  // No optimistic change: the override is set once the service agreed.
  async::Future<void> unsave(std::string channelId);

 private:
  void rebuild();

  di::ProviderContainer& container_;
  const i18n::AppLocalizations* l10n_;
  LibraryNavigation navigation_;
  std::shared_ptr<downloads::DownloadsScreenSource> downloads_;
  std::function<void(const std::string&)> showMessage_;
  std::function<void()> changed_;
  std::optional<LibrarySection> section_;
  LibraryHubView view_;
  std::vector<di::ProviderSubscription> subscriptions_;
  std::optional<async::Subscription> downloadChanges_;
  std::optional<di::ProviderSubscription> albums_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~LibraryHub() { *alive_ = false; }
};

}  // namespace yosk::library
