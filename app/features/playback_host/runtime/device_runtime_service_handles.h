#pragma once
// What a player runtime needs from its own container, under narrow roles, so
// that its shutdown order can be driven without knowing the features behind
// each role. DeviceRuntimeProviderHandles plays every role for a real player;
// tests give their own. All calls on the loop thread; futures complete there.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"

namespace yosk::playback_host {

// Audio admission and the playback slot at the service.
class DeviceRuntimeAdmissionOwner {
 public:
  virtual ~DeviceRuntimeAdmissionOwner() = default;
  // Immediate; closes admission once (a second call does nothing).
  virtual void closeAdmissions() = 0;
  virtual async::Future<void> releaseSlots() = 0;
};

class DeviceRuntimePlaybackOwner {
 public:
  virtual ~DeviceRuntimePlaybackOwner() = default;
  // Immediate; does not wait for the engine.
  virtual void requestStopAndMute() = 0;
  // Fails with StateError when the drain is not verified.
  virtual async::Future<void> drainSources() = 0;
};

class DeviceRuntimeReportingOwner {
 public:
  virtual ~DeviceRuntimeReportingOwner() = default;
  virtual async::Future<void> persistRetryIntent() = 0;
  // Bounded by the owner; running out of time is not a failure.
  virtual async::Future<void> drain() = 0;
};

class DeviceRuntimeProtectionOwner {
 public:
  virtual ~DeviceRuntimeProtectionOwner() = default;
  virtual async::Future<void> releaseAll() = 0;
};

class DeviceRuntimeStreamOwner {
 public:
  virtual ~DeviceRuntimeStreamOwner() = default;
  // The player's device streams (remote control and gateway).
  virtual async::Future<void> closeStreams() = 0;
};

// One of the player's two transports, as the runtime checks and closes it.
class DeviceRuntimeTransportPort {
 public:
  virtual ~DeviceRuntimeTransportPort() = default;
  virtual std::int64_t credentialGeneration() const = 0;
  // Idempotent; later calls on the transport fail as closed.
  virtual async::Future<void> close() = 0;
};

class DeviceRuntimeLogger {
 public:
  virtual ~DeviceRuntimeLogger() = default;
  // One error record "Device runtime failed" under "playback_host.runtime".
  // May throw when the player's logger cannot be reached.
  virtual void runtimeFailed(std::exception_ptr error, std::optional<std::string> stackTrace) = 0;
};

// Something a start waits for before the runtime counts as ready.
class DeviceRuntimeEagerService {
 public:
  virtual ~DeviceRuntimeEagerService() = default;
  virtual async::Future<void> ready() = 0;
};

struct DeviceRuntimeServiceHandles {
  std::shared_ptr<DeviceRuntimeAdmissionOwner> admission;
  std::shared_ptr<DeviceRuntimePlaybackOwner> playback;
  std::shared_ptr<DeviceRuntimeReportingOwner> reporting;
  std::shared_ptr<DeviceRuntimeProtectionOwner> protection;
  std::shared_ptr<DeviceRuntimeStreamOwner> streams;
  std::shared_ptr<DeviceRuntimeTransportPort> rpcTransport;
  std::shared_ptr<DeviceRuntimeTransportPort> gatewayTransport;
  std::shared_ptr<DeviceRuntimeLogger> logger;
  std::vector<std::shared_ptr<DeviceRuntimeEagerService>> eagerServices;
};

}  // namespace yosk::playback_host
