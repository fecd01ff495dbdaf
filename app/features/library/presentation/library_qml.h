#pragma once
// `import Yosk.Library` for an engine: the library screen (and the
// downloads widgets it embeds).
class QQmlEngine;

namespace yosk::library {
void installLibraryQml(QQmlEngine& engine);
}
