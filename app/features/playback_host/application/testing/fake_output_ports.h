#pragma once
// The bindings file and the system's output list as the coordinator's tests
// drive them: the bindings live in memory, and the real inventory reads a
// scripted host channel.
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/utils/errors.h"
#include "features/playback_host/application/host_output_ports.h"
#include "features/playback_host/routing/output_routing_store.h"
#include "features/playback_host/routing/testing/fake_endpoint_channel.h"
#include "features/playback_host/routing/windows_endpoint_inventory.h"

namespace yosk::playback_host::testing {

class FakeRoutingBindings : public HostRoutingBindingPort {
 public:
  async::Future<RoutingBindingsLoadResult> load() override {
    if (recoveryRequired) return async::Future<RoutingBindingsLoadResult>::value(RoutingBindingsRecoveryRequired{});
    if (!stored) return async::Future<RoutingBindingsLoadResult>::value(RoutingBindingsAbsent{});
    return async::Future<RoutingBindingsLoadResult>::value(RoutingBindingsLoaded{*stored});
  }
  async::Future<void> save(OutputRoutingSnapshot snapshot) override {
    if (failSave) return async::Future<void>::error(StateError("bindings not written"));
    stored = snapshot;
    ++saves;
    return async::Future<void>::value();
  }
  async::Future<OutputRoutingSnapshot> recover() override {
    recoveryRequired = false;
    stored = recovered.value_or(OutputRoutingSnapshot(stored ? stored->generation() + 1 : 1, {}));
    return async::Future<OutputRoutingSnapshot>::value(*stored);
  }
  async::Future<void> removeAll() override {
    stored.reset();
    removed = true;
    return async::Future<void>::value();
  }

  std::optional<OutputRoutingSnapshot> stored;
  std::optional<OutputRoutingSnapshot> recovered;  // what a recovery writes
  bool recoveryRequired = false;
  bool failSave = false;
  bool removed = false;
  int saves = 0;
};

// The real inventory over a scripted host channel: `list` sets what the
// next refresh answers and, once the inventory follows the host's events,
// pushes it as one.
class FakeEndpointInventory {
 public:
  explicit FakeEndpointInventory(std::shared_ptr<OutputRoutingStore> routing)
      : routing_(std::move(routing)),
        channel(std::make_shared<FakeEndpointChannel>()),
        inventory(std::make_shared<WindowsEndpointInventory>(*routing_, channel)) {}

  void list(std::vector<WindowsRenderEndpoint> endpoints) {
    channel->list = endpoints;
    if (channel->subscriptions > 0) channel->push(std::move(endpoints));
  }

 private:
  std::shared_ptr<OutputRoutingStore> routing_;

 public:
  std::shared_ptr<FakeEndpointChannel> channel;
  std::shared_ptr<WindowsEndpointInventory> inventory;
};

}  // namespace yosk::playback_host::testing
