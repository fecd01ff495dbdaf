/*
 * Shows the playlists for one browse keyword and lets QML filter and page through them. Provider
 * changes lead to refresh(), which rebuilds the displayed fields from current provider values and
 * emits changed() once at the end. User actions on filters and pages go the other way: they are
 * queued on the loop and act on the providers, and the new state comes back through the
 * subscriptions. When the route's strings give no valid arguments, nothing is subscribed and those
 * actions do nothing.
 */
#include "features/channels/presentation/keyword_page_model.h"

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "features/channels/application/explore_state.h"
#include "features/channels/presentation/explore_presentation.h"

namespace yosk::channels {

namespace {

// These strings are the chip kinds QML compares against, so they must match the list in the
// header. The switch has no default, which lets a compiler warn about a new kind; the last kind
// breaks out so that the function always ends in a return.
const char* chipKindName(KeywordChip::Kind kind) {
  switch (kind) {
    case KeywordChip::Kind::all:
      return "all";
    case KeywordChip::Kind::secondary:
      return "secondary";
    case KeywordChip::Kind::divider:
      return "divider";
    case KeywordChip::Kind::vocals:
      return "vocals";
    case KeywordChip::Kind::instrumental:
      break;
  }
  return "instrumental";
}

}  // namespace

KeywordPageModel::KeywordPageModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                                   std::shared_ptr<ChannelsNavigator> navigator, const std::string& dimension,
                                   const std::string& key, QObject* parent)
    : ChannelsPageModel(container, l10n, std::move(navigator), parent), args_(keywordArgsOf(dimension, key)) {
  // Invalid arguments leave the subscriptions and texts empty, and valid() tells QML so.
  if (!args_) return;
  const auto again = [this](const auto&, const auto&) { refresh(); };
  taxonomy_.emplace(container_.listen(channelTaxonomyProvider, again));
  selection_.emplace(container_.listen(keywordSelectionProvider(*args_), again));
  page_.emplace(container_.listen(keywordPageControllerProvider(*args_), again));
  followSavedFlags();
  refresh();
}

KeywordPageModel::~KeywordPageModel() = default;

// Reads the providers afresh instead of using the callbacks' arguments, so it does not matter
// which of them changed.
void KeywordPageModel::refresh() {
  if (!args_) return;
  const auto& texts = l10n_.localizations();
  const auto taxonomy = container_.read(channelTaxonomyProvider);
  const auto selection = container_.read(keywordSelectionProvider(*args_));
  const auto page = container_.read(keywordPageControllerProvider(*args_));
  const auto titleText = keywordTitle(texts, taxonomy.value(), *args_);
  title_ = q(titleText);
  subtitle_ = q(keywordSubtitle(texts, *args_, titleText, page.value()));
  tabLabel_ = q(browseTabLabel(texts, args_->dimension));
  chips_ = keywordChips(texts, taxonomy.value(), *args_, selection);
  chipRows_.clear();
  // Rows are built one for one from chips_, in the same order. selectChip() relies on this,
  // because QML sends back only the row's index.
  for (const auto& chip : chips_) {
    chipRows_.push_back(QVariantMap{{"kind", chipKindName(chip.kind)}, {"label", q(chip.label)}, {"selected", chip.selected}});
  }
  // Filters can be cleared as soon as the selection differs from a default one.
  canClear_ = selection != KeywordSelection{};
  playlists_.clear();
  footerKind_ = "count";
  footerText_.clear();
  // A new selection shows the progress again, not the old filter's grid.
  if (const auto* value = page.value(); value && !page.isLoading()) {
    // An empty result is a state of its own, distinct from loading and error, and still gets its
    // footer.
    resultState_ = value->playlists.empty() ? "empty" : "grid";
    for (const auto& p : value->playlists) playlists_.push_back(playlistRow(p, false));
    const auto footer = keywordFooter(texts, *value);
    footerKind_ = footer.kind == KeywordFooter::Kind::progress ? "progress"
                  : footer.kind == KeywordFooter::Kind::retry  ? "retry"
                                                               : "count";
    footerText_ = q(footer.text);
  } else {
    // Also reached while a reload still holds the old value; without an error that counts as
    // loading.
    resultState_ = page.hasError() ? "error" : "loading";
  }
  // Kept for contentBelowView(), which can then decide without reading the page again.
  canLoadMore_ = keywordCanLoadMore(page);
  Q_EMIT changed();
}

void KeywordPageModel::selectChip(int index) {
  async::QtEventLoop::dispatch([this, index] {
    // Checked inside the queued call, since chips_ may have been rebuilt with fewer entries after
    // the tap.
    if (!args_ || index < 0 || index >= static_cast<int>(chips_.size())) return;
    // A copy, because changing the selection can bring on a refresh() that replaces chips_ while
    // this chip is still in use.
    const auto chip = chips_[static_cast<std::size_t>(index)];
    auto selection = container_.read(keywordSelectionProvider(*args_).notifier());
    switch (chip.kind) {
      case KeywordChip::Kind::all:
        selection->selectSecondary(std::nullopt);
        break;
      case KeywordChip::Kind::secondary:
        selection->selectSecondary(chip.key);
        break;
      case KeywordChip::Kind::vocals:
        selection->toggleVocals(VocalsFilter::vocals);
        break;
      case KeywordChip::Kind::instrumental:
        selection->toggleVocals(VocalsFilter::instrumental);
        break;
      // Dividers sit in the same list and so take up an index, but selecting one changes nothing.
      case KeywordChip::Kind::divider:
        break;
    }
  });
}

void KeywordPageModel::clearFilters() {
  async::QtEventLoop::dispatch([this] {
    if (args_) container_.read(keywordSelectionProvider(*args_).notifier())->clear();
  });
}

void KeywordPageModel::retry() {
  async::QtEventLoop::dispatch([this] {
    // Only the page is loaded again; the selection is untouched, so the chosen filters still
    // apply.
    if (args_) container_.invalidate(keywordPageControllerProvider(*args_));
  });
}

void KeywordPageModel::loadMore() {
  async::QtEventLoop::dispatch([this] {
    if (args_) async::detach(container_.read(keywordPageControllerProvider(*args_).notifier())->loadMore());
  });
}

void KeywordPageModel::contentBelowView(double pixels) {
  async::QtEventLoop::dispatch([this, pixels] {
    // Uses canLoadMore_ as of the last refresh(). Most calls are expected to end here, as QML
    // reports its position after every frame.
    if (!args_ || !shouldLoadMore(canLoadMore_, pixels)) return;
    async::detach(container_.read(keywordPageControllerProvider(*args_).notifier())->loadMore());
  });
}

void KeywordPageModel::openExplore() {
  async::QtEventLoop::dispatch([this] {
    // Does not look at args_, so the way back also works from a page with an invalid keyword.
    if (navigator_->canPop()) {
      navigator_->pop();
    } else {
      navigator_->go(player::channelsRouteFor(navigator_->location()));
    }
  });
}

}  // namespace yosk::channels
