/*
 * Sends each message of a player to a logger scoped to that player, or to the process log when no
 * such logger can be made, and renders the listed outputs as one line of text.
 */
#include "features/playback_host/application/outputs/host_device_output_log.h"

namespace yosk::playback_host {

HostDeviceOutputLog::HostDeviceOutputLog(std::function<std::optional<std::string>()> hostId)
    : hostId_(std::move(hostId)) {}

// Host id and logger are looked up on each call, so a change of either applies from the next
// message on. An empty callback counts as no host id.
std::optional<logging::ScopedAppLogger> HostDeviceOutputLog::scoped(const PlaybackHostDeviceId& player) const {
  const auto host = hostId_ ? hostId_() : std::nullopt;
  auto logger = logging::AppLogger::installed();
  if (!host || !logger) return std::nullopt;
  return logger->scoped(logging::LogProvenance::device(*host, player.value()));
}

void HostDeviceOutputLog::info(const PlaybackHostDeviceId& player, const std::string& message) const {
  // Returning here keeps the message from being logged a second time below.
  if (auto logger = scoped(player)) return logger->info(kHostOutputLogTag, message);
  logging::Log::info(kHostOutputLogTag, message);
}

void HostDeviceOutputLog::warn(const PlaybackHostDeviceId& player, const std::string& message,
                               logging::OptionalError error, logging::OptionalStackTrace stackTrace) const {
  if (auto logger = scoped(player)) return logger->warn(kHostOutputLogTag, message, error, stackTrace);
  logging::Log::warn(kHostOutputLogTag, message, error, stackTrace);
}

std::string describePresentOutputs(const WindowsEndpointInventory& inventory) {
  std::string out;
  for (const auto& option : inventory.options()) {
    if (!out.empty()) out += "; ";
    out += option.label + " [" + option.endpointId.value() + "]" + (option.isDefault ? " (default)" : "");
  }
  return out.empty() ? "none" : out;
}

}  // namespace yosk::playback_host
