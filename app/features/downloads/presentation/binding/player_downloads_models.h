#pragma once
// The download widgets' `downloads` object of one player: DownloadsModels
// over that player's own downloads controller, status board, track cache
// and storage limit. The channel pages hand it to their download buttons.
// Loop thread; the container must outlive it.
#include <QObject>

#include <memory>

#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "features/downloads/presentation/binding/bound_downloads_actions.h"
#include "features/downloads/presentation/binding/bound_downloads_screen_source.h"
#include "features/downloads/presentation/binding/bound_storage_card_source.h"
#include "features/downloads/presentation/downloads_models.h"

namespace yosk::downloads {

class PlayerDownloadsModels : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* storage READ storage CONSTANT)
  Q_PROPERTY(QObject* list READ list CONSTANT)

 public:
  PlayerDownloadsModels(di::ProviderContainer& container, logging::ScopedAppLogger logger,
                        widgets::QmlLocalizations& l10n, QObject* parent = nullptr);
  ~PlayerDownloadsModels() override;

  QObject* storage() const { return models_->storage(); }
  QObject* list() const { return models_->list(); }

 private:
  // Declared last, so that the models go before the ports they listen to.
  BoundDownloadsScreenSource source_;
  BoundDownloadsActions actions_;
  BoundStorageCardSource storageSource_;
  std::unique_ptr<DownloadsModels> models_;
};

}  // namespace yosk::downloads
