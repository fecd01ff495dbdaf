#pragma once
// The view model of LibraryScreen, made by the shell for a player's
// "library" branch. Loop thread; QML calls enter through
// QtEventLoop::dispatch.
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

#include "features/library/presentation/library_hub.h"

namespace yosk::widgets {
class QmlLocalizations;
}

namespace yosk::library {

class LibraryHubModel : public QObject {
  Q_OBJECT
  // "", "playlists", "albums" or "downloads".
  Q_PROPERTY(QString section READ section NOTIFY changed)
  Q_PROPERTY(QString sectionTitle READ sectionTitle NOTIFY changed)
  // Each {section, label, count (null for none), glyph}.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  // "loading", "error", "empty" or "items", with the text of the middle two.
  Q_PROPERTY(QString playlistsBody READ playlistsBody NOTIFY changed)
  Q_PROPERTY(QString playlistsMessage READ playlistsMessage NOTIFY changed)
  // Each {id, title, subtitle, available, cover, artworkUrl}.
  Q_PROPERTY(QVariantList playlistTiles READ playlistTiles NOTIFY changed)
  Q_PROPERTY(QString albumsBody READ albumsBody NOTIFY changed)
  Q_PROPERTY(QString albumsMessage READ albumsMessage NOTIFY changed)
  // Each {id, name, subtitle, artworkUrl}.
  Q_PROPERTY(QVariantList albumTiles READ albumTiles NOTIFY changed)
  Q_PROPERTY(bool albumsHaveMore READ albumsHaveMore NOTIFY changed)

 public:
  LibraryHubModel(di::ProviderContainer& container, LibraryNavigation navigation,
                  std::shared_ptr<downloads::DownloadsScreenSource> downloads, widgets::QmlLocalizations& l10n,
                  QObject* parent = nullptr);

  QString section() const;
  QString sectionTitle() const { return QString::fromStdString(hub_->view().sectionTitle); }
  QVariantList rows() const;
  QString playlistsBody() const { return bodyName(hub_->view().playlists.body); }
  QString playlistsMessage() const { return QString::fromStdString(hub_->view().playlists.message); }
  QVariantList playlistTiles() const;
  QString albumsBody() const { return bodyName(hub_->view().albums.body); }
  QString albumsMessage() const { return QString::fromStdString(hub_->view().albums.message); }
  QVariantList albumTiles() const;
  bool albumsHaveMore() const { return hub_->view().albumsHaveMore; }

  Q_INVOKABLE void open(const QString& section);
  Q_INVOKABLE void back();
  // True when the system back action stayed on the screen.
  Q_INVOKABLE bool systemBack();
  Q_INVOKABLE void refreshPlaylists();
  Q_INVOKABLE void refreshAlbums();
  Q_INVOKABLE void loadMoreAlbums();
  Q_INVOKABLE void openPlaylist(const QString& id);
  Q_INVOKABLE void openAlbum(const QString& id);
  Q_INVOKABLE void unsave(const QString& id);

 signals:
  void changed();
  void message(const QString& text);
  // A pull to refresh has its list again.
  void refreshed();

 private:
  static QString bodyName(LibraryListState::Body body);

  widgets::QmlLocalizations& l10n_;
  std::unique_ptr<LibraryHub> hub_;
};

}  // namespace yosk::library
