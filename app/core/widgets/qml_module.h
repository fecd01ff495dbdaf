#pragma once
// Makes the shared components available to a QML engine: "import Yosk.Core"
// (theme, texts, maths) and "import Yosk.Widgets" (the components).
class QQmlEngine;

namespace yosk::widgets {

class QmlLocalizations;

// Registers the types once per process and adds the module's import path
// to the engine. Call before loading any QML that imports them.
void installYoskQml(QQmlEngine& engine);

// The process-wide texts object behind "L10n".
QmlLocalizations& qmlLocalizations();

}  // namespace yosk::widgets
