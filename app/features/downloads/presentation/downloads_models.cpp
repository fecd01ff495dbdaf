/*
 * Builds the storage and list models of one player around a shared action launcher, and registers
 * the QML resources they are shown with.
 */
#include "features/downloads/presentation/downloads_models.h"

#include <QQmlEngine>

#include <mutex>

#include "core/widgets/qml_module.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, hence this function at global scope.
static void initDownloadsResource() { Q_INIT_RESOURCE(yosk_downloads_qml); }

namespace yosk::downloads {

DownloadsModels::DownloadsModels(DownloadsScreenSource& downloads, DownloadsActions& actions,
                                 StorageCardSource& storage, logging::ScopedAppLogger logger,
                                 widgets::QmlLocalizations& l10n, QObject* parent)
    : QObject(parent),
      launcher_(actions, logger),
      storage_(new StorageCardModel(storage, logger, l10n, this)),
      list_(new DownloadsModel(downloads, launcher_, l10n, this)) {}

// The children go first: the list uses the launcher.
DownloadsModels::~DownloadsModels() {
  // Deleted by hand because QObject would delete its children after launcher_ is already
  // destroyed.
  delete list_;
  delete storage_;
}

void installDownloadsQml(QQmlEngine& engine) {
  static std::once_flag once;
  // The resource is registered once per process, while the shared QML is installed on each engine
  // passed in.
  std::call_once(once, [] { initDownloadsResource(); });
  widgets::installYoskQml(engine);
}

}  // namespace yosk::downloads
