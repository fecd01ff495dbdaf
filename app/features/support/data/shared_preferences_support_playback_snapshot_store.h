/*
 * Backs the snapshot store interface with shared preferences, where saving replaces the player's
 * earlier snapshot and removal applies only if the session id matches.
 */
#pragma once
// The support playback snapshot as one JSON preference per player.
#include <memory>

#include "core/logging/app_logger.h"
#include "core/storage/shared_preferences.h"
#include "features/support/application/support_playback_snapshot_store.h"

namespace yosk::support {

class SharedPreferencesSupportPlaybackSnapshotStore final : public SupportPlaybackSnapshotStore {
 public:
  SharedPreferencesSupportPlaybackSnapshotStore(async::Future<std::shared_ptr<storage::SharedPreferences>> preferences,
                                                logging::ScopedAppLogger logger);

  // Gives none for a missing or unusable entry, and deletes the unusable one.
  async::Future<std::optional<SupportPlaybackSnapshot>> read(const std::string& pairingId) override;
  async::Future<void> save(const SupportPlaybackSnapshot& snapshot) override;
  async::Future<void> remove(const std::string& pairingId, const std::string& supportSessionId) override;

  static constexpr const char* kLogTag = "support.playback";

 private:
  // May still be pending at construction; each operation awaits its own copy.
  async::Future<std::shared_ptr<storage::SharedPreferences>> preferences_;
  logging::ScopedAppLogger logger_;
};

}  // namespace yosk::support
