/*
 * Registers the catalogue's compiled-in QML and sets up an engine to import it.
 */
#include "features/catalog/presentation/catalog_qml.h"

#include <QQmlEngine>

#include <mutex>

#include "core/widgets/qml_module.h"

// Outside the namespace, because Q_INIT_RESOURCE cannot be used inside one.
static void initCatalogResource() { Q_INIT_RESOURCE(yosk_catalog_qml); }

namespace yosk::catalog {

void installCatalogQml(QQmlEngine& engine) {
  static std::once_flag once;
  std::call_once(once, [] { initCatalogResource(); });
  widgets::installYoskQml(engine);
}

}  // namespace yosk::catalog
