#include "features/channels/presentation/channels_qml.h"

#include <QQmlEngine>

#include <mutex>

#include "core/widgets/qml_module.h"

static void initChannelsResource() { Q_INIT_RESOURCE(yosk_channels_qml); }

namespace yosk::channels {

void installChannelsQml(QQmlEngine& engine) {
  static std::once_flag once;
  std::call_once(once, [] { initChannelsResource(); });
  widgets::installYoskQml(engine);
}

}  // namespace yosk::channels
