/*
 * Tracks which output a player was put on by choice, so that it can be recognised again later.
 * Choices are written through preferences_, and a storage failure is logged and not passed on, so
 * the returned futures complete normally either way. adoptBoundOutput() and chooseBoundOutput()
 * compare the current route with the inventory to decide what to save or forget.
 * cacheEndpointLabels() fills two in-memory maps, which the label and known-identity lookups
 * depend on.
 */
#include "features/playback_host/application/outputs/host_chosen_outputs.h"

#include "features/playback_host/application/outputs/output_selection_policy.h"

namespace yosk::playback_host {

HostChosenOutputs::HostChosenOutputs(Host host, std::shared_ptr<HostOutputPreferences> preferences,
                                     WindowsEndpointInventory& inventory, OutputRoutingStore& store,
                                     SingleModeReturnSchedule& returns, std::shared_ptr<HostDeviceOutputLog> log)
    : host_(std::move(host)),
      preferences_(std::move(preferences)),
      inventory_(inventory),
      store_(store),
      returns_(returns),
      log_(std::move(log)) {}

// Searches the inventory's current list only; knownIdentity() also finds endpoints that have since
// left it.
std::optional<WindowsOutputIdentity> HostChosenOutputs::presentIdentity(const WindowsEndpointId& endpointId) const {
  for (const auto& identity : inventory_.identities()) {
    if (identity.endpointId() == endpointId) return identity;
  }
  return std::nullopt;
}

std::optional<WindowsOutputIdentity> HostChosenOutputs::knownIdentity(const WindowsEndpointId& endpointId) const {
  auto it = knownOutputIdentities_.find(endpointId);
  if (it == knownOutputIdentities_.end()) return std::nullopt;
  return it->second;
}

async::Future<void> HostChosenOutputs::loadOutputPreferences() {
  if (!host_.hasController()) co_return;
  try {
    auto loading = preferences_->load(host_.rosterPlayerIds());
    co_await loading;
  } catch (...) {
    logging::Log::warn(kHostOutputLogTag,
                       "Could not read the outputs Customers chose; Devices stay on the outputs they are bound to",
                       std::current_exception());
  }
  // Runs after the load because it compares the bound output with the stored choice; a failed load
  // does not skip it.
  auto adopted = adoptBoundOutput();
  co_await adopted;
}

// The arguments are taken by value because a coroutine given references could outlive them while
// it waits for the save.
async::Future<void> HostChosenOutputs::saveChosenOutput(PlaybackHostDeviceId player,
                                                        WindowsOutputIdentity identity) {
  const WindowsOutputIdentity completed = identity.completedBy(knownIdentity(identity.endpointId()));
  try {
    auto saving = preferences_->choose(player.value(), completed);
    co_await saving;
  } catch (...) {
    log_->warn(player,
               "Could not save " + completed.endpointId().value() + " (" + completed.label().value_or("") +
                   ") as the output the Customer of Device " + player.value() +
                   " chose; it is recognised only until the app restarts",
               std::current_exception());
  }
}

// Goes through chooseIfAbsent() where saveChosenOutput() uses choose(), and does not complete the
// identity from the cache first.
async::Future<void> HostChosenOutputs::rememberChosenOutput(PlaybackHostDeviceId player,
                                                            WindowsOutputIdentity identity) {
  try {
    auto saving = preferences_->chooseIfAbsent(player.value(), identity);
    co_await saving;
  } catch (...) {
    log_->warn(player,
               "Could not save the output " + identity.endpointId().value() + " Device " + player.value() +
                   " is moved off; it goes back to it only until the app restarts",
               std::current_exception());
  }
}

async::Future<void> HostChosenOutputs::forgetChosenOutput(PlaybackHostDeviceId player) {
  // Cancelled before the preference is touched, so the scheduled return is gone even if clearing
  // the preference fails.
  returns_.cancel(player);
  try {
    auto forgetting = preferences_->forget(player.value());
    co_await forgetting;
  } catch (...) {
    log_->warn(player, "Could not clear the output Device " + player.value() + " was moved off",
               std::current_exception());
  }
}

// Saves only if the player is the one selected in single mode, has a route, and the inventory
// offers the bound endpoint. If one of these is missing, the choice is forgotten instead. Not a
// coroutine, so the reference is used only during the call.
async::Future<void> HostChosenOutputs::chooseBoundOutput(const PlaybackHostDeviceId& player) {
  const auto selected = host_.singleModeSelectedPlayer();
  const auto route = store_.stateFor(player);
  if (selected && *selected == player && route) {
    if (auto option = inventory_.optionFor(route->binding.endpointId)) {
      // Needed here because saveChosenOutput() leaves the schedule alone, while
      // forgetChosenOutput() cancels by itself.
      returns_.cancel(player);
      return saveChosenOutput(player, inventory_.identityFor(*option));
    }
  }
  return forgetChosenOutput(player);
}

// Records the selected player's bound output as its choice, provided that output is present and
// does not conflict with an earlier one. If A was chosen and the player is now bound to B, A is
// kept; if nothing was chosen, B is saved.
async::Future<void> HostChosenOutputs::adoptBoundOutput() {
  const auto player = host_.singleModeSelectedPlayer();
  if (!player) return async::Future<void>::value();
  const auto route = store_.stateFor(*player);
  if (!route) return async::Future<void>::value();
  const auto bound = presentIdentity(route->binding.endpointId);
  if (!bound) return async::Future<void>::value();
  const auto chosen = preferences_->chosenOutput(player->value());
  if (chosen) {
    const auto match = findChosenOutput(*chosen, inventory_.identities());
    // Gone, or listed elsewhere: the chosen output stays what it was.
    if (!match || match->endpointId() != bound->endpointId()) return async::Future<void>::value();
  }
  return saveChosenOutput(*player, bound->completedBy(chosen));
}

// Entries are added or replaced but not removed, so an output that disappears keeps its label and
// identity.
void HostChosenOutputs::cacheEndpointLabels() {
  for (const auto& option : inventory_.options()) endpointLabels_[option.endpointId.value()] = option.label;
  for (const auto& identity : inventory_.identities()) {
    // The older entry is looked up and handed to completedBy() before the new one takes its place.
    knownOutputIdentities_.insert_or_assign(identity.endpointId(),
                                            identity.completedBy(knownIdentity(identity.endpointId())));
  }
}

// The order decides: a route whose endpoint is not present and which has no activation request is
// `missing`, not `returned`.
HostDeviceOutput HostChosenOutputs::outputFact(const std::optional<OutputRouteState>& route) const {
  if (!route) return HostDeviceOutput::unbound;
  if (route->availability.presence != WindowsEndpointPresence::present) return HostDeviceOutput::missing;
  if (!route->activationRequest) return HostDeviceOutput::returned;
  return HostDeviceOutput::present;
}

// Reads the cache and not the inventory, so an output that is gone can still be named. Without a
// route or a cached label there is no value.
std::optional<std::string> HostChosenOutputs::outputLabel(const std::optional<OutputRouteState>& route) const {
  if (!route) return std::nullopt;
  auto it = endpointLabels_.find(route->binding.endpointId.value());
  if (it == endpointLabels_.end()) return std::nullopt;
  return it->second;
}

}  // namespace yosk::playback_host
