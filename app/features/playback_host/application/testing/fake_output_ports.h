#pragma once
// The bindings file and the system's output list as the coordinator's tests
// drive them: the bindings live in memory, and the inventory reports each
// listed endpoint's presence to the routing store before it tells listeners.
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

class FakeEndpointInventory : public HostEndpointInventoryPort {
 public:
  explicit FakeEndpointInventory(std::shared_ptr<OutputRoutingStore> routing) : routing_(std::move(routing)) {}

  async::Future<void> start() override {
    if (!started_) {
      started_ = true;
      apply();
    }
    return async::Future<void>::value();
  }
  async::Future<void> refresh() override {
    apply();
    return async::Future<void>::value();
  }
  std::vector<HostListedEndpoint> listed() const override { return listed_; }
  async::Stream<std::monostate> changes() const override { return changes_.stream(); }

  // The next list; applied at once once the inventory has started.
  void list(std::vector<HostListedEndpoint> endpoints) {
    listed_ = std::move(endpoints);
    if (started_) apply();
  }

 private:
  void apply() {
    std::set<WindowsEndpointId> present;
    for (const auto& e : listed_) present.insert(e.endpointId);
    for (const auto& route : routing_->states()) {
      const auto& id = route.binding.endpointId;
      routing_->reportAvailability(
          {id, present.count(id) ? WindowsEndpointPresence::present : WindowsEndpointPresence::missing});
    }
    changes_.add(std::monostate{});
  }

  std::shared_ptr<OutputRoutingStore> routing_;
  std::vector<HostListedEndpoint> listed_;
  bool started_ = false;
  async::StreamController<std::monostate> changes_ = async::StreamController<std::monostate>::broadcast();
};

}  // namespace yosk::playback_host::testing
