#pragma once
// `import Yosk.Catalog` for an engine: the album and artist pages.
class QQmlEngine;

namespace yosk::catalog {
void installCatalogQml(QQmlEngine& engine);
}
