#pragma once
// The host's one background-download slot, shared by the prefetch runways and
// schedule pre-downloaders of every player. Participants are texts built by
// runwayParticipant / scheduleParticipant from the player's owner id; every
// piece of state is keyed by them, never by "the current player".
//
// Participants announce what they want (demand), how many bytes their targets
// take (committed bytes) and how to refresh the recency of what they keep
// cached (a recency callback), so that another participant's budget and
// eviction checks can account for them.
//
// Thread: the loop thread. Listeners are called synchronously, inside the call
// that caused them; a throwing listener is logged and the others still run.
// Recency callbacks run under the cache's lock (inside a before-promotion
// check): they may only use what answers at once (TrackCacheManager::touch
// without awaiting it).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/player/data/cache/track_cache_manager.h"

namespace yosk::player::prefetch {

using RecencyCallback = std::function<async::Future<void>(const cache::CacheInstallationView&)>;

class PrefetchRunwaySlot {
 public:
  static constexpr const char* kLogTag = "player.prefetch";

  static std::string runwayParticipant(const std::string& owner) { return "runway:" + owner; }
  static std::string scheduleParticipant(const std::string& owner) { return "schedule:" + owner; }

  // Takes the slot when it is free or already held by the participant.
  bool tryAcquire(const std::string& participant);
  // Frees the slot when the participant holds it, then calls the release
  // listeners; does nothing otherwise.
  void release(const std::string& participant);
  // Forgets the participant's commitment, recency callback and demand, and
  // releases the slot if it held it.
  void withdraw(const std::string& participant);
  std::optional<std::string> holder() const { return holder_; }

  bool hasDemandFromOthers(const std::string& participant) const;
  std::int64_t otherCommittedBytes(const std::string& participant) const;
  // Calls every other participant's recency callback, one after another; a
  // failing callback is logged and the rest still run. Never fails.
  async::Future<void> refreshRecencyOfOthers(const std::string& participant, const cache::CacheInstallationView& view);

  // Demand listeners run whenever a participant's demand is set or cleared.
  // Each returns the function that removes the listener.
  std::function<void()> addReleaseListener(std::function<void()> listener);
  std::function<void()> addDemandListener(std::function<void()> listener);

  void setDemand(const std::string& participant, bool demand);
  void setCommittedBytes(const std::string& participant, std::int64_t bytes);
  // An empty callback removes the participant's.
  void setRecencyCallback(const std::string& participant, RecencyCallback callback);

 private:
  struct Listeners {
    std::map<std::uint64_t, std::function<void()>> entries;
  };

  std::function<void()> add(const std::shared_ptr<Listeners>& listeners, std::function<void()> listener);
  void notify(const std::shared_ptr<Listeners>& listeners, const char* what);
  std::vector<std::pair<std::string, RecencyCallback>> recencyOfOthers(const std::string& participant) const;

  std::optional<std::string> holder_;
  std::map<std::string, bool> demand_;
  std::map<std::string, std::int64_t> committed_;
  std::map<std::string, RecencyCallback> recency_;
  std::shared_ptr<Listeners> releaseListeners_ = std::make_shared<Listeners>();
  std::shared_ptr<Listeners> demandListeners_ = std::make_shared<Listeners>();
  std::uint64_t nextListener_ = 1;
};

// Host-wide: shared into every player's container. A new slot holds no
// participant.
inline const auto prefetchRunwaySlotProvider = di::Provider<std::shared_ptr<PrefetchRunwaySlot>>(
    "prefetchRunwaySlotProvider", [](di::Ref) { return std::make_shared<PrefetchRunwaySlot>(); });

}  // namespace yosk::player::prefetch
