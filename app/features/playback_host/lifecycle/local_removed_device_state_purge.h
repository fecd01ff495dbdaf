#pragma once
// What one player that left the host leaves on this computer: its runtime
// folder (reporting, downloads and the rest), its stored preferences, its
// download pins and the schedule audio the shared track cache retains for
// it. Nothing of another player is touched.
//
// Loop thread only. Best effort: purge completes normally; every step that
// fails is logged ("playback_host.removal") and counted as left behind.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/storage/shared_preferences.h"

namespace yosk::playback_host {

class LocalRemovedDeviceStatePurge {
 public:
  static constexpr const char* kLogTag = "playback_host.removal";

  struct Collaborators {
    // The players' runtime root ("devices" in the application-support folder).
    std::filesystem::path runtimeRoot;
    async::Future<std::shared_ptr<storage::SharedPreferences>> preferences;
    // The track cache's pins and schedule-audio retention of one owner.
    std::function<async::Future<void>(const std::string& owner)> releasePins;
    std::function<async::Future<void>(const std::string& owner)> releaseRetention;
  };

  explicit LocalRemovedDeviceStatePurge(Collaborators collaborators);

  async::Future<void> purge(std::string deviceId);

  // The player's stored preference keys, in the order they are removed.
  static std::vector<std::string> preferenceKeys(const std::string& deviceId);

 private:
  std::shared_ptr<const Collaborators> c_;
};

}  // namespace yosk::playback_host
