/*
 * Registers the library's QML resource once per process and installs the downloads QML on each
 * engine it is given.
 */
#include "features/library/presentation/library_qml.h"

#include <QQmlEngine>

#include <mutex>

#include "features/downloads/presentation/downloads_models.h"

// Stays outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initLibraryResource() { Q_INIT_RESOURCE(yosk_library_qml); }

namespace yosk::library {

void installLibraryQml(QQmlEngine& engine) {
  static std::once_flag once;
  std::call_once(once, [] { initLibraryResource(); });
  downloads::installDownloadsQml(engine);
}

}  // namespace yosk::library
