#pragma once
// What a player runtime's shutdown asks of features that do not run inside a
// player container in this build: the player's reporting service and its
// device streams (remote control and the gateway). Each is a provider whose
// default is none, which means there is nothing of that kind to persist,
// drain or close; the feature overrides it in the player container once it
// runs there. Loop thread only.
#include <memory>

#include "core/async/future.h"
#include "core/di/di.h"

namespace yosk::playback_host {

class DeviceRuntimeReportingPort {
 public:
  virtual ~DeviceRuntimeReportingPort() = default;
  // Cancels the pending flush and persists what the queues must retry.
  virtual async::Future<void> persistRetryIntent() = 0;
  // Flushes every queue, then persists the retry intent.
  virtual async::Future<void> drainForShutdown() = 0;
};

inline const auto deviceRuntimeReportingPortProvider = di::Provider<std::shared_ptr<DeviceRuntimeReportingPort>>(
    "deviceRuntimeReportingPortProvider", [](di::Ref) { return std::shared_ptr<DeviceRuntimeReportingPort>(); });

class DeviceRuntimeStreamsPort {
 public:
  virtual ~DeviceRuntimeStreamsPort() = default;
  // Closes the player's remote-control streams, then its gateway client.
  virtual async::Future<void> closeDeviceStreams() = 0;
};

inline const auto deviceRuntimeStreamsPortProvider = di::Provider<std::shared_ptr<DeviceRuntimeStreamsPort>>(
    "deviceRuntimeStreamsPortProvider", [](di::Ref) { return std::shared_ptr<DeviceRuntimeStreamsPort>(); });

}  // namespace yosk::playback_host
