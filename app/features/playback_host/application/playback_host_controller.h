#pragma once
// The host's roster: one entry per player of the committed manifest, each
// with its descriptor, its current runtime and its last failure. Starts a
// player's runtime once however many callers ask, retries one by shutting it
// down and building it again, shuts one down, takes over a later manifest
// without disturbing running players, and lists every runtime's shutdown
// port for the host's shutdown.
//
// Loop thread only. The controller never disposes runtimes by itself; the
// coordinator drops it when the host signs out. Build and start failures
// never escape startDevice or retryRuntime: they become the entry's failure.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/playback_host/domain/device_runtime_descriptor.h"
#include "features/playback_host/domain/host_manifest.h"
#include "features/playback_host/runtime/device_runtime.h"
#include "features/playback_host/runtime/device_runtime_builder.h"
#include "features/playback_host/runtime/host_services.h"

namespace yosk::playback_host {

class DeviceRuntimeRosterEntry;
using DeviceRuntimeRosterEntryPtr = std::shared_ptr<DeviceRuntimeRosterEntry>;

class DeviceRuntimeRosterEntry {
 public:
  explicit DeviceRuntimeRosterEntry(DeviceRuntimeDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

  const DeviceRuntimeDescriptor& descriptor() const { return descriptor_; }
  // The last runtime built for the player; null before the first build.
  const std::shared_ptr<DeviceRuntime>& runtime() const { return runtime_; }
  // Why the last build, start or retry failed.
  const std::optional<DeviceRuntimeFailed>& failure() const { return failure_; }
  // The runtime's state when there is one; else the failure; else Idle.
  DeviceRuntimeState state() const;
  bool starting() const { return startFuture_.has_value(); }
  bool retrying() const { return retryFuture_.has_value(); }

 private:
  friend class PlaybackHostController;

  DeviceRuntimeDescriptor descriptor_;
  std::shared_ptr<DeviceRuntime> runtime_;
  std::optional<DeviceRuntimeFailed> failure_;
  // The start or retry in flight, and the retry in flight; each is forgotten
  // when it completes unless a newer one took its place.
  std::optional<async::Future<DeviceRuntimeRosterEntryPtr>> startFuture_;
  std::optional<async::Future<DeviceRuntimeRosterEntryPtr>> retryFuture_;
  std::uint64_t startSequence_ = 0;
  std::uint64_t retrySequence_ = 0;
};

class PlaybackHostController {
 public:
  // Throws ArgumentError when the descriptors do not match the manifest's
  // roster (see applyCommittedManifest).
  PlaybackHostController(std::vector<DeviceRuntimeDescriptor> descriptors, HostServices hostServices,
                         HostManifest manifest, DeviceRuntimeBuilder runtimeBuilder);

  // In roster order (the manifest's descriptor references).
  std::vector<DeviceRuntimeRosterEntryPtr> roster() const;
  // Every operation taking a player id throws ArgumentError("deviceId",
  // "Not configured") for a player the roster lacks.
  DeviceRuntimeRosterEntryPtr entry(const std::string& deviceId) const;

  // The entry after the start. Concurrent callers share one start; a failed
  // player, and one whose runtime is starting or running, is returned as it
  // is (only a retry starts a failed player again). A player whose runtime
  // is stopping or stopped gets a new runtime.
  async::Future<DeviceRuntimeRosterEntryPtr> startDevice(const std::string& deviceId);
  // Waits for the start in flight, shuts the current runtime down and builds
  // a new one started for `reason`. A startDevice during the retry shares it.
  async::Future<DeviceRuntimeRosterEntryPtr> retryRuntime(const std::string& deviceId,
                                                          DeviceRuntimeStartReason reason);
  // Completes when the player's runtime, if any, has shut down; a start in
  // flight is waited for first, so the runtime it builds is shut down too.
  // The shutdown error reaches the caller. The entry keeps the stopped runtime.
  async::Future<void> shutdownDevice(const std::string& deviceId);

  // Takes over a later manifest generation of the same host and customer.
  // Every check runs before anything changes:
  //   StateError "Host manifest is not a later generation for this Host";
  //   ArgumentError when the descriptors do not match the new roster;
  //   StateError "A running Device descriptor cannot be replaced in place"
  //   for a player whose descriptor generation changes while its runtime is
  //   not stopped or its start is in flight.
  // Entries whose descriptor generation is unchanged keep their runtime,
  // failure and futures; the others start afresh.
  void applyCommittedManifest(std::vector<DeviceRuntimeDescriptor> descriptors, HostManifest manifest);

  // One port per entry that holds a runtime (a stopped one too), in roster order.
  std::vector<std::shared_ptr<DeviceRuntimeShutdownPort>> shutdownPorts() const;

  const HostManifest& manifest() const { return manifest_; }
  UsageMode usageMode() const { return usageMode_; }
  const std::optional<std::string>& selectedDeviceId() const { return selectedDeviceId_; }

 private:
  using Keyed = std::map<std::string, DeviceRuntimeDescriptor>;
  static Keyed checkRoster(std::vector<DeviceRuntimeDescriptor> descriptors, const HostManifest& manifest);
  void take(const HostManifest& manifest);
  static async::Future<DeviceRuntimeRosterEntryPtr> startOnce(DeviceRuntimeRosterEntryPtr entry,
                                                              DeviceRuntimeBuilder builder, HostServices services);
  async::Future<DeviceRuntimeRosterEntryPtr> remember(const DeviceRuntimeRosterEntryPtr& entry,
                                                      async::Future<DeviceRuntimeRosterEntryPtr> start);

  HostManifest manifest_;
  HostServices hostServices_;
  DeviceRuntimeBuilder runtimeBuilder_;
  std::vector<std::string> order_;
  std::map<std::string, DeviceRuntimeRosterEntryPtr> entries_;
  UsageMode usageMode_;
  std::optional<std::string> selectedDeviceId_;
};

}  // namespace yosk::playback_host
