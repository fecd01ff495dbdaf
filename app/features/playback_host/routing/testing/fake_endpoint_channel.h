/*
 * Stands in for the real channel client by overriding both of its virtual calls, so an inventory
 * under test gets its lists without a messenger or codec. A listing completes with `failure` if
 * that is set and with `list` otherwise. The counters show how often the inventory listed and
 * subscribed.
 */
#pragma once
// A host endpoint channel the test scripts: the list the next call answers
// with (or its failure), and events pushed by hand.
#include <exception>
#include <string>

#include "features/playback_host/routing/windows_endpoint_inventory.h"

namespace yosk::playback_host::testing {

// The sink name gets the "pulse/" prefix: endpoint("a", "A") has the id "pulse/a".
inline WindowsRenderEndpoint endpoint(const std::string& sink, const std::string& label, bool isDefault = false,
                                      std::optional<std::string> hardwareParent = std::nullopt) {
  return {WindowsEndpointId::parse("pulse/" + sink), label, isDefault, std::move(hardwareParent)};
}

class FakeEndpointChannel : public WindowsMethodChannelEndpointInventory {
 public:
  async::Future<std::vector<WindowsRenderEndpoint>> listRenderEndpoints() override {
    ++calls;
    if (failure) return async::Future<std::vector<WindowsRenderEndpoint>>::error(failure);
    return async::Future<std::vector<WindowsRenderEndpoint>>::value(list);
  }
  async::Stream<std::vector<WindowsRenderEndpoint>> changes() override {
    ++subscriptions;
    return events.stream();
  }
  void push(std::vector<WindowsRenderEndpoint> endpoints) { events.add(std::move(endpoints)); }

  std::vector<WindowsRenderEndpoint> list;
  std::exception_ptr failure;
  int calls = 0;
  int subscriptions = 0;
  // Delivers synchronously: the listeners have run by the time push() returns.
  async::StreamController<std::vector<WindowsRenderEndpoint>> events =
      async::StreamController<std::vector<WindowsRenderEndpoint>>::broadcast(true);
};

}  // namespace yosk::playback_host::testing
