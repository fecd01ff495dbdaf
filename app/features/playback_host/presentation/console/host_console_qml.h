#pragma once
// Makes the console's screens available to a QML engine ("import
// Yosk.HostConsole"), with the shared components they use.
class QQmlEngine;

namespace yosk::playback_host {

void installHostConsoleQml(QQmlEngine& engine);

}  // namespace yosk::playback_host
