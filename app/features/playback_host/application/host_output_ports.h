#pragma once
// What the coordinator needs of the host's outputs below it: the routing
// bindings file and the list of outputs the system offers. Loop thread only;
// failures are the futures' errors.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "features/playback_host/routing/output_routing_types.h"

namespace yosk::playback_host {

struct RoutingBindingsLoaded {
  OutputRoutingSnapshot snapshot;
};
struct RoutingBindingsAbsent {};
struct RoutingBindingsRecoveryRequired {};
using RoutingBindingsLoadResult =
    std::variant<RoutingBindingsLoaded, RoutingBindingsAbsent, RoutingBindingsRecoveryRequired>;

// The generation-numbered bindings file of the routes.
class HostRoutingBindingPort {
 public:
  virtual ~HostRoutingBindingPort() = default;
  virtual async::Future<RoutingBindingsLoadResult> load() = 0;
  // Saves the snapshot as the next bindings generation; fails on a write failure.
  virtual async::Future<void> save(OutputRoutingSnapshot snapshot) = 0;
  // Only when recovery is required: writes the last readable bindings (or
  // none) as the next generation and gives that snapshot.
  virtual async::Future<OutputRoutingSnapshot> recover() = 0;
  virtual async::Future<void> removeAll() = 0;
};

// One output the system lists.
struct HostListedEndpoint {
  WindowsEndpointId endpointId;
  std::optional<std::string> label;
  bool isDefault = false;
};

// The outputs the system offers; applying a list reports every bound
// endpoint's presence to the routing store before `changes` fires.
class HostEndpointInventoryPort {
 public:
  virtual ~HostEndpointInventoryPort() = default;
  // Lists once and follows the pushed lists; a second call does nothing.
  virtual async::Future<void> start() = 0;
  // Lists again and applies the list.
  virtual async::Future<void> refresh() = 0;
  virtual std::vector<HostListedEndpoint> listed() const = 0;
  // One event per applied list.
  virtual async::Stream<std::monostate> changes() const = 0;
};

// How an output appears in the log: its label and id.
std::string describeListedEndpoint(const HostListedEndpoint& endpoint);

}  // namespace yosk::playback_host
