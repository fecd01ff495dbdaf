/*
 * Turns the explore context, venue label, taxonomy and shelf pages into the ready-made strings,
 * maps and lists that QML binds to. Listeners on the three page-wide providers and on each shelf's
 * query lead to refresh(), which rereads the inputs, rebuilds the state and emits changed() once.
 * In each pass follow() must run before shelfRow(), because the row is built from the shelf that
 * follow() stored. User actions are dispatched to the loop, where they navigate, invalidate a
 * provider or use the state of the latest refresh.
 */
#include "features/channels/presentation/explore_page_model.h"

#include "core/async/qt_event_loop.h"
#include "core/logging/logging_providers.h"
#include "core/widgets/qml_localizations.h"
#include "features/channels/application/explore_state.h"
#include "features/station/presentation/station_shelf_model.h"

namespace yosk::channels {

// The listeners ignore the values they are handed, since refresh() reads the providers again. The
// closing refresh() fills the state and subscribes the shelves, so neither has to wait for a first
// notification. stations_ has this model as its QObject parent, which deletes it.
ExplorePageModel::ExplorePageModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                                   std::shared_ptr<ChannelsNavigator> navigator, QObject* parent)
    : ChannelsPageModel(container, l10n, std::move(navigator), parent),
      stations_(new station::StationShelfModel(container_, container_.read(logging::deviceRuntimeLoggerProvider), this)) {
  const auto again = [this](const auto&, const auto&) { refresh(); };
  context_.emplace(container_.listen(exploreContextProvider, again));
  taxonomy_.emplace(container_.listen(channelTaxonomyProvider, again));
  label_.emplace(container_.listen(exploreVenueLabelProvider, again));
  followScheduleDevice();
  followSavedFlags();
  refresh();
}

ExplorePageModel::~ExplorePageModel() = default;

// Defined here because the header only forward-declares StationShelfModel, and converting to
// QObject* needs the full type.
QObject* ExplorePageModel::stations() const { return stations_; }

// Stores the shelf under its name and keeps one page subscription per name. Passing no shelf drops
// the subscription.
void ExplorePageModel::follow(const std::string& name, std::optional<PlaylistShelf> shelf) {
  auto& slot = shelves_[name];
  // Compared before the move below overwrites the old shelf. An equal query keeps its subscription
  // while the new title and subtitle are still stored, as when only the venue label has changed.
  const bool sameQuery = slot.shelf && shelf && slot.shelf->query == shelf->query;
  slot.shelf = std::move(shelf);
  if (sameQuery) return;
  slot.subscription.reset();
  if (slot.shelf) {
    slot.subscription.emplace(
        container_.listen(channelShelfProvider(slot.shelf->query), [this](const auto&, const auto&) { refresh(); }));
  }
}

QVariantMap ExplorePageModel::shelfRow(const std::string& name, bool contextLoading) const {
  const auto& texts = l10n_.localizations();
  const auto found = shelves_.find(name);
  const bool isVenue = name == "venue";
  // The vocals titles depend on the filter alone, so they can show during loading; the venue title
  // needs the context and stays blank.
  if (contextLoading) {
    QVariantMap row{{"state", "placeholder"}, {"title", ""}, {"subtitle", ""}, {"seeAll", false}};
    if (!isVenue) row["title"] = q(vocalsShelfTitle(texts, name == "vocals" ? VocalsFilter::vocals : VocalsFilter::instrumental));
    return row;
  }
  // The venue shelf ends here when the context failed or names no venue.
  if (found == shelves_.end() || !found->second.shelf) return {{"state", "none"}};
  const auto& shelf = *found->second.shelf;
  const auto page = container_.read(channelShelfProvider(shelf.query));
  QVariantMap row{{"title", q(shelf.title.value_or(""))},
                  {"subtitle", q(shelfSubtitle(texts, shelf, page.value()))},
                  {"seeAll", shelf.seeAll.has_value()}};
  // A page takes precedence over an error, so "error" is reported only when there is no page to
  // show.
  if (page.value()) {
    if (page.value()->playlists.empty()) {
      row["state"] = "empty";
      return row;
    }
    QVariantList playlists;
    for (const auto& p : page.value()->playlists) playlists.push_back(playlistRow(p, shelf.showRecentCounts));
    row["state"] = "page";
    row["playlists"] = playlists;
  } else {
    row["state"] = page.hasError() ? "error" : "loading";
  }
  return row;
}

