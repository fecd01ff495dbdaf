/*
 * Registers the schedule QML resource once per process and installs the shared QML module on each
 * engine it is given.
 */
#include "features/schedule/presentation/schedule_qml.h"

#include <QQmlEngine>

#include <mutex>

#include "core/widgets/qml_module.h"

// Stays outside the namespace, because Q_INIT_RESOURCE does not work inside one.
static void initScheduleResource() { Q_INIT_RESOURCE(yosk_schedule_qml); }

namespace yosk::schedule {

void installScheduleQml(QQmlEngine& engine) {
  static std::once_flag once;
  std::call_once(once, [] { initScheduleResource(); });
  widgets::installYoskQml(engine);
}

}  // namespace yosk::schedule
