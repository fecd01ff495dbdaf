/*
 * Decides whether an automatic output move may run, from failure signatures and recent return
 * times kept per player. A changed signature opens a failed move again without any clearing. A pin
 * blocks returns alone, so moves away from a missing output still pass.
 */
#include "features/playback_host/application/outputs/single_mode_auto_move_guard.h"

#include <algorithm>

#include "core/async/event_loop.h"

namespace yosk::playback_host {

SingleModeAutoMoveGuard::SingleModeAutoMoveGuard(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return async::EventLoop::current().wallNow(); };
}

void SingleModeAutoMoveGuard::recordFailure(const PlaybackHostDeviceId& player, SingleModeAutoMove move,
                                            const std::string& signature) {
  failures_.insert_or_assign({player, move}, signature);
}

void SingleModeAutoMoveGuard::clearFailure(const PlaybackHostDeviceId& player, SingleModeAutoMove move) {
  failures_.erase({player, move});
}

bool SingleModeAutoMoveGuard::allows(const PlaybackHostDeviceId& player, SingleModeAutoMove move,
                                     const std::string& signature) const {
  if (move == SingleModeAutoMove::backToChosenOutput && pinned_.contains(player)) return false;
  const auto it = failures_.find({player, move});
  return it == failures_.end() || it->second != signature;
}

bool SingleModeAutoMoveGuard::recordReturn(const PlaybackHostDeviceId& player) {
  clearFailure(player, SingleModeAutoMove::backToChosenOutput);
  const auto now = clock_();
  auto& times = returnTimes_[player];
  // A return exactly 600 seconds old drops out: after returns at 0, 100 and 200 seconds, one at
  // 599 makes four and pins, while one at 600 leaves three.
  std::erase_if(times, [&](const auto& t) { return !(now - t < kReturnWindow); });
  times.push_back(now);
  // insert reports false for a player already pinned, so later returns do not announce the pin
  // again.
  if (static_cast<int>(times.size()) > kMaxReturns) return pinned_.insert(player).second;
  return false;
}

void SingleModeAutoMoveGuard::reset(const PlaybackHostDeviceId& player) {
  failures_.erase({player, SingleModeAutoMove::awayFromMissingOutput});
  failures_.erase({player, SingleModeAutoMove::backToChosenOutput});
  returnTimes_.erase(player);
  pinned_.erase(player);
}

}  // namespace yosk::playback_host