void ExplorePageModel::refresh() {
  // Reading or subscribing below may notify a listener that calls back into refresh(); the flag
  // turns such a nested call into a no-op instead of a recursion.
  if (refreshing_) return;
  refreshing_ = true;
  const auto& texts = l10n_.localizations();
  const auto context = container_.read(exploreContextProvider);
  const auto taxonomy = container_.read(channelTaxonomyProvider);
  const auto label = container_.read(exploreVenueLabelProvider);
  const auto* value = context.value();
  // A failed context does not count as loading: the venue shelf then becomes "none", while the two
  // vocals shelves are still built, without a venue.
  const bool contextLoading = !value && !context.hasError();

  greeting_ = q(exploreGreeting(texts, value, localNowFromLoop()));
  subtitle_ = q(exploreSubtitle(texts, value, label));

  // Cleared first so that a context that is lost or has no lead leaves no earlier hero behind.
  lead_.clear();
  alternates_.clear();
  if (!value) {
    heroState_ = context.hasError() ? "error" : "loading";
  } else if (!value->lead) {
    heroState_ = "none";
  } else {
    heroState_ = "lead";
    const auto& lead = *value->lead;
    lead_ = {{"channelId", q(lead.id)},         {"name", q(lead.name)},
             {"description", q(lead.description)}, {"eyebrow", q(heroEyebrow(texts, *value, label))},
             {"trackLine", q(heroTrackLine(texts, lead))}, {"artworkUrl", q(lead.artworkUrl)},
             {"gradient", static_cast<int>(lead.cover)}};
    // At most three alternates are shown; of five, the last two are dropped.
    for (std::size_t i = 0; i < value->alternates.size() && i < 3; ++i) {
      const auto& alternate = value->alternates[i];
      alternates_.push_back(QVariantMap{{"channelId", q(alternate.id)},
                                        {"name", q(alternate.name)},
                                        {"line", q(playlistTagLine(texts, alternate))},
                                        {"artworkUrl", q(alternate.artworkUrl)},
                                        {"gradient", static_cast<int>(alternate.cover)}});
    }
  }

  // Rebuilt on each refresh, so canAddToSchedule and addLeadToSchedule() work from the same
  // request.
  scheduleRequest_ = heroScheduleRequest(value, scheduleDeviceId());

  follow("venue", value ? channels::venueShelf(texts, *value, label) : std::nullopt);
  follow("vocals", contextLoading ? std::nullopt
                                  : std::optional<PlaylistShelf>(channels::vocalsShelf(texts, VocalsFilter::vocals, value, label)));
  follow("instrumental", contextLoading ? std::nullopt
                                        : std::optional<PlaylistShelf>(
                                              channels::vocalsShelf(texts, VocalsFilter::instrumental, value, label)));
  shelfRows_.clear();
  for (const char* name : {"venue", "vocals", "instrumental"}) shelfRows_[name] = shelfRow(name, contextLoading);

  tabs_.clear();
  for (auto dimension : browseSectionDimensions()) {
    tabs_.push_back(QVariantMap{{"label", q(browseTabLabel(texts, dimension))}, {"selected", dimension == dimension_}});
  }
  tiles_.clear();
  // Time tiles come from fixed slots, so that tab shows its tiles even while the taxonomy is
  // loading or has failed.
  if (dimension_ != BrowseDimension::time && !taxonomy.value()) {
    tilesState_ = taxonomy.hasError() ? "error" : "loading";
  } else {
    tilesState_ = "tiles";
    for (const auto& tile : browseTiles(texts, dimension_, taxonomy.value(), value ? value->venue : std::nullopt)) {
      tiles_.push_back(QVariantMap{{"key", q(tile.key)},
                                   {"label", q(tile.label)},
                                   {"badge", q(tile.badge.value_or(""))},
                                   {"highlighted", tile.highlighted}});
    }
  }
  // Lowered before the signal, so a handler of changed() that leads to another refresh gets a full
  // pass.
  refreshing_ = false;
  Q_EMIT changed();
}

