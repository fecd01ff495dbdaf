#pragma once
// Every output event of a player, under the tag "playback_host.output": in
// that player's own log while the host has an id and a logger is installed,
// otherwise in the process log.
#include <functional>
#include <optional>
#include <string>

#include "core/logging/app_logger.h"
#include "features/playback_host/routing/windows_endpoint_inventory.h"

namespace yosk::playback_host {

inline constexpr const char* kHostOutputLogTag = "playback_host.output";

class HostDeviceOutputLog {
 public:
  // The host id of the controller's manifest; none while there is no controller.
  explicit HostDeviceOutputLog(std::function<std::optional<std::string>()> hostId);

  void info(const PlaybackHostDeviceId& player, const std::string& message) const;
  void warn(const PlaybackHostDeviceId& player, const std::string& message, logging::OptionalError error = {},
            logging::OptionalStackTrace stackTrace = {}) const;

 private:
  std::optional<logging::ScopedAppLogger> scoped(const PlaybackHostDeviceId& player) const;
  std::function<std::optional<std::string>()> hostId_;
};

// "<label> [<endpoint id>]" per option, " (default)" after the default's,
// joined with "; "; "none" for an empty list.
std::string describePresentOutputs(const WindowsEndpointInventory& inventory);

}  // namespace yosk::playback_host
