#pragma once
// The identity the settings screen shows: the player's pairing record
// through the repository. Loading and errors stay as they are; no record
// (not paired) is none.
#include <optional>

#include "core/di/di.h"
#include "features/settings/domain/device_settings.h"

namespace yosk::settings {

extern const di::Provider<di::AsyncValue<std::optional<DeviceSettings>>> deviceSettingsProvider;

}  // namespace yosk::settings
