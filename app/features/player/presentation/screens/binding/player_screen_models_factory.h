#pragma once
// The player screens' models for one player's container: its screen source,
// controls and local action runner, its runtime logger, the opener of help
// addresses and the app's QML texts. Loop thread.
#include <memory>

#include "core/di/di.h"
#include "core/update/update_http_client.h"
#include "features/player/presentation/screens/player_screen_models.h"

class QObject;

namespace yosk::player {

// Opens the output dialog's help address; the desktop's opener by default.
extern const di::Provider<std::shared_ptr<update::UrlLauncher>> playerScreensUrlLauncherProvider;

// The models keep what they read from `container` alive, so they may outlive
// it: once it is disposed they show the last state and their controls do
// nothing.
std::unique_ptr<PlayerScreenModels> makePlayerScreenModels(di::ProviderContainer& container,
                                                           QObject* parent = nullptr);

}  // namespace yosk::player
