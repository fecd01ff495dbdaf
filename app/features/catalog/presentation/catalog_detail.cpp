/*
 * Turns the loading state of one album or artist into what its page shows, and starts its tracks
 * playing. The providers fetch a detail by id from the repository, and the two view functions map
 * the provider's state to a view through one shared template. CatalogDetailPage listens to its
 * provider, rebuilds the view on a change and tells its owner when the result differs. Playing
 * reads the provider again instead of the view, since the view holds display text and not the
 * tracks.
 */
#include "features/catalog/presentation/catalog_detail.h"

#include <chrono>

#include "core/i18n/formatting.h"
#include "features/catalog/application/catalog_search_session.h"
#include "features/catalog/data/catalog_repository_impl.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/presentation/screens/binding/player_screen_binding_providers.h"

namespace yosk::catalog {

const di::ProviderFamily<di::FutureProvider<AlbumDetail>, std::string> albumDetailProvider(
    "albumDetailProvider",
    [](di::Ref ref, std::string id) { return ref.read(catalogRepositoryProvider)->getAlbum(std::move(id)); },
    di::Disposal::autoDispose);

const di::ProviderFamily<di::FutureProvider<ArtistDetail>, std::string> artistDetailProvider(
    "artistDetailProvider",
    [](di::Ref ref, std::string id) { return ref.read(catalogRepositoryProvider)->getArtist(std::move(id)); },
    di::Disposal::autoDispose);

const di::Provider<CatalogPlayLauncher> catalogPlayLauncherProvider(
    "catalogPlayLauncherProvider", [](di::Ref ref) -> CatalogPlayLauncher {
      // The launcher keeps the ref and looks up the runner and the notifier when it is called, not
      // when the provider is built.
      return [ref](player::PlaybackContext context, std::size_t index) {
        auto runner = ref.read(player::localActionRunnerProvider);
        return runner->run([ref, context = std::move(context), index]() {
          ref.read(player::nowPlayingNotifierProvider.notifier())->playContext(context, index);
          // Already complete, so the action's future does not wait for anything playContext may
          // still have under way.
          return async::Future<void>::value();
        });
      };
    });

namespace {

std::string trackCountText(const i18n::AppLocalizations& l10n, std::size_t n) {
  return l10n.plural("catalogTrackCount", static_cast<int>(n));
}

std::vector<CatalogDetailRow> rowsOf(const std::vector<Track>& tracks, bool albumSubtitle) {
  std::vector<CatalogDetailRow> rows;
  rows.reserve(tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const auto& t = tracks[i];
    // Positions count from one. A duration of 0 or less gives an empty string, while 65,000 ms
    // gives "1:05".
    rows.push_back({std::to_string(i + 1), t.title, albumSubtitle ? t.album : t.artist,
                    t.durationMs > 0 ? i18n::formatClock(std::chrono::milliseconds(t.durationMs)) : std::string()});
  }
  return rows;
}

template <class Detail, class Head>
CatalogDetailView viewOf(const di::AsyncValue<Detail>& state, const i18n::AppLocalizations& l10n, Head head,
                         bool albumSubtitle) {
  CatalogDetailView view;
  const Detail* detail = state.settled();
  if (!detail) {
    // With no detail to show, an error counts only once no load is under way; a retry after a
    // failure therefore keeps the default loading body.
    if (state.hasError() && !state.isLoading()) {
      view.body = CatalogDetailView::Body::error;
      view.message = l10n.text("catalogDetailLoadError");
    }
    return view;
  }
  // Filled in before the check for tracks, so a detail without tracks still shows its name and
  // artwork.
  head(*detail, view);
  view.trackCount = trackCountText(l10n, detail->tracks.size());
  if (detail->tracks.empty()) {
    view.body = CatalogDetailView::Body::empty;
    view.message = l10n.text("catalogDetailEmpty");
    return view;
  }
  view.body = CatalogDetailView::Body::tracks;
  view.rows = rowsOf(detail->tracks, albumSubtitle);
  return view;
}

}  // namespace

CatalogDetailView albumDetailView(const di::AsyncValue<AlbumDetail>& state, const i18n::AppLocalizations& l10n) {
  return viewOf(
      state, l10n,
      [](const AlbumDetail& d, CatalogDetailView& v) {
        v.title = v.heroName = d.album.name;
        v.heroArtist = d.album.artist;
        v.artworkUrl = d.album.artworkUrl.value_or("");
      },
      false);
}

CatalogDetailView artistDetailView(const di::AsyncValue<ArtistDetail>& state, const i18n::AppLocalizations& l10n) {
  return viewOf(
      state, l10n,
      [](const ArtistDetail& d, CatalogDetailView& v) {
        v.title = v.heroName = d.artist.name;
        v.artworkUrl = d.artist.artworkUrl.value_or("");
      },
      true);
}

// The container and the localizations are not copied, so both must outlive their use here. The
// listener captures this, so the page must stay where it was built.
CatalogDetailPage::CatalogDetailPage(di::ProviderContainer& container, CatalogDetailKind kind, std::string id,
                                     const i18n::AppLocalizations& l10n, std::function<void()> changed)
    : container_(container), kind_(kind), id_(std::move(id)), l10n_(&l10n), changed_(std::move(changed)) {
  auto onChange = [this](const auto&, const auto&) { refresh(); };
  subscription_ = kind_ == CatalogDetailKind::album ? container_.listen(albumDetailProvider(id_), onChange)
                                                    : container_.listen(artistDetailProvider(id_), onChange);
  // A state that is still loading equals the default view and reports nothing. One that is already
  // settled calls changed_ from inside the constructor, before the caller holds the page.
  refresh();
}

void CatalogDetailPage::setLocalizations(const i18n::AppLocalizations& l10n) {
  l10n_ = &l10n;
  refresh();
}

void CatalogDetailPage::refresh() {
  CatalogDetailView next;
  if (kind_ == CatalogDetailKind::album) {
    const auto state = container_.read(albumDetailProvider(id_));
    next = albumDetailView(state, *l10n_);
  } else {
    const auto state = container_.read(artistDetailProvider(id_));
    next = artistDetailView(state, *l10n_);
  }
  // A provider change that leaves the view equal is not reported. The new view is stored before
  // the callback, so a callback that calls view() sees it.
  if (next == view_) return;
  view_ = std::move(next);
  if (changed_) changed_();
}

async::Future<void> CatalogDetailPage::playFrom(std::size_t index) {
  std::string name;
  std::vector<Track> tracks;
  if (kind_ == CatalogDetailKind::album) {
    const auto state = container_.read(albumDetailProvider(id_));
    if (const auto* d = state.settled()) name = d->album.name, tracks = d->tracks;
  } else {
    const auto state = container_.read(artistDetailProvider(id_));
    if (const auto* d = state.settled()) name = d->artist.name, tracks = d->tracks;
  }
  // Also covers a detail that is not loaded or has no tracks: the list is then empty, and even
  // index 0 fails 0 >= 0.
  if (index >= tracks.size()) return async::Future<void>::value();
  return container_.read(catalogPlayLauncherProvider)(catalogPlaybackContext(name, tracks), index);
}

}  // namespace yosk::catalog