void ExplorePageModel::openSearch() {
  async::QtEventLoop::dispatch([this] { navigator_->go(player::channelsRouteFor(navigator_->location()) + "/search"); });
}

// The id is copied into the closure as a std::string, because the QString reference need not
// outlive this call.
void ExplorePageModel::playPlaylist(const QString& channelId) {
  async::QtEventLoop::dispatch([this, id = channelId.toStdString()] { playNow(id); });
}

void ExplorePageModel::addLeadToSchedule() {
  async::QtEventLoop::dispatch([this] {
    // Checked when the closure runs, as a refresh in between may have removed the request.
    if (scheduleRequest_) addChannelToSchedule(*scheduleRequest_);
  });
}

// The index is a position in browseSectionDimensions(), the same order in which refresh() fills
// tabs_. With four dimensions 0 to 3 are accepted; -1 or 4 leaves the selection as it is.
void ExplorePageModel::selectTab(int index) {
  async::QtEventLoop::dispatch([this, index] {
    const auto& dimensions = browseSectionDimensions();
    if (index < 0 || index >= static_cast<int>(dimensions.size())) return;
    dimension_ = dimensions[static_cast<std::size_t>(index)];
    refresh();
  });
}

// The key carries no dimension of its own; it is paired with the tab selected when the closure
// runs.
void ExplorePageModel::openTile(const QString& key) {
  async::QtEventLoop::dispatch([this, key = key.toStdString()] {
    navigator_->go(player::channelBrowseRouteFor(navigator_->location(), browseDimensionKey(dimension_), key));
  });
}

// Does nothing for an unknown name, a shelf that is currently absent, or one without a target,
// such as a vocals shelf built without a venue.
void ExplorePageModel::seeAll(const QString& shelf) {
  async::QtEventLoop::dispatch([this, name = shelf.toStdString()] {
    const auto found = shelves_.find(name);
    if (found == shelves_.end() || !found->second.shelf || !found->second.shelf->seeAll) return;
    const auto& target = *found->second.shelf->seeAll;
    navigator_->go(player::channelBrowseRouteFor(navigator_->location(), browseDimensionKey(target.dimension), target.key));
  });
}

// Invalidates only the page for this shelf's current query; the subscription made in follow()
// brings the outcome back into refresh().
void ExplorePageModel::retryShelf(const QString& shelf) {
  async::QtEventLoop::dispatch([this, name = shelf.toStdString()] {
    const auto found = shelves_.find(name);
    if (found != shelves_.end() && found->second.shelf) container_.invalidate(channelShelfProvider(found->second.shelf->query));
  });
}

// The context also feeds the greeting, the shelves and the highlighted venue tile, so a retry here
// affects more than the hero.
void ExplorePageModel::retryHero() {
  async::QtEventLoop::dispatch([this] { container_.invalidate(exploreContextProvider); });
}

void ExplorePageModel::retryTaxonomy() {
  async::QtEventLoop::dispatch([this] { container_.invalidate(channelTaxonomyProvider); });
}

void ExplorePageModel::openAllPlaylists() {
  async::QtEventLoop::dispatch([this] { navigator_->go(player::channelBrowseRouteFor(navigator_->location(), "all", "all")); });
}

}  // namespace yosk::channels
