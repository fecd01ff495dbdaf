/*
 * Keeps the chosen outputs in memory and mirrors them to the store. Changes go through replace,
 * which updates memory at once and queues the write; a load that drops nothing sets the map
 * without writing.
 */
#include "features/playback_host/application/outputs/host_output_preferences.h"

#include "core/utils/errors.h"

namespace yosk::playback_host {

HostOutputPreferences::HostOutputPreferences(std::shared_ptr<HostOutputPreferenceStore> store)
    : store_(std::move(store)) {}

// Memory changes before the write is queued, so readers see the new map immediately and a failed
// write does not undo it. The queued step owns its copy, which later changes cannot alter.
async::Future<void> HostOutputPreferences::replace(ChosenOutputs next) {
  chosen_ = next;
  return writes_.run([store = store_, next = std::move(next)] { return store->write(next); });
}

async::Future<void> HostOutputPreferences::load(std::set<std::string> knownPlayerIds) {
  ChosenOutputs read;
  bool damaged = false;
  try {
    auto reading = store_->read();
    read = co_await reading;
  } catch (const FormatError&) {
    // Only noted here, because a coroutine cannot await inside a catch handler.
    damaged = true;
  }
  if (damaged) {
    auto cleared = replace({});
    co_await cleared;
    co_return;
  }
  ChosenOutputs kept;
  for (const auto& [id, identity] : read) {
    if (knownPlayerIds.contains(id)) kept.insert_or_assign(id, identity);
  }
  // The kept entries are a subset of those read, so equal sizes mean nothing was dropped and the
  // file is already right.
  if (kept.size() == read.size()) {
    chosen_ = std::move(kept);
    co_return;
  }
  auto written = replace(std::move(kept));
  co_await written;
}

async::Future<void> HostOutputPreferences::choose(const std::string& playerId, WindowsOutputIdentity identity) {
  if (auto it = chosen_.find(playerId); it != chosen_.end() && it->second == identity)
    return async::Future<void>::value();
  ChosenOutputs next = chosen_;
  next.insert_or_assign(playerId, std::move(identity));
  return replace(std::move(next));
}

async::Future<void> HostOutputPreferences::chooseIfAbsent(const std::string& playerId, WindowsOutputIdentity identity) {
  if (chosen_.contains(playerId)) return async::Future<void>::value();
  return choose(playerId, std::move(identity));
}

async::Future<void> HostOutputPreferences::forget(const std::string& playerId) {
  if (!chosen_.contains(playerId)) return async::Future<void>::value();
  ChosenOutputs next = chosen_;
  next.erase(playerId);
  return replace(std::move(next));
}

std::optional<WindowsOutputIdentity> HostOutputPreferences::chosenOutput(const std::string& playerId) const {
  auto it = chosen_.find(playerId);
  if (it == chosen_.end()) return std::nullopt;
  return it->second;
}

}  // namespace yosk::playback_host
