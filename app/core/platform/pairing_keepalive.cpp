#include "core/platform/pairing_keepalive.h"

#include <cstdio>

#include "core/platform/platform_channels.h"

namespace yosk::platform {

namespace {
void warnToStandardError(const std::string& message, std::exception_ptr) {
  std::fprintf(stderr, "pairing.keepalive: %s\n", message.c_str());
}
}  // namespace

PairingKeepalive::PairingKeepalive(std::string requester, WarningSink warn)
    : requester_(std::move(requester)), warn_(warn ? std::move(warn) : WarningSink(warnToStandardError)) {}

async::Future<void> PairingKeepalive::setActive(bool active) {
  channels::EncodableMap arguments{{"active", active}};
  if (!requester_.empty()) arguments.emplace_back("requester", requester_);
  auto warn = warn_;
  return invokeMethod(kKeepaliveChannel, "setActive", std::move(arguments))
      .then([](const channels::EncodableValue&) {})
      .catchError([warn, active](std::exception_ptr error) {
        warn(std::string("keepalive setActive(") + (active ? "true" : "false") + ") failed (continuing without it)",
             error);
      });
}

}  // namespace yosk::platform
