/*
 * Looks up the installed logger at each call; the device provenance also becomes the fallback
 * logger's own when none is installed.
 */
#include "core/logging/logging_providers.h"

namespace yosk::logging {

ScopedAppLogger deviceRuntimeLogger(const std::string& hostId, const std::string& deviceId) {
  const LogProvenance provenance = LogProvenance::device(hostId, deviceId);
  auto logger = AppLogger::installed();
  if (!logger) logger = std::make_shared<AppLogger>(provenance);
  return logger->scoped(provenance);
}

}  // namespace yosk::logging
