/*
 * Wires one player's container into the download view models through three ports, which supply
 * state and carry out actions.
 */
#include "features/downloads/presentation/binding/player_downloads_models.h"

namespace yosk::downloads {

// The ports are initialised before models_, whose construction already reads the source's current
// snapshot.
PlayerDownloadsModels::PlayerDownloadsModels(di::ProviderContainer& container, logging::ScopedAppLogger logger,
                                             widgets::QmlLocalizations& l10n, QObject* parent)
    : QObject(parent),
      source_(container),
      actions_(container),
      storageSource_(container),
      models_(std::make_unique<DownloadsModels>(source_, actions_, storageSource_, std::move(logger), l10n)) {}

PlayerDownloadsModels::~PlayerDownloadsModels() = default;

}  // namespace yosk::downloads
