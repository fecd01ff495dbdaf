#pragma once
// The listen test: a short chime on exactly one free output of the picker,
// so that the person setting up the host hears which output it is. The
// endpoint is reserved for 2 seconds like any route, and the chime plays
// through a one-time activation of its own, never a default output.
//
// Loop thread only. Every failure reaches the caller as the first error that
// occurred, after the diagnostic player was disposed and the reservation
// released.
#include <chrono>
#include <functional>
#include <memory>

#include "core/async/future.h"
#include "features/playback_host/routing/output_routing_store.h"
#include "features/playback_host/routing/quenza_windows_diagnostic_player.h"
#include "features/playback_host/routing/windows_endpoint_inventory.h"

namespace yosk::playback_host {

class OutputRoutingListenTestService {
 public:
  static constexpr std::chrono::seconds kPlayTime{2};
  using PlayerFactory = std::function<std::shared_ptr<QuenzaWindowsDiagnosticPlayer>()>;
  using Wait = std::function<async::Future<void>(std::chrono::milliseconds)>;

  // Defaults: a new QuenzaWindowsDiagnosticPlayer per test, a timer delay.
  OutputRoutingListenTestService(OutputRoutingStore& store, WindowsEndpointInventory& inventory,
                                 PlayerFactory playerFactory = {}, Wait wait = {});

  // StateError "diagnostic endpoint is unavailable" for an option that is no
  // longer listed; the store's "Windows endpoint is already reserved" for an
  // output that is bound, staged or under another test.
  async::Future<void> listen(WindowsEndpointOption option);

 private:
  OutputRoutingStore& store_;
  WindowsEndpointInventory& inventory_;
  PlayerFactory playerFactory_;
  Wait wait_;
};

}  // namespace yosk::playback_host
