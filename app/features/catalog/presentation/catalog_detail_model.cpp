/*
 * Carries a detail page's view to QML: the page decides what is shown, and this model converts its
 * strings and rows to Qt types and passes its changes on as a signal. Play calls go the other way,
 * through the event loop to the page.
 */
#include "features/catalog/presentation/catalog_detail_model.h"

#include <QVariantMap>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"

namespace yosk::catalog {

CatalogDetailModel::CatalogDetailModel(di::ProviderContainer& container, CatalogDetailKind kind, const QString& id,
                                       widgets::QmlLocalizations& l10n, QObject* parent)
    : QObject(parent), kind_(kind), l10n_(l10n) {
  page_ = std::make_unique<CatalogDetailPage>(container, kind, id.toStdString(), l10n_.localizations(),
                                              [this] { Q_EMIT changed(); });
  // The page keeps a pointer to its localizations, so a locale change hands it the current ones,
  // which also rebuilds its texts.
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this,
          [this] { page_->setLocalizations(l10n_.localizations()); });
}

QString CatalogDetailModel::body() const {
  switch (page_->view().body) {
    case CatalogDetailView::Body::loading: return QStringLiteral("loading");
    case CatalogDetailView::Body::error: return QStringLiteral("error");
    case CatalogDetailView::Body::empty: return QStringLiteral("empty");
    case CatalogDetailView::Body::tracks: break;
  }
  return QStringLiteral("tracks");
}

QVariantList CatalogDetailModel::rows() const {
  QVariantList out;
  for (const auto& r : page_->view().rows) {
    out.push_back(QVariantMap{{"position", QString::fromStdString(r.position)},
                              {"title", QString::fromStdString(r.title)},
                              {"subtitle", QString::fromStdString(r.subtitle)},
                              {"duration", QString::fromStdString(r.duration)}});
  }
  return out;
}

void CatalogDetailModel::playAt(int index) {
  async::QtEventLoop::dispatch([this, index] {
    // Dropped before the cast, which would turn -1 into the largest size_t.
    if (index < 0) return;
    // Play failures are the runner's and the player's to report.
    page_->playFrom(static_cast<std::size_t>(index)).ignore();
  });
}

}  // namespace yosk::catalog
