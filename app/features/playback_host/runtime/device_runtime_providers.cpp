/*
 * Ties a player's log output to its host and device: one provenance value feeds telemetry directly
 * and scopes the app logger that the second override watches for the player.
 */
#include "features/playback_host/runtime/device_runtime_providers.h"

namespace yosk::playback_host {

std::vector<di::Override> deviceRuntimeLoggingOverrides(const DeviceRuntimeIdentity& identity) {
  const auto provenance = logging::LogProvenance::device(identity.hostId(), identity.deviceId());
  return {
      logging::telemetryDeviceProvenanceProvider.overrideWithValue(provenance),
      logging::deviceRuntimeLoggerProvider.overrideWith([provenance](di::Ref ref) {
        return ref.watch(logging::appLoggerProvider)->scoped(provenance);
      }),
  };
}

}  // namespace yosk::playback_host
