#pragma once
// Stops a failed automatic move from repeating until the output list changes,
// and pins a player whose outputs keep changing: its fourth return within
// 600 seconds stops its returns until reset. In memory only; one per
// coordinator; loop thread only.
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "features/playback_host/application/outputs/output_selection_policy.h"

namespace yosk::playback_host {

class SingleModeAutoMoveGuard {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr int kMaxReturns = 3;
  static constexpr std::chrono::seconds kReturnWindow{600};

  // The loop's wall clock unless one is given.
  explicit SingleModeAutoMoveGuard(Clock clock = {});

  void recordFailure(const PlaybackHostDeviceId& player, SingleModeAutoMove move, const std::string& signature);
  void clearFailure(const PlaybackHostDeviceId& player, SingleModeAutoMove move);
  bool allows(const PlaybackHostDeviceId& player, SingleModeAutoMove move, const std::string& signature) const;
  // True when this return pinned the player.
  bool recordReturn(const PlaybackHostDeviceId& player);
  // After the customer picked an output or asked to look for it again.
  void reset(const PlaybackHostDeviceId& player);

 private:
  Clock clock_;
  std::map<std::pair<PlaybackHostDeviceId, SingleModeAutoMove>, std::string> failures_;
  std::map<PlaybackHostDeviceId, std::vector<std::chrono::system_clock::time_point>> returnTimes_;
  std::set<PlaybackHostDeviceId> pinned_;
};

}  // namespace yosk::playback_host
