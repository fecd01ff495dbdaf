/*
 * Sends the keep-awake switch to the host and ends the future chain in a handler that only warns,
 * so a missing host or a refused call still completes the future normally.
 */
#include "core/platform/pairing_keepalive.h"

#include "core/logging/app_logger.h"
#include "core/platform/platform_channels.h"

namespace yosk::platform {

namespace {
void warnToLog(const std::string& message, std::exception_ptr error) {
  logging::Log::warn("pairing.keepalive", message, logging::LoggedError(error));
}
}  // namespace

PairingKeepalive::PairingKeepalive(std::string requester, WarningSink warn)
    : requester_(std::move(requester)), warn_(warn ? std::move(warn) : WarningSink(warnToLog)) {}

async::Future<void> PairingKeepalive::setActive(bool active) {
  channels::EncodableMap arguments{{"active", active}};
  // An empty requester is left out of the arguments rather than sent as an empty string.
  if (!requester_.empty()) arguments.emplace_back("requester", requester_);
  // Copied so that the error callback does not need this object to be alive.
  auto warn = warn_;
  return invokeMethod(kKeepaliveChannel, "setActive", std::move(arguments))
      .then([](const channels::EncodableValue&) {})
      .catchError([warn, active](std::exception_ptr error) {
        warn(std::string("keepalive setActive(") + (active ? "true" : "false") + ") failed (continuing without it)",
             error);
      });
}

}  // namespace yosk::platform
