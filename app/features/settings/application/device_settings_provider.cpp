/*
 * Turns the player's pairing record into the identity on the settings screen through the
 * repository, which is asked only when a record exists; it watches both, so a change of either
 * gives a new value.
 */
#include "features/settings/application/device_settings_provider.h"

#include "core/network/identity/device_identity.h"
#include "features/settings/data/settings_repository.h"

namespace yosk::settings {

const di::Provider<di::AsyncValue<std::optional<DeviceSettings>>> deviceSettingsProvider(
    "deviceSettingsProvider",
    [](di::Ref ref) {
      const auto repository = ref.watch(settingsRepositoryProvider);
      return ref.watch(network::pairedDeviceControllerProvider)
          .map([repository](const std::optional<network::PairedDeviceInfo>& record) -> std::optional<DeviceSettings> {
            if (!record) return std::nullopt;
            return repository->fromIdentity(*record);
          });
    },
    di::Disposal::autoDispose);

}  // namespace yosk::settings
