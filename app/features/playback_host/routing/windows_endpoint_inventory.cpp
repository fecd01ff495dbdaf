/*
 * Turns the host's endpoint lists into checked values and holds the latest accepted one. Lists
 * arrive as the reply to refresh() and, after start(), as events; both pass the same decoder and
 * then apply(), which replaces the list, updates the store and sends the change event. The queries
 * work from that list at the time of the call, so an option taken earlier can go stale and is
 * looked up again by its id.
 */
#include "features/playback_host/routing/windows_endpoint_inventory.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/platform/platform_channels.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

std::vector<WindowsRenderEndpoint> decodeWindowsRenderEndpoints(const EncodableValue& value) {
  const auto* list = value.getIf<EncodableList>();
  if (!list) throw FormatError("Windows endpoint inventory must be a list");
  std::vector<WindowsRenderEndpoint> out;
  std::set<std::string> ids;
  for (const EncodableValue& entry : *list) {
    const auto* map = entry.getIf<EncodableMap>();
    if (!map) throw FormatError("Windows endpoint entry must be an object");
    // Has to come before the key set is built, which dereferences getIf<std::string>() for each
    // key without a check.
    for (const auto& [key, _] : *map) {
      if (!key.is<std::string>()) throw FormatError("Windows endpoint field names must be strings");
    }
    std::set<std::string> keys;
    for (const auto& [key, _] : *map) keys.insert(*key.getIf<std::string>());
    // Both tests are needed: the map can hold a key twice, and four fields plus a second "id"
    // would still give the right set. Once they pass, the four find() calls below have an entry to
    // return.
    if (map->size() != 4 || keys != std::set<std::string>{"id", "label", "hardwareParent", "isDefault"})
      throw FormatError("windows_endpoint has unexpected or missing fields");
    const auto* id = entry.find("id")->getIf<std::string>();
    const auto* label = entry.find("label")->getIf<std::string>();
    const auto* parent = entry.find("hardwareParent")->getIf<std::string>();
    const auto* isDefault = entry.find("isDefault")->getIf<bool>();
    // A value of another type gives a null pointer here, so an isDefault of 1 or a null parent is
    // refused and not converted.
    if (!id || !label || !parent || !isDefault) throw FormatError("Windows endpoint fields are invalid");
    auto endpointId = WindowsEndpointId::parse(*id);
    requireWindowsEndpointLabel(*label);
    // An empty string on the wire means no parent and becomes nullopt.
    auto hardwareParent = windowsHardwareParent(*parent);
    if (!ids.insert(*id).second) throw FormatError("Windows endpoint inventory has duplicate identities");
    out.push_back({std::move(endpointId), *label, *isDefault, std::move(hardwareParent)});
  }
  return out;
}

async::Future<std::vector<WindowsRenderEndpoint>> WindowsMethodChannelEndpointInventory::listRenderEndpoints() {
  // The decoder runs inside the continuation, so its FormatError fails the returned future just as
  // a host error does.
  return platform::invokeMethod(kWindowsRenderEndpointsChannel, "listRenderEndpoints")
      .then([](const EncodableValue& reply) { return decodeWindowsRenderEndpoints(reply); });
}

async::Stream<std::vector<WindowsRenderEndpoint>> WindowsMethodChannelEndpointInventory::changes() {
  auto events = platform::receiveBroadcastStream(kWindowsRenderEndpointsEventsChannel);
  auto out = async::StreamController<std::vector<WindowsRenderEndpoint>>::broadcast(true);
  // While someone listens, the upstream listener holds this stream; the last
  // cancel ends both.
  auto upstream = std::make_shared<async::Subscription>();
  // The callback is stored in `out` itself; a strong copy in it would be a cycle that keeps the
  // controller alive for good.
  const auto weak = out.weak();
  out.setOnListen([events, upstream, weak] {
    auto held = weak.lock();
    if (!held) return;
    *upstream = events.listen(
        [out = *held](const EncodableValue& value) {
          // A bad list becomes an error event here, so the upstream subscription goes on to the
          // next one.
          try {
            out.add(decodeWindowsRenderEndpoints(value));
          } catch (const FormatError& e) {
            out.addError(e);
          }
        },
        [out = *held](std::exception_ptr error) { out.addError(error); });
  });
  out.setOnCancel([upstream] { upstream->cancel(); });
  return out.stream();
}

