#pragma once
// The routing bindings file behind the coordinator's port. Loop thread
// only; errors pass unchanged.
#include <memory>
#include <variant>

#include "features/playback_host/application/host_output_ports.h"
#include "features/playback_host/routing/output_routing_binding_repository.h"

namespace yosk::playback_host {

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
