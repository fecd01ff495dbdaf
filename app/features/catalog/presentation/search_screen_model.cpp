/*
 * Adapts SearchScreen to QML. Every change of the screen runs update(), which copies its items
 * into a QVariantList in the same order and emits changed(), the one signal behind all the
 * properties. Calls from QML go the other way: each is dispatched to the event loop, checks its
 * index there where it takes one, and then calls the screen. The filter labels and indexes are
 * computed on each read from the current localizations.
 */
#include "features/catalog/presentation/search_screen_model.h"

#include <QVariantMap>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"

namespace yosk::catalog {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// These strings are what QML compares against, so renaming one breaks the views. There is no
// default case, which lets a compiler warn when a kind is added; the last kind breaks out to the
// final return so that every path returns a name.
const char* kindName(SearchItem::Kind kind) {
  switch (kind) {
    case SearchItem::Kind::heading: return "heading";
    case SearchItem::Kind::progress: return "progress";
    case SearchItem::Kind::message: return "message";
    case SearchItem::Kind::playlist: return "playlist";
    case SearchItem::Kind::footerProgress: return "footerProgress";
    case SearchItem::Kind::footerButton: return "footerButton";
    case SearchItem::Kind::track: return "track";
    case SearchItem::Kind::album: return "album";
    case SearchItem::Kind::artist: return "artist";
    case SearchItem::Kind::loadMore: break;
  }
  return "loadMore";
}

const char* retryName(SearchItem::Retry retry) {
  switch (retry) {
    case SearchItem::Retry::none: return "";
    case SearchItem::Retry::searches: return "searches";
    case SearchItem::Retry::playlists: break;
  }
  return "playlists";
}

QStringList labelsOf(const std::vector<SearchFilterOption>& options) {
  QStringList labels;
  for (const auto& o : options) labels.push_back(q(o.label));
  return labels;
}

// An empty value gives -1 although entry 0 has that very value, so choosing "all" leaves the
// drop-down without a selection. "Hip Hop" gives 3, and a value not in the list gives -1.
int indexOf(const std::vector<SearchFilterOption>& options, const std::string& value) {
  if (value.empty()) return -1;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i].value == value) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

SearchScreenModel::SearchScreenModel(di::ProviderContainer& container, std::shared_ptr<player::RouteNavigator> navigator,
                                     widgets::QmlLocalizations& l10n, QObject* parent)
    : QObject(parent), l10n_(l10n), navigator_(std::move(navigator)) {
  // The screen keeps a plain reference to the navigator, so the model holds the shared pointer in
  // navigator_. The screen calls back while it is still being constructed, when screen_ is null
  // and update() returns early; the explicit update() below makes up for that first call.
  screen_ = std::make_unique<SearchScreen>(container, *navigator_, l10n_.localizations(), [this] { update(); });
  update();
  // A new locale rebuilds the screen's items, which comes back through update(). Its changed()
  // signal also makes QML read the filter labels again. With `this` as context, Qt drops the
  // connection when the model is destroyed.
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this,
          [this] { screen_->setLocalizations(l10n_.localizations()); });
}

// The screen goes first: closing it cancels the debounce.
SearchScreenModel::~SearchScreenModel() { screen_.reset(); }

// Rebuilds the whole list rather than patching it, so index i here is index i in the screen's
// items; activate() relies on that.
void SearchScreenModel::update() {
  if (!screen_) return;
  items_.clear();
  for (const auto& item : screen_->items()) {
    items_.push_back(QVariantMap{{"kind", kindName(item.kind)},
                                 {"id", q(item.id)},
                                 {"title", q(item.title)},
                                 {"subtitle", q(item.subtitle)},
                                 {"trailing", q(item.trailing)},
                                 {"artworkUrl", q(item.artworkUrl)},
                                 {"gradient", static_cast<int>(item.cover)},
                                 {"position", static_cast<int>(item.position)},
                                 {"retry", retryName(item.retry)},
                                 {"centred", item.centred}});
  }
  Q_EMIT changed();
}

QStringList SearchScreenModel::genreLabels() const { return labelsOf(searchGenreOptions(l10n_.localizations())); }
QStringList SearchScreenModel::moodLabels() const { return labelsOf(searchMoodOptions(l10n_.localizations())); }
int SearchScreenModel::genreIndex() const {
  return indexOf(searchGenreOptions(l10n_.localizations()), screen_->filters().genre);
}
int SearchScreenModel::moodIndex() const {
  return indexOf(searchMoodOptions(l10n_.localizations()), screen_->filters().mood);
}

// The text is converted before dispatching, so the closure owns its own copy and does not depend
// on the caller's QString.
void SearchScreenModel::setText(const QString& text) {
  async::QtEventLoop::dispatch([this, text = text.toStdString()] { screen_->setText(text); });
}

void SearchScreenModel::selectTab(int index) {
  async::QtEventLoop::dispatch([this, index] {
    // The range matches the three SearchTab enumerators, in their order. A new tab needs a wider
    // check, or its index is ignored.
    if (index >= 0 && index <= 2) screen_->selectTab(static_cast<SearchTab>(index));
  });
}

void SearchScreenModel::selectGenre(int index) {
  async::QtEventLoop::dispatch([this, index] {
    // Looked up when the closure runs. The values do not depend on the language, so an index picks
    // the same genre in any locale; index 0 picks the empty value and so clears the filter.
    const auto options = searchGenreOptions(l10n_.localizations());
    if (index >= 0 && index < static_cast<int>(options.size())) screen_->setGenre(options[index].value);
  });
}

void SearchScreenModel::selectMood(int index) {
  async::QtEventLoop::dispatch([this, index] {
    const auto options = searchMoodOptions(l10n_.localizations());
    if (index >= 0 && index < static_cast<int>(options.size())) screen_->setMood(options[index].value);
  });
}

void SearchScreenModel::selectVocals(int index) {
  async::QtEventLoop::dispatch([this, index] {
    if (index >= 0 && index <= 2) screen_->setVocals(static_cast<VocalsChoice>(index));
  });
}

void SearchScreenModel::retry() {
  async::QtEventLoop::dispatch([this] { screen_->retry(); });
}
void SearchScreenModel::retryPlaylists() {
  async::QtEventLoop::dispatch([this] { screen_->retryPlaylists(); });
}
void SearchScreenModel::loadMorePlaylists() {
  async::QtEventLoop::dispatch([this] { screen_->loadMorePlaylists(); });
}
void SearchScreenModel::loadMore() {
  async::QtEventLoop::dispatch([this] { screen_->loadMore(); });
}

// Takes a row index, while playTrack() needs a place among the tracks. In the rows heading,
// playlist, playlist, heading, track, track, row 5 is the track at position 1.
void SearchScreenModel::activate(int itemIndex) {
  async::QtEventLoop::dispatch([this, itemIndex] {
    const auto& items = screen_->items();
    if (itemIndex < 0 || itemIndex >= static_cast<int>(items.size())) return;
    // Copied, because a refresh replaces the screen's item list and a reference into it would then
    // dangle.
    const auto item = items[static_cast<std::size_t>(itemIndex)];
    // Play failures are the runner's and the player's to report.
    if (item.kind == SearchItem::Kind::track) screen_->playTrack(item.position).ignore();
    else screen_->open(item);
  });
}

}  // namespace yosk::catalog
