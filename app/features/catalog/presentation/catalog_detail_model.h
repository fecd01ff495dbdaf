/*
 * Shows one album or artist page to QML as read-only properties. The getters convert from the
 * page's current view on each call, so no converted copy is kept that could go stale. The page's
 * change callback raises the signal that tells QML to read again, and the play methods hand a row
 * index back to the page.
 */
#pragma once
// The view model of AlbumDetailScreen and ArtistDetailScreen, made by the
// shell with the route's ":id". Loop thread; QML calls enter through
// QtEventLoop::dispatch.
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>

#include "features/catalog/presentation/catalog_detail.h"

namespace yosk::widgets {
class QmlLocalizations;
}

namespace yosk::catalog {

class CatalogDetailModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool artist READ artist CONSTANT)
  // "loading", "error", "empty" or "tracks".
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QString heroName READ heroName NOTIFY changed)
  Q_PROPERTY(QString heroArtist READ heroArtist NOTIFY changed)
  Q_PROPERTY(QString trackCount READ trackCount NOTIFY changed)
  Q_PROPERTY(QString artworkUrl READ artworkUrl NOTIFY changed)
  // Each {position, title, subtitle, duration}.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

 public:
  CatalogDetailModel(di::ProviderContainer& container, CatalogDetailKind kind, const QString& id,
                     widgets::QmlLocalizations& l10n, QObject* parent = nullptr);

  // Fixed at construction, which is why the property is CONSTANT and needs no signal.
  bool artist() const { return kind_ == CatalogDetailKind::artist; }
  QString body() const;
  QString title() const { return QString::fromStdString(page_->view().title); }
  QString message() const { return QString::fromStdString(page_->view().message); }
  QString heroName() const { return QString::fromStdString(page_->view().heroName); }
  QString heroArtist() const { return QString::fromStdString(page_->view().heroArtist); }
  QString trackCount() const { return QString::fromStdString(page_->view().trackCount); }
  QString artworkUrl() const { return QString::fromStdString(page_->view().artworkUrl); }
  QVariantList rows() const;

  Q_INVOKABLE void playAll() { playAt(0); }
  Q_INVOKABLE void playAt(int index);

 signals:
  // Shared by the properties that follow the view, so a change to one text also makes QML read the
  // whole rows list again.
  void changed();

 private:
  CatalogDetailKind kind_;
  widgets::QmlLocalizations& l10n_;
  // Null only while the constructor builds the page; the getters dereference it unchecked.
  std::unique_ptr<CatalogDetailPage> page_;
};

}  // namespace yosk::catalog
