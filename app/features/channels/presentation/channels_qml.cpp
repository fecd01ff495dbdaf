#include "features/channels/presentation/channels_qml.h"

#include <QQmlEngine>

#include <mutex>

#include "core/widgets/qml_module.h"
#include "features/downloads/presentation/downloads_models.h"
#include "features/schedule/presentation/schedule_qml.h"
#include "features/station/presentation/station_qml.h"

static void initChannelsResource() { Q_INIT_RESOURCE(yosk_channels_qml); }

namespace yosk::channels {

void installChannelsQml(QQmlEngine& engine) {
  static std::once_flag once;
  std::call_once(once, [] { initChannelsResource(); });
  widgets::installYoskQml(engine);
  // The explore page holds the add-to-schedule flow's sheets and the stations
  // shelf; the detail page the download buttons.
  schedule::installScheduleQml(engine);
  station::installStationQml(engine);
  downloads::installDownloadsQml(engine);
}

}  // namespace yosk::channels
