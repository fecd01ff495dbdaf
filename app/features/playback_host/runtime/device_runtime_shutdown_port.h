#pragma once
// One player runtime's shutdown, step by step, for the host's shutdown that
// drives every player in parallel. The two immediate calls come first; each
// future fails with the step's own error.
#include <string>

#include "core/async/future.h"

namespace yosk::playback_host {

class DeviceRuntimeShutdownPort {
 public:
  virtual ~DeviceRuntimeShutdownPort() = default;
  virtual std::string deviceId() const = 0;
  virtual void closeAdmissions() = 0;
  virtual void requestStopAndMute() = 0;
  virtual async::Future<void> persistReportRetryIntent() = 0;
  virtual async::Future<void> drainReporting() = 0;
  virtual async::Future<void> releaseSlots() = 0;
  virtual async::Future<void> drainSources() = 0;
  virtual async::Future<void> releaseProtection() = 0;
  virtual async::Future<void> closeStreams() = 0;
  // Never fails.
  virtual async::Future<void> dispose() = 0;
};

}  // namespace yosk::playback_host
