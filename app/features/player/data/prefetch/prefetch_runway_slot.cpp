/*
 * Arbitrates one slot between participants known by text keys, and keeps what each has announced
 * about itself. A participant sets its demand, bytes and recency callback, tries to take the slot,
 * and releases or withdraws when done; the release and demand listeners tell the others when
 * trying again may pay. Nothing queues: a refused participant has to ask again. State is changed
 * before listeners run, so a listener that calls back in sees the new state.
 */
#include "features/player/data/prefetch/prefetch_runway_slot.h"

#include <exception>
#include <utility>

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"

namespace yosk::player::prefetch {

using logging::Log;

bool PrefetchRunwaySlot::tryAcquire(const std::string& participant) {
  // Holding is not counted: after taking the slot twice, one release frees it.
  if (holder_ && *holder_ != participant) return false;
  holder_ = participant;
  return true;
}

void PrefetchRunwaySlot::release(const std::string& participant) {
  // An empty holder differs from every participant, so releasing a free slot also ends here and
  // calls nobody.
  if (holder_ != participant) return;
  holder_.reset();
  notify(releaseListeners_, "release listener");
}

void PrefetchRunwaySlot::withdraw(const std::string& participant) {
  committed_.erase(participant);
  recency_.erase(participant);
  const auto demand = demand_.find(participant);
  const bool hadDemand = demand != demand_.end() && demand->second;
  if (demand != demand_.end()) demand_.erase(demand);
  // Announced after the demand is gone but before the slot is released, so a participant that
  // holds the slot is still its holder when the demand listeners start.
  if (hadDemand) notify(demandListeners_, "demand listener");
  release(participant);
}

bool PrefetchRunwaySlot::hasDemandFromOthers(const std::string& participant) const {
  for (const auto& [who, wants] : demand_) {
    if (who != participant && wants) return true;
  }
  return false;
}

std::int64_t PrefetchRunwaySlot::otherCommittedBytes(const std::string& participant) const {
  std::int64_t sum = 0;
  for (const auto& [who, bytes] : committed_) {
    if (who != participant) sum += bytes;
  }
  return sum;
}

std::vector<std::pair<std::string, RecencyCallback>> PrefetchRunwaySlot::recencyOfOthers(
    const std::string& participant) const {
  std::vector<std::pair<std::string, RecencyCallback>> out;
  for (const auto& [who, callback] : recency_) {
    if (who != participant) out.emplace_back(who, callback);
  }
  return out;
}

async::Future<void> PrefetchRunwaySlot::refreshRecencyOfOthers(const std::string& participant,
                                                               const cache::CacheInstallationView& view) {
  // Taken now: a callback set or removed while these run waits for the next refresh.
  const auto callbacks = recencyOfOthers(participant);
  // A reference parameter does not keep its argument alive across a suspension, so the view is
  // copied before the first co_await.
  const cache::CacheInstallationView seen = view;
  for (const auto& [who, callback] : callbacks) {
    // The attempt also covers a callback that throws before it returns a future; awaiting inside
    // the loop keeps the callbacks one after another.
    auto refreshing = async::attempt([&] { return callback(seen); });
    auto refreshed = co_await refreshing;
    if (refreshed.failed()) Log::warn(kLogTag, "recency refresh failed for " + who, refreshed.error());
  }
}

std::function<void()> PrefetchRunwaySlot::add(const std::shared_ptr<Listeners>& listeners,
                                              std::function<void()> listener) {
  const std::uint64_t id = nextListener_++;
  listeners->entries.emplace(id, std::move(listener));
  // The remover may outlive the slot: once the listeners are gone it does nothing. Ids are not
  // reused, so calling it twice cannot remove a later listener.
  std::weak_ptr<Listeners> weak = listeners;
  return [weak, id] {
    if (auto alive = weak.lock()) alive->entries.erase(id);
  };
}

std::function<void()> PrefetchRunwaySlot::addReleaseListener(std::function<void()> listener) {
  return add(releaseListeners_, std::move(listener));
}

std::function<void()> PrefetchRunwaySlot::addDemandListener(std::function<void()> listener) {
  return add(demandListeners_, std::move(listener));
}

void PrefetchRunwaySlot::notify(const std::shared_ptr<Listeners>& listeners, const char* what) {
  // Listeners may add or remove listeners, or call back into the slot: walk
  // the ids present now and skip any removed meanwhile.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, _] : listeners->entries) ids.push_back(id);
  for (const auto id : ids) {
    const auto it = listeners->entries.find(id);
    if (it == listeners->entries.end()) continue;
    // A copy, because a listener that removes itself would otherwise destroy the function being
    // run.
    const auto listener = it->second;
    try {
      listener();
    } catch (...) {
      Log::warn(kLogTag, std::string(what) + " failed", std::current_exception());
    }
  }
}

void PrefetchRunwaySlot::setDemand(const std::string& participant, bool demand) {
  const auto it = demand_.find(participant);
  const bool before = it != demand_.end() && it->second;
  if (demand) {
    demand_[participant] = true;
  } else if (it != demand_.end()) {
    demand_.erase(it);
  }
  if (before != demand) notify(demandListeners_, "demand listener");
}

void PrefetchRunwaySlot::setCommittedBytes(const std::string& participant, std::int64_t bytes) {
  if (bytes <= 0) {
    committed_.erase(participant);
  } else {
    committed_[participant] = bytes;
  }
}

void PrefetchRunwaySlot::setRecencyCallback(const std::string& participant, RecencyCallback callback) {
  if (callback) {
    recency_[participant] = std::move(callback);
  } else {
    recency_.erase(participant);
  }
}

}  // namespace yosk::player::prefetch
