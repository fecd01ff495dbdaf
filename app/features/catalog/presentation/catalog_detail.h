#pragma once
// The album and artist pages outside their drawing: the detail providers,
// what each page shows for the provider's state, and playing the detail's
// tracks from a position. Loop thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/i18n/app_localizations.h"
#include "features/catalog/domain/catalog_models.h"
#include "features/player/domain/player_track.h"

namespace yosk::catalog {

// Auto-dispose: leaving and reopening a page loads again; no refetch after
// a reconnect.
extern const di::ProviderFamily<di::FutureProvider<AlbumDetail>, std::string> albumDetailProvider;
extern const di::ProviderFamily<di::FutureProvider<ArtistDetail>, std::string> artistDetailProvider;

// Starts a context from an index on the player. The default runs
// NowPlayingNotifier::playContext through the player's local-action runner.
using CatalogPlayLauncher = std::function<async::Future<void>(player::PlaybackContext, std::size_t)>;
extern const di::Provider<CatalogPlayLauncher> catalogPlayLauncherProvider;

enum class CatalogDetailKind { album, artist };

struct CatalogDetailRow {
  std::string position;  // one-based
  std::string title;
  std::string subtitle;  // empty: no subtitle line
  std::string duration;  // "m:ss", empty when unknown
  bool operator==(const CatalogDetailRow&) const = default;
};

struct CatalogDetailView {
  enum class Body { loading, error, empty, tracks };
  Body body = Body::loading;
  std::string title;       // empty until loaded
  std::string message;     // the error or empty text
  std::string heroName;
  std::string heroArtist;  // album only, empty when unknown
  std::string trackCount;  // "<n> tracks" of the tracks received
  std::string artworkUrl;
  std::vector<CatalogDetailRow> rows;
  bool operator==(const CatalogDetailView&) const = default;
};

CatalogDetailView albumDetailView(const di::AsyncValue<AlbumDetail>& state, const i18n::AppLocalizations& l10n);
CatalogDetailView artistDetailView(const di::AsyncValue<ArtistDetail>& state, const i18n::AppLocalizations& l10n);

// One page's state and play action over a player's container: watches the
// detail while it lives and calls `changed` on every new view.
class CatalogDetailPage {
 public:
  CatalogDetailPage(di::ProviderContainer& container, CatalogDetailKind kind, std::string id,
                    const i18n::AppLocalizations& l10n, std::function<void()> changed);

  const CatalogDetailView& view() const { return view_; }
  void setLocalizations(const i18n::AppLocalizations& l10n);
  // Plays every track of the detail from `index`; nothing before it loaded.
  async::Future<void> playFrom(std::size_t index);

 private:
  void refresh();

  di::ProviderContainer& container_;
  CatalogDetailKind kind_;
  std::string id_;
  const i18n::AppLocalizations* l10n_;
  std::function<void()> changed_;
  CatalogDetailView view_;
  di::ProviderSubscription subscription_;
};

}  // namespace yosk::catalog
