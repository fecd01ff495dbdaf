/*
 * Registers the compiled-in QML resource once per process, however many engines ask, and installs
 * the shared QML module on each engine passed in.
 */
#include "features/playback_host/presentation/console/host_console_qml.h"

#include <QQmlEngine>

#include <mutex>

#include "core/widgets/qml_module.h"

// Q_INIT_RESOURCE declares a function, so it has to expand outside any namespace or the link
// fails.
static void initHostConsoleResource() { Q_INIT_RESOURCE(yosk_host_console_qml); }

namespace yosk::playback_host {

void installHostConsoleQml(QQmlEngine& engine) {
  static std::once_flag once;
  std::call_once(once, [] { initHostConsoleResource(); });
  widgets::installYoskQml(engine);
}

}  // namespace yosk::playback_host
