/*
 * Keeps a playback snapshot as JSON text under a key derived from the pairing id. Each operation
 * is a coroutine that first waits for the preferences to open. Reference arguments are used after
 * a co_await, so the caller must keep them, and the store, alive until the future completes.
 * Removal goes through read, and so shares its clean-up of unusable entries.
 */
#include "features/support/data/shared_preferences_support_playback_snapshot_store.h"

#include "core/utils/errors.h"

namespace yosk::support {

SharedPreferencesSupportPlaybackSnapshotStore::SharedPreferencesSupportPlaybackSnapshotStore(
    async::Future<std::shared_ptr<storage::SharedPreferences>> preferences, logging::ScopedAppLogger logger)
    : preferences_(std::move(preferences)), logger_(std::move(logger)) {}

async::Future<std::optional<SupportPlaybackSnapshot>> SharedPreferencesSupportPlaybackSnapshotStore::read(
    const std::string& pairingId) {
  auto opening = preferences_;
  auto prefs = co_await opening;
  const auto key = SupportPlaybackSnapshot::keyFor(pairingId);
  const auto text = prefs->getString(key);
  if (!text) {
    // A key without readable text holds something other than a string; it is dropped so that later
    // reads find nothing.
    if (prefs->containsKey(key)) {
      auto removing = prefs->remove(key);
      co_await removing;
    }
    co_return std::nullopt;
  }
  // The false argument makes bad JSON yield a discarded value instead of an exception.
  auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded()) logger_.warn(kLogTag, "stored support playback snapshot is not JSON");
  auto snapshot = parsed.is_discarded() ? std::nullopt : SupportPlaybackSnapshot::decode(parsed);
  if (!snapshot) {
    auto removing = prefs->remove(key);
    co_await removing;
  }
  co_return snapshot;
}

async::Future<void> SharedPreferencesSupportPlaybackSnapshotStore::save(const SupportPlaybackSnapshot& snapshot) {
  auto opening = preferences_;
  auto prefs = co_await opening;
  auto writing = prefs->setString(SupportPlaybackSnapshot::keyFor(snapshot.pairingId()), snapshot.encode().dump());
  const bool written = co_await writing;
  // A refused write becomes an error, so the caller cannot take the snapshot as stored.
  if (!written) throw StateError("support playback snapshot was not saved");
}

async::Future<void> SharedPreferencesSupportPlaybackSnapshotStore::remove(const std::string& pairingId,
                                                                          const std::string& supportSessionId) {
  auto reading = read(pairingId);
  auto stored = co_await reading;
  // A snapshot of another session stays: removing for s1 leaves one saved by s2.
  if (!stored || stored->supportSessionId() != supportSessionId) co_return;
  auto opening = preferences_;
  auto prefs = co_await opening;
  auto removing = prefs->remove(SupportPlaybackSnapshot::keyFor(pairingId));
  co_await removing;
}

}  // namespace yosk::support
