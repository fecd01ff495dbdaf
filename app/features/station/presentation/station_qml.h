#pragma once
// `import Yosk.Station` for an engine: the radio shelf and the stopped banner.
class QQmlEngine;

namespace yosk::station {
void installStationQml(QQmlEngine& engine);
}
