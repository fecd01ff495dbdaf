#pragma once
// What the player screens read inside a player's container: its screen
// source, its controls and the runner of the actions a person starts here.
#include <memory>

#include "core/di/di.h"
#include "features/player/presentation/screens/binding/bound_player_controls.h"
#include "features/player/presentation/screens/binding/bound_player_screen_source.h"
#include "features/player/presentation/screens/local_action_runner.h"

namespace yosk::player {

// Runs every action at once; the support feature overrides it with its
// runner, which first takes the player back from a support session.
inline const auto localActionRunnerProvider = di::Provider<std::shared_ptr<LocalActionRunner>>(
    "localActionRunnerProvider", [](di::Ref) -> std::shared_ptr<LocalActionRunner> {
      return std::make_shared<ImmediateLocalActionRunner>();
    });

inline const auto playerScreenSourceProvider = di::Provider<std::shared_ptr<PlayerScreenSource>>(
    "playerScreenSourceProvider", [](di::Ref ref) -> std::shared_ptr<PlayerScreenSource> {
      return BoundPlayerScreenSource::listenThrough(ref);
    });

inline const auto playerControlsProvider = di::Provider<std::shared_ptr<PlayerControls>>(
    "playerControlsProvider",
    [](di::Ref ref) -> std::shared_ptr<PlayerControls> { return std::make_shared<BoundPlayerControls>(ref); });

}  // namespace yosk::player
