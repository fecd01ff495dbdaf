#pragma once
// The view model of StationRadioSection and StationStoppedBanner over a
// player's container. Loop thread; QML calls enter through
// QtEventLoop::dispatch.
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>

#include "features/station/presentation/station_shelf.h"

namespace yosk::station {

class StationShelfModel : public QObject {
  Q_OBJECT
  // "placeholders", "hidden" or "cards".
  Q_PROPERTY(QString body READ body NOTIFY changed)
  // Each {id, name, description, artworkUrl, radioIcon, cover, selected}.
  Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
  Q_PROPERTY(bool stopped READ stopped NOTIFY changed)

 public:
  StationShelfModel(di::ProviderContainer& container, logging::ScopedAppLogger logger, QObject* parent = nullptr);

  QString body() const;
  QVariantList cards() const;
  bool stopped() const { return shelf_->stopped(); }

  Q_INVOKABLE void play(const QString& stationId);
  // The banner's close: empties the station state.
  Q_INVOKABLE void dismissStop();
  Q_INVOKABLE double cardHeight(double textScale) const { return stationCardHeight(textScale); }

 signals:
  void changed();
  // A start failed: the notice "This station is not available right now".
  void unavailable();

 private:
  di::ProviderContainer& container_;
  std::unique_ptr<StationShelf> shelf_;
};

}  // namespace yosk::station
