/*
 * Holds at most one snapshot per pairing id, so a save replaces the earlier one and a read finds
 * the latest or nullopt.
 */
#pragma once
// A snapshot store in memory, by pairing id.
#include <map>
#include <string>

#include "features/support/application/support_playback_snapshot_store.h"

namespace yosk::support::testing {

class MemorySnapshotStore final : public SupportPlaybackSnapshotStore {
 public:
  std::map<std::string, SupportPlaybackSnapshot> snapshots;

  async::Future<std::optional<SupportPlaybackSnapshot>> read(const std::string& pairingId) override {
    auto it = snapshots.find(pairingId);
    if (it == snapshots.end()) return async::Future<std::optional<SupportPlaybackSnapshot>>::value(std::nullopt);
    return async::Future<std::optional<SupportPlaybackSnapshot>>::value(it->second);
  }
  async::Future<void> save(const SupportPlaybackSnapshot& snapshot) override {
    snapshots.insert_or_assign(snapshot.pairingId(), snapshot);
    return async::Future<void>::value();
  }
  async::Future<void> remove(const std::string& pairingId, const std::string& sessionId) override {
    auto it = snapshots.find(pairingId);
    // The session must match as well: if the pairing now holds a snapshot of session B, a removal
    // for session A leaves it in place. A missing pairing or another session still reports
    // success.
    if (it != snapshots.end() && it->second.supportSessionId() == sessionId) snapshots.erase(it);
    return async::Future<void>::value();
  }
};

}  // namespace yosk::support::testing