WindowsEndpointInventory::WindowsEndpointInventory(OutputRoutingStore& store,
                                                   std::shared_ptr<WindowsMethodChannelEndpointInventory> channel)
    : store_(store), channel_(std::move(channel)) {}

async::Future<void> WindowsEndpointInventory::start() {
  // Callers that come while the first run is still going get the same future, so there is one
  // refresh and one subscription.
  if (started_) return *started_;
  auto run = [this]() -> async::Future<void> {
    auto first = refresh();
    co_await first;
    // Reached only once the first list is applied; a failed refresh throws at the co_await above.
    subscription_ = channel_->changes().listen(
        [this](const std::vector<WindowsRenderEndpoint>& endpoints) { apply(endpoints); },
        [this](std::exception_ptr error) { errors_.addError(error); });
  };
  started_ = async::futureOf(run);
  // A failed first refresh may be tried again.
  started_->onComplete([this](const async::Future<void>& f) {
    // Clears the slot only if it still holds the run that failed, not a newer one.
    if (f.hasError() && started_ && started_->isSameAs(f)) started_.reset();
  });
  return *started_;
}

async::Future<std::vector<WindowsEndpointOption>> WindowsEndpointInventory::refresh() {
  return channel_->listRenderEndpoints().then([this](const std::vector<WindowsRenderEndpoint>& endpoints) {
    apply(endpoints);
    return options();
  });
}

void WindowsEndpointInventory::apply(std::vector<WindowsRenderEndpoint> endpoints) {
  endpoints_ = std::move(endpoints);
  std::set<WindowsEndpointId> present;
  for (const auto& e : endpoints_) present.insert(e.id);
  // The new list is already in place, so a query made during this call would agree with what the
  // store is told. An unchanged list takes the same path and sends an event too.
  store_.reconcilePresentEndpoints(present);
  changes_.add(std::monostate{});
}

std::vector<WindowsEndpointOption> WindowsEndpointInventory::options() const {
  std::map<std::string, std::vector<const WindowsRenderEndpoint*>> byLabel;  // byte order is code-unit order here
  for (const auto& e : endpoints_) byLabel[e.label].push_back(&e);
  std::vector<WindowsEndpointOption> out;
  for (auto& [label, group] : byLabel) {
    // Numbering by id makes it independent of the order in which the host lists the endpoints.
    std::sort(group.begin(), group.end(), [](const auto* a, const auto* b) { return a->id.value() < b->id.value(); });
    for (std::size_t i = 0; i < group.size(); ++i) {
      // The number is a position, not part of the identity: with pulse/a and pulse/b both
      // "Speakers", pulse/b is "Speakers (2)", and once pulse/a is gone it is plain "Speakers".
      out.push_back({group[i]->id, group.size() == 1 ? label : label + " (" + std::to_string(i + 1) + ")",
                     group[i]->isDefault});
    }
  }
  return out;
}

// Keeps the host's order and the plain labels, without the numbers that options() adds.
std::vector<WindowsOutputIdentity> WindowsEndpointInventory::identities() const {
  std::vector<WindowsOutputIdentity> out;
  for (const auto& e : endpoints_) out.emplace_back(e.id, e.label, e.hardwareParent);
  return out;
}

// The pointer is into endpoints_ and holds only until the next apply().
const WindowsRenderEndpoint* WindowsEndpointInventory::find(const WindowsEndpointId& id) const {
  for (const auto& e : endpoints_) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

WindowsOutputIdentity WindowsEndpointInventory::identityFor(const WindowsEndpointOption& option) const {
  const auto* e = find(option.endpointId);
  if (!e) throw StateError("Windows endpoint selection is no longer present");
  // Built from the current entry and not from the option, whose label may carry a number.
  return WindowsOutputIdentity(e->id, e->label, e->hardwareParent);
}

std::optional<WindowsEndpointOption> WindowsEndpointInventory::optionFor(const WindowsEndpointId& endpointId) const {
  for (auto& option : options()) {
    if (option.endpointId == endpointId) return option;
  }
  return std::nullopt;
}

bool WindowsEndpointInventory::isCurrentSelection(const WindowsEndpointOption& option) const {
  // Only the id counts, so an option stays current when its endpoint's label or default flag
  // changes.
  return find(option.endpointId) != nullptr;
}

WindowsEndpointId WindowsEndpointInventory::endpointIdFor(const WindowsEndpointOption& option) const {
  if (!isCurrentSelection(option)) throw StateError("Windows endpoint selection is no longer present");
  return option.endpointId;
}

}  // namespace yosk::playback_host
