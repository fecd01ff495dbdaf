#pragma once
// `import Yosk.Schedule` for an engine: the schedule screen, the slot form
// and the channel picker sheets, and the host of their snack bars.
class QQmlEngine;

namespace yosk::schedule {
void installScheduleQml(QQmlEngine& engine);
}
