#pragma once
// Moves a route that no engine plays on (no activation request) to another
// endpoint: reserve, verify, persist, commit; any failure after the
// reservation rolls the candidate back. The coordinator calls it from its
// output queue only, so two retargets never overlap. Loop thread only.
#include <memory>

#include "core/async/future.h"
#include "features/playback_host/routing/output_routing_binding_repository.h"
#include "features/playback_host/routing/output_routing_store.h"

namespace yosk::playback_host {

class InactiveRouteRetarget {
 public:
  InactiveRouteRetarget(OutputRoutingStore& store, std::shared_ptr<OutputRoutingBindingPersistence> persistence);

  // StateError "only an inactive route can be retargeted", the store's
  // reservation errors, or the persistence error.
  async::Future<WindowsActivationRequest> retarget(PlaybackHostDeviceId player, WindowsEndpointId endpoint);

 private:
  OutputRoutingStore& store_;
  std::shared_ptr<OutputRoutingBindingPersistence> persistence_;
};

}  // namespace yosk::playback_host
