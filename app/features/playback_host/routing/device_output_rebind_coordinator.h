#pragma once
// Moves a running player to another output without ever letting its sound
// reach a wrong or shared endpoint and without losing the player when the
// move fails: the new endpoint is staged as a candidate, the old engine is
// drained and disposed, a paused engine is built and qualified on the
// candidate route, the bindings are persisted, the candidate committed, and
// only then the new engine installed. A failure undoes what can be undone:
// before the old engine was touched the player keeps playing; after that a
// paused engine is rebuilt on the old route; when even that fails, or the
// change was already committed, the player's engine owner is faulted.
//
// Loop thread only. A rebind's result never fails. One rebind per player at
// a time on one coordinator; interleaved routing changes are detected by the
// store, not prevented. Create it with std::make_shared: a running rebind
// keeps its coordinator.
#include <map>
#include <memory>
#include <string>

#include "core/async/future.h"
#include "features/playback_host/routing/output_routing_binding_repository.h"
#include "features/playback_host/routing/output_routing_store.h"
#include "features/playback_host/routing/windows_route_adapter.h"

namespace yosk::playback_host {

enum class DeviceOutputRebindStatus { promoted, recovered, faulted, rejected };

struct DeviceOutputRebindResult {
  DeviceOutputRebindStatus status;
  static DeviceOutputRebindResult promoted() { return {DeviceOutputRebindStatus::promoted}; }
  static DeviceOutputRebindResult recovered() { return {DeviceOutputRebindStatus::recovered}; }
  static DeviceOutputRebindResult rejected() { return {DeviceOutputRebindStatus::rejected}; }
  static DeviceOutputRebindResult faulted() { return {DeviceOutputRebindStatus::faulted}; }
  bool operator==(const DeviceOutputRebindResult&) const = default;
};

// Where a rebind failed; it decides the reaction and is never reported.
enum class DeviceOutputRebindFailureStage {
  reserve, verify, closeOld, buildCandidate, qualifyCandidate, persist, commit, promote
};

// One engine built for the rebind, paused.
class DeviceOutputRebindEngine {
 public:
  virtual ~DeviceOutputRebindEngine() = default;
  // Both decks acknowledged on the engine's route.
  virtual async::Future<void> qualifyRoutedOutput() = 0;
  virtual async::Future<void> dispose() = 0;
};

// The player's replaceable engine.
class DeviceOutputRebindEngineOwner {
 public:
  virtual ~DeviceOutputRebindEngineOwner() = default;
  virtual async::Future<void> disposeCurrentAfterAdmissionClosed() = 0;
  // The engine owns the adapter from then on.
  virtual async::Future<std::shared_ptr<DeviceOutputRebindEngine>> buildPausedEngine(
      std::shared_ptr<WindowsRouteAdapter> adapter) = 0;
  virtual void promotePausedEngine(std::shared_ptr<DeviceOutputRebindEngine> engine) = 0;
  virtual void faultOutputRebind(DeviceOutputRebindFault fault) = 0;
};

// The player's playback admission.
class DeviceOutputRebindAdmission {
 public:
  virtual ~DeviceOutputRebindAdmission() = default;
  virtual async::Future<void> closeAndDrainForOutputRebind() = 0;
  virtual void reopenAfterOutputRebind() = 0;
};

class DeviceOutputRebindCoordinator : public std::enable_shared_from_this<DeviceOutputRebindCoordinator> {
 public:
  DeviceOutputRebindCoordinator(std::shared_ptr<DeviceOutputRebindAdmission> admission, std::string audioSessionName,
                                std::shared_ptr<DeviceOutputRebindEngineOwner> engineOwner,
                                std::shared_ptr<OutputRoutingBindingPersistence> persistence,
                                OutputRoutingStore& store);

  // Returns at once; the result completes when the work has ended. A second
  // rebind of a player whose rebind runs is rejected at once.
  async::Future<DeviceOutputRebindResult> rebind(EndpointAvailability availability,
                                                 EndpointVerification verification, PlaybackHostDeviceId player,
                                                 RoutingGeneration expectedGeneration);

 private:
  async::Future<DeviceOutputRebindResult> run(EndpointAvailability availability, EndpointVerification verification,
                                              PlaybackHostDeviceId player, RoutingGeneration expectedGeneration);
  async::Future<DeviceOutputRebindResult> rebuildOldPaused(PlaybackHostDeviceId player);
  void fault(const PlaybackHostDeviceId& player);

  std::shared_ptr<DeviceOutputRebindAdmission> admission_;
  std::string audioSessionName_;
  std::shared_ptr<DeviceOutputRebindEngineOwner> engineOwner_;
  std::shared_ptr<OutputRoutingBindingPersistence> persistence_;
  OutputRoutingStore& store_;
  std::map<PlaybackHostDeviceId, std::shared_ptr<int>> inFlight_;
};

}  // namespace yosk::playback_host
