#pragma once
// The host's outputs as the coordinator reads them: the endpoint inventory
// and the routing bindings file behind the coordinator's ports. Loop thread
// only; errors pass unchanged.
#include <memory>
#include <variant>
#include <vector>

#include "features/playback_host/application/host_output_ports.h"
#include "features/playback_host/routing/output_routing_binding_repository.h"
#include "features/playback_host/routing/windows_endpoint_inventory.h"

namespace yosk::playback_host {

// The system's outputs as the coordinator reads them.
class EndpointInventoryPort final : public HostEndpointInventoryPort {
 public:
  explicit EndpointInventoryPort(std::shared_ptr<WindowsEndpointInventory> inventory)
      : inventory_(std::move(inventory)) {}
  async::Future<void> start() override { return inventory_->start(); }
  async::Future<void> refresh() override {
    return inventory_->refresh().then([](const std::vector<WindowsEndpointOption>&) {});
  }
  std::vector<HostListedEndpoint> listed() const override {
    std::vector<HostListedEndpoint> out;
    for (const auto& option : inventory_->options()) out.push_back({option.endpointId, option.label, option.isDefault});
    return out;
  }
  async::Stream<std::monostate> changes() const override { return inventory_->changes(); }

 private:
  std::shared_ptr<WindowsEndpointInventory> inventory_;
};

// The bindings file as the coordinator reads and writes it.
class RoutingBindingsPort final : public HostRoutingBindingPort {
 public:
  explicit RoutingBindingsPort(std::shared_ptr<OutputRoutingBindingRepository> repository)
      : repository_(std::move(repository)) {}
  async::Future<RoutingBindingsLoadResult> load() override {
    return repository_->load().then([](const OutputRoutingBindingLoad& load) -> RoutingBindingsLoadResult {
      if (const auto* loaded = std::get_if<OutputRoutingBindingsLoaded>(&load))
        return RoutingBindingsLoaded{loaded->snapshot};
      if (std::holds_alternative<OutputRoutingBindingsAbsent>(load)) return RoutingBindingsAbsent{};
      return RoutingBindingsRecoveryRequired{};
    });
  }
  async::Future<void> save(OutputRoutingSnapshot snapshot) override { return repository_->save(std::move(snapshot)); }
  async::Future<OutputRoutingSnapshot> recover() override { return repository_->recover(); }
  async::Future<void> removeAll() override { return repository_->removeAll(); }

 private:
  std::shared_ptr<OutputRoutingBindingRepository> repository_;
};

}  // namespace yosk::playback_host
