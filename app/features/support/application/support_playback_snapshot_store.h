#pragma once
// Where a player's support playback snapshot is kept. Loop thread only.
#include <optional>
#include <string>

#include "core/async/future.h"
#include "features/support/domain/support_playback_snapshot.h"

namespace yosk::support {

class SupportPlaybackSnapshotStore {
 public:
  virtual ~SupportPlaybackSnapshotStore() = default;
  // None when nothing valid is stored; an invalid entry is removed.
  virtual async::Future<std::optional<SupportPlaybackSnapshot>> read(const std::string& pairingId) = 0;
  // A failed write is the error.
  virtual async::Future<void> save(const SupportPlaybackSnapshot& snapshot) = 0;
  // Only the snapshot of that session; another session's stays.
  virtual async::Future<void> remove(const std::string& pairingId, const std::string& supportSessionId) = 0;
};

}  // namespace yosk::support
