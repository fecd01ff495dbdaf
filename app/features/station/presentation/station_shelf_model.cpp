#include "features/station/presentation/station_shelf_model.h"

#include <QVariantMap>

#include "core/async/qt_event_loop.h"

namespace yosk::station {

StationShelfModel::StationShelfModel(di::ProviderContainer& container, logging::ScopedAppLogger logger,
                                     QObject* parent)
    : QObject(parent), container_(container) {
  shelf_ = std::make_unique<StationShelf>(
      container, std::move(logger), [this] { Q_EMIT unavailable(); }, [this] { Q_EMIT changed(); });
}

QString StationShelfModel::body() const {
  switch (shelf_->view().body) {
    case StationShelfView::Body::placeholders: return QStringLiteral("placeholders");
    case StationShelfView::Body::hidden: return QStringLiteral("hidden");
    case StationShelfView::Body::cards: break;
  }
  return QStringLiteral("cards");
}

QVariantList StationShelfModel::cards() const {
  QVariantList out;
  for (const auto& c : shelf_->view().cards) {
    out.push_back(QVariantMap{{"id", QString::fromStdString(c.id)},
                              {"name", QString::fromStdString(c.name)},
                              {"description", QString::fromStdString(c.description)},
                              {"artworkUrl", QString::fromStdString(c.artworkUrl)},
                              {"radioIcon", c.radioIcon},
                              {"cover", static_cast<int>(c.cover)},
                              {"selected", c.selected}});
  }
  return out;
}

void StationShelfModel::play(const QString& stationId) {
  async::QtEventLoop::dispatch([this, stationId] { shelf_->play(stationId.toStdString()).ignore(); });
}

void StationShelfModel::dismissStop() {
  async::QtEventLoop::dispatch([this] { container_.read(stationPlaybackControllerProvider.notifier())->dismissStop(); });
}

}  // namespace yosk::station
