#pragma once
// The coordinator's operations on chosen outputs: loading them at start-up,
// saving the customer's pick, remembering the output a player is moved off,
// forgetting on removal, adopting the output a single-mode player plays on,
// and the label and identity caches that make a chosen output recognisable
// after the output list changed. The coordinator holds one and calls it
// from its output queue (and on inventory events); none of these fails to
// its caller: each logs its own errors.
//
// Loop thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/async/future.h"
#include "features/playback_host/application/outputs/host_device_output_log.h"
#include "features/playback_host/application/outputs/host_output_preferences.h"
#include "features/playback_host/application/outputs/single_mode_return_schedule.h"
#include "features/playback_host/routing/output_routing_store.h"
#include "features/playback_host/routing/windows_endpoint_inventory.h"

namespace yosk::playback_host {

// A console row's output fact, in this order of severity.
enum class HostDeviceOutput { unbound, missing, returned, present };

class HostChosenOutputs {
 public:
  struct Host {
    // Whether the host has a controller (a manifest) at all.
    std::function<bool()> hasController;
    // The player ids of the current roster.
    std::function<std::set<std::string>()> rosterPlayerIds;
    // The selected player while the host is in single usage mode.
    std::function<std::optional<PlaybackHostDeviceId>()> singleModeSelectedPlayer;
  };

  HostChosenOutputs(Host host, std::shared_ptr<HostOutputPreferences> preferences,
                    WindowsEndpointInventory& inventory, OutputRoutingStore& store,
                    SingleModeReturnSchedule& returns, std::shared_ptr<HostDeviceOutputLog> log);

  async::Future<void> loadOutputPreferences();
  async::Future<void> saveChosenOutput(PlaybackHostDeviceId player, WindowsOutputIdentity identity);
  async::Future<void> rememberChosenOutput(PlaybackHostDeviceId player, WindowsOutputIdentity identity);
  async::Future<void> forgetChosenOutput(PlaybackHostDeviceId player);
  // After the customer picked an output: the chosen output in single mode,
  // forgotten otherwise.
  async::Future<void> chooseBoundOutput(const PlaybackHostDeviceId& player);
  async::Future<void> adoptBoundOutput();
  void cacheEndpointLabels();

  HostDeviceOutput outputFact(const std::optional<OutputRouteState>& route) const;
  std::optional<std::string> outputLabel(const std::optional<OutputRouteState>& route) const;
  std::optional<WindowsOutputIdentity> knownIdentity(const WindowsEndpointId& endpointId) const;

 private:
  std::optional<WindowsOutputIdentity> presentIdentity(const WindowsEndpointId& endpointId) const;

  Host host_;
  std::shared_ptr<HostOutputPreferences> preferences_;
  WindowsEndpointInventory& inventory_;
  OutputRoutingStore& store_;
  SingleModeReturnSchedule& returns_;
  std::shared_ptr<HostDeviceOutputLog> log_;
  std::map<std::string, std::string> endpointLabels_;
  std::map<WindowsEndpointId, WindowsOutputIdentity> knownOutputIdentities_;
};

}  // namespace yosk::playback_host
