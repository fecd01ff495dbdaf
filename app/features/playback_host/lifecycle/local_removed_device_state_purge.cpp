/*
 * Clears what a removed player leaves behind in four steps run in turn: runtime folder, stored
 * keys, download pins, retained audio. Each step catches its own error and hands it to one local
 * helper, which logs a warning and raises a shared count, so the steps after it still run. The
 * closing info line reports that count.
 */
#include "features/playback_host/lifecycle/local_removed_device_state_purge.h"

#include <system_error>

#include "core/logging/app_logger.h"
#include "core/storage/device_runtime_storage.h"
#include "features/player/data/queue/playback_queue_snapshot_store.h"
#include "features/schedule/data/own_schedule_store.h"
#include "features/settings/domain/telemetry_consent.h"
#include "features/station/data/shared_prefs_station_day_store.h"

namespace yosk::playback_host {

namespace {

using logging::Log;

// Both parameters are taken by value so the coroutine frame owns them: the purge object may be a
// temporary that is gone while this still waits.
async::Future<void> runPurge(std::shared_ptr<const LocalRemovedDeviceStatePurge::Collaborators> c,
                             std::string deviceId) {
  const char* tag = LocalRemovedDeviceStatePurge::kLogTag;
  int leftBehind = 0;
  auto failed = [&](const std::string& what, std::exception_ptr error) {
    ++leftBehind;
    Log::warn(tag, "removed " + deviceId + ", but could not remove " + what, error);
  };

  try {
    const auto folder = c->runtimeRoot / storage::deviceRuntimeStorageSegment(deviceId);
    std::error_code ec;
    // The link itself is examined, not its target, so a link standing in the folder's place is
    // removed as a link and what it points to stays.
    const auto status = std::filesystem::symlink_status(folder, ec);
    if (!ec && std::filesystem::exists(status)) {
      std::filesystem::remove_all(folder, ec);
      if (ec) throw std::filesystem::filesystem_error("remove_all", folder, ec);
    } else if (ec && ec != std::errc::no_such_file_or_directory) {
      // A folder that does not exist may be reported through the error code; that means nothing to
      // remove and is not counted.
      throw std::filesystem::filesystem_error("status", folder, ec);
    }
  } catch (...) {
    failed("its reporting and runtime files", std::current_exception());
  }

  std::shared_ptr<storage::SharedPreferences> preferences;
  // Kept for the loop below: if the preferences cannot be obtained, every key counts as left
  // behind, so five keys give five warnings.
  std::exception_ptr unreadable;
  try {
    auto reading = c->preferences;
    preferences = co_await reading;
  } catch (...) {
    unreadable = std::current_exception();
  }
  for (const auto& key : LocalRemovedDeviceStatePurge::preferenceKeys(deviceId)) {
    std::exception_ptr error = unreadable;
    if (!error) {
      try {
        auto removing = preferences->remove(key);
        // An answer of false is turned into an error, so it is logged and counted like a thrown
        // one.
        if (!co_await removing) throw StateError("the preferences store did not remove " + key);
      } catch (...) {
        error = std::current_exception();
      }
    }
    if (error) failed("the stored value " + key, error);
  }

  std::exception_ptr error;
  try {
    auto releasing = c->releasePins(deviceId);
    co_await releasing;
  } catch (...) {
    error = std::current_exception();
  }
  // The exchange empties the variable; otherwise a pin failure would be reported again as a
  // retention failure.
  if (error) failed("its download pins", std::exchange(error, nullptr));
  try {
    auto releasing = c->releaseRetention(deviceId);
    co_await releasing;
  } catch (...) {
    error = std::current_exception();
  }
  if (error) failed("its retained schedule audio", error);

  std::string summary = "removed the local state of " + deviceId;
  if (leftBehind > 0) summary += "; " + std::to_string(leftBehind) + " item(s) left behind";
  Log::info(tag, summary);
}

}  // namespace

LocalRemovedDeviceStatePurge::LocalRemovedDeviceStatePurge(Collaborators collaborators)
    : c_(std::make_shared<const Collaborators>(std::move(collaborators))) {}

std::vector<std::string> LocalRemovedDeviceStatePurge::preferenceKeys(const std::string& deviceId) {
  std::vector<std::string> keys{station::SharedPrefsStationDayStore::storageKey(deviceId),
                                schedule::SharedPrefsOwnScheduleStore::storageKey(deviceId),
                                settings::telemetryConsentStorageKey(deviceId)};
  for (auto& key : player::PlaybackQueueSnapshotStore::storageKeys(deviceId)) keys.push_back(std::move(key));
  return keys;
}

async::Future<void> LocalRemovedDeviceStatePurge::purge(std::string deviceId) {
  return runPurge(c_, std::move(deviceId));
}

}  // namespace yosk::playback_host
