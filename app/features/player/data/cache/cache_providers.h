#pragma once
// Providers of the track cache and content keys.
#include <memory>

#include "core/di/di.h"
#include "core/utils/errors.h"
#include "features/player/data/cache/content_key_vault.h"

namespace yosk::player::cache {

// Host-wide: the vault that start-up opened. The host installs it as an
// override in its own container and in every player's; without one a read
// fails with this state error.
inline const auto contentKeyVaultProvider = di::Provider<std::shared_ptr<ContentKeyVault>>(
    "contentKeyVaultProvider", [](di::Ref) -> std::shared_ptr<ContentKeyVault> {
      throw StateError("contentKeyVaultProvider must be overridden by the host");
    });

}  // namespace yosk::player::cache
