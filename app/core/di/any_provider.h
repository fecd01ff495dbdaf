#pragma once
// A provider of any kind, for lists of providers that are started together
// (a player runtime's eager providers).
//
//   const std::vector<AnyProvider> eager = {deviceControlProvider, audioEngineProvider};
//   for (const auto& p : eager) subscriptions.push_back(p.listen(container));
#include <concepts>
#include <functional>
#include <string>
#include <utility>

#include "core/di/provider_container.h"

namespace yosk::di {

class AnyProvider {
 public:
  template <class P>
    requires std::derived_from<P, ProviderBase>
  AnyProvider(P provider)  // NOLINT: implicit, so that lists read naturally
      : name_(provider.name()),
        listen_([p = std::move(provider)](ProviderContainer& container) {
          return container.listen(p, [](const auto&, const auto&) {}, {.fireImmediately = true});
        }) {}

  const std::string& name() const { return name_; }

  // Creates the provider at once and keeps it alive while the subscription
  // is open. A failed build stays in the provider and has already gone to the
  // container's uncaught-error handler; this call does not throw for it.
  [[nodiscard]] ProviderSubscription listen(ProviderContainer& container) const { return listen_(container); }

 private:
  std::string name_;
  std::function<ProviderSubscription(ProviderContainer&)> listen_;
};

}  // namespace yosk::di
