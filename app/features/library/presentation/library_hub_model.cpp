/*
 * Gives QML access to a LibraryHub: its view is converted to strings, numbers and variant lists
 * each time a property is read, with no copy kept here. Calls from QML pass through
 * QtEventLoop::dispatch into the hub, whose callback returns as the `changed` signal that makes
 * bindings read again. Messages and finished refreshes leave as signals of their own. The getters
 * use hub_ unchecked, so they may run only once the constructor has set it.
 */
#include "features/library/presentation/library_hub_model.h"

#include <QPointer>
#include <QVariantMap>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"

namespace yosk::library {

namespace {
// These names are also what open() accepts, so the two must change together. Downloads leaves the
// switch and takes the final return, which gives each path a value.
QString sectionName(LibrarySection s) {
  switch (s) {
    case LibrarySection::playlists: return QStringLiteral("playlists");
    case LibrarySection::albums: return QStringLiteral("albums");
    case LibrarySection::downloads: break;
  }
  return QStringLiteral("downloads");
}
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

LibraryHubModel::LibraryHubModel(di::ProviderContainer& container, LibraryNavigation navigation,
                                 std::shared_ptr<downloads::DownloadsScreenSource> downloads,
                                 widgets::QmlLocalizations& l10n, QObject* parent)
    : QObject(parent), l10n_(l10n) {
  // The hub calls changed while it is still being built, when hub_ is null. The lambda therefore
  // only emits, and nothing can be connected to this object's signals yet.
  hub_ = std::make_unique<LibraryHub>(
      container, l10n_.localizations(), std::move(navigation), std::move(downloads),
      [this](const std::string& text) { Q_EMIT message(q(text)); }, [this] { Q_EMIT changed(); });
  // Connected after hub_ is set, as the lambda uses it. With `this` as context, Qt drops the
  // connection when the model is destroyed.
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this,
          [this] { hub_->setLocalizations(l10n_.localizations()); });
}

QString LibraryHubModel::bodyName(LibraryListState::Body body) {
  switch (body) {
    case LibraryListState::Body::loading: return QStringLiteral("loading");
    case LibraryListState::Body::error: return QStringLiteral("error");
    case LibraryListState::Body::empty: return QStringLiteral("empty");
    case LibraryListState::Body::items: break;
  }
  return QStringLiteral("items");
}

// The hub, with no open section, is the empty string.
QString LibraryHubModel::section() const {
  const auto& s = hub_->view().section;
  return s ? sectionName(*s) : QString();
}

QVariantList LibraryHubModel::rows() const {
  // Indexed by the value of LibrarySection, so the order must match the enum: albums is 1 and gets
  // "album". A new section needs an entry here.
  static const char* glyphs[] = {"playlist", "album", "download"};
  QVariantList out;
  for (const auto& r : hub_->view().rows) {
    // A missing count goes out as an invalid QVariant, so QML can tell it from a count of 0.
    out.push_back(QVariantMap{{"section", sectionName(r.section)},
                              {"label", q(r.label)},
                              {"count", r.count ? QVariant(*r.count) : QVariant()},
                              {"glyph", glyphs[static_cast<int>(r.section)]}});
  }
  return out;
}

QVariantList LibraryHubModel::playlistTiles() const {
  QVariantList out;
  for (const auto& t : hub_->view().playlistTiles) {
    // The cover crosses as the enum's number, so the QML side depends on the numeric values of
    // CoverGradient.
    out.push_back(QVariantMap{{"id", q(t.id)},
                              {"title", q(t.title)},
                              {"subtitle", q(t.subtitle)},
                              {"available", t.available},
                              {"cover", static_cast<int>(t.cover)},
                              {"artworkUrl", q(t.artworkUrl)}});
  }
  return out;
}

QVariantList LibraryHubModel::albumTiles() const {
  QVariantList out;
  for (const auto& t : hub_->view().albumTiles) {
    out.push_back(QVariantMap{
        {"id", q(t.id)}, {"name", q(t.name)}, {"subtitle", q(t.subtitle)}, {"artworkUrl", q(t.artworkUrl)}});
  }
  return out;
}

// A name that matches none of the three is ignored and the section stays as it is.
void LibraryHubModel::open(const QString& section) {
  async::QtEventLoop::dispatch([this, section] {
    if (section == "playlists") hub_->open(LibrarySection::playlists);
    if (section == "albums") hub_->open(LibrarySection::albums);
    if (section == "downloads") hub_->open(LibrarySection::downloads);
  });
}

void LibraryHubModel::back() {
  async::QtEventLoop::dispatch([this] { hub_->backToHub(); });
}

bool LibraryHubModel::systemBack() {
  bool stayed = false;
  // The lambda writes to a local by reference and the result is returned right after, so this
  // depends on dispatch running it before returning.
  async::QtEventLoop::dispatch([this, &stayed] { stayed = hub_->handleSystemBack(); });
  return stayed;
}

void LibraryHubModel::refreshPlaylists() {
  async::QtEventLoop::dispatch([this] {
    // The load may finish after the model is gone; QPointer then reads null and no signal is sent.
    // The hub's future also completes after a failed load, so `refreshed` is emitted then too and
    // a pull indicator can end.
    hub_->refreshPlaylists().onComplete([self = QPointer<LibraryHubModel>(this)](const auto&) {
      if (self) Q_EMIT self->refreshed();
    });
  });
}

void LibraryHubModel::refreshAlbums() {
  async::QtEventLoop::dispatch([this] {
    hub_->refreshAlbums().onComplete([self = QPointer<LibraryHubModel>(this)](const auto&) {
      if (self) Q_EMIT self->refreshed();
    });
  });
}

void LibraryHubModel::loadMoreAlbums() {
  async::QtEventLoop::dispatch([this] { hub_->loadMoreAlbums(); });
}

void LibraryHubModel::openPlaylist(const QString& id) {
  async::QtEventLoop::dispatch([this, id] { hub_->openPlaylist(id.toStdString()); });
}

void LibraryHubModel::openAlbum(const QString& id) {
  async::QtEventLoop::dispatch([this, id] { hub_->openAlbum(id.toStdString()); });
}

// The result is not awaited here: a failure reaches QML through `message`, a success through the
// reloaded list.
void LibraryHubModel::unsave(const QString& id) {
  async::QtEventLoop::dispatch([this, id] { hub_->unsave(id.toStdString()).ignore(); });
}

}  // namespace yosk::library
