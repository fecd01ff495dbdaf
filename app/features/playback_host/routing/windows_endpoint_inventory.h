#pragma once
// The app's view of the outputs that exist right now, read from the host's
// endpoint channel ("co.yosk.music/windows_render_endpoints", PulseAudio sinks
// here: id "pulse/<sink>", label = the sink's description, hardware parent =
// its card). Every list is validated strictly; one bad entry rejects the
// whole list and nothing of it is applied.
//
// Loop thread only. After every accepted list the routing store learns which
// bound and candidate endpoints are present, inside the application, before
// the (asynchronous) change event goes out.
#include <memory>
#include <optional>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/platform/channels/encodable_value.h"
#include "features/playback_host/routing/output_routing_store.h"
#include "features/playback_host/routing/windows_output_identity.h"

namespace yosk::playback_host {

inline constexpr const char* kWindowsRenderEndpointsChannel = "co.yosk.music/windows_render_endpoints";
inline constexpr const char* kWindowsRenderEndpointsEventsChannel = "co.yosk.music/windows_render_endpoints/events";

// The strict decoder of one list (a method reply or an event); FormatError
// with the failing rule's text.
std::vector<WindowsRenderEndpoint> decodeWindowsRenderEndpoints(const channels::EncodableValue& value);

// The channel client. Failures: the host's PlatformError
// ("endpoint_inventory_failed"), MissingHandlerError, or the decoder's
// FormatError. Virtual so that tests can stand in for the host.
class WindowsMethodChannelEndpointInventory {
 public:
  virtual ~WindowsMethodChannelEndpointInventory() = default;
  virtual async::Future<std::vector<WindowsRenderEndpoint>> listRenderEndpoints();
  // Every event decoded; a bad list or a channel error is an error event.
  virtual async::Stream<std::vector<WindowsRenderEndpoint>> changes();
};

class WindowsEndpointInventory {
 public:
  WindowsEndpointInventory(OutputRoutingStore& store, std::shared_ptr<WindowsMethodChannelEndpointInventory> channel);

  // The first call refreshes once and then follows the host's events; later
  // calls return at once. A failed first refresh leaves it unsubscribed.
  async::Future<void> start();
  async::Future<std::vector<WindowsEndpointOption>> refresh();
  // One event per applied list, delivered asynchronously.
  async::Stream<std::monostate> changes() const { return changes_.stream(); }
  // The event channel's errors; the subscription stays open after them.
  async::Stream<std::monostate> errors() const { return errors_.stream(); }

  const std::vector<WindowsRenderEndpoint>& endpoints() const { return endpoints_; }
  // Labels sorted, one option per endpoint; a label shared by n endpoints is
  // numbered " (1)" .. " (n)" in id order.
  std::vector<WindowsEndpointOption> options() const;
  std::vector<WindowsOutputIdentity> identities() const;
  // StateError "Windows endpoint selection is no longer present".
  WindowsOutputIdentity identityFor(const WindowsEndpointOption& option) const;
  std::optional<WindowsEndpointOption> optionFor(const WindowsEndpointId& endpointId) const;
  bool isCurrentSelection(const WindowsEndpointOption& option) const;
  // StateError "Windows endpoint selection is no longer present".
  WindowsEndpointId endpointIdFor(const WindowsEndpointOption& option) const;

 private:
  void apply(std::vector<WindowsRenderEndpoint> endpoints);
  const WindowsRenderEndpoint* find(const WindowsEndpointId& id) const;

  OutputRoutingStore& store_;
  std::shared_ptr<WindowsMethodChannelEndpointInventory> channel_;
  std::vector<WindowsRenderEndpoint> endpoints_;
  std::optional<async::Future<void>> started_;
  async::Subscription subscription_;
  async::StreamController<std::monostate> changes_ = async::StreamController<std::monostate>::broadcast();
  async::StreamController<std::monostate> errors_ = async::StreamController<std::monostate>::broadcast();
};

}  // namespace yosk::playback_host
