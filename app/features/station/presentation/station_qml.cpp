#include "features/station/presentation/station_qml.h"

#include <QQmlEngine>

#include <mutex>

#include "core/widgets/qml_module.h"

static void initStationResource() { Q_INIT_RESOURCE(yosk_station_qml); }

namespace yosk::station {

void installStationQml(QQmlEngine& engine) {
  static std::once_flag once;
  std::call_once(once, [] { initStationResource(); });
  widgets::installYoskQml(engine);
}

}  // namespace yosk::station
