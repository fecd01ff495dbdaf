#pragma once
// The view models of one player's download widgets, handed to every
// component as `downloads`: downloads.storage (the storage cards) and
// downloads.list (buttons and the downloads screen). Loop thread.
#include <QObject>

#include "core/logging/app_logger.h"
#include "features/downloads/presentation/downloads_model.h"
#include "features/downloads/presentation/storage_card_model.h"

class QQmlEngine;

namespace yosk::downloads {

class DownloadsModels : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* storage READ storage CONSTANT)
  Q_PROPERTY(QObject* list READ list CONSTANT)

 public:
  // Everything passed in must outlive the models and the actions they started.
  DownloadsModels(DownloadsScreenSource& downloads, DownloadsActions& actions, StorageCardSource& storage,
                  logging::ScopedAppLogger logger, widgets::QmlLocalizations& l10n, QObject* parent = nullptr);
  ~DownloadsModels() override;

  StorageCardModel* storage() const { return storage_; }
  DownloadsModel* list() const { return list_; }

 private:
  DownloadsActionLauncher launcher_;
  StorageCardModel* storage_;
  DownloadsModel* list_;
};

// Makes "import Yosk.Downloads" and the shared components available to `engine`.
void installDownloadsQml(QQmlEngine& engine);

}  // namespace yosk::downloads
