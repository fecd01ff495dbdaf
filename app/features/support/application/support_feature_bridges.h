#pragma once
// Support's view of the player's schedule and health diagnostics, and health's
// view of the support session, over those features' own providers in a
// player runtime.
#include <vector>

#include "core/di/di.h"

namespace yosk::support {

std::vector<di::Override> supportFeatureBridgeOverrides();

}  // namespace yosk::support
