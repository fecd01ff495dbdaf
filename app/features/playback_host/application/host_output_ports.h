#pragma once
// What the coordinator needs of the bindings file below it. Loop thread
// only; failures are the futures' errors.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/async/future.h"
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

}  // namespace yosk::playback_host
