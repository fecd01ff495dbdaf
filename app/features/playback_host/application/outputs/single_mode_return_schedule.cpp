/*
 * Delays a player's return with a loop timer, holding at most one pending target per player until
 * the timer fires, the player is cancelled or another target replaces it.
 */
#include "features/playback_host/application/outputs/single_mode_return_schedule.h"

namespace yosk::playback_host {

SingleModeReturnSchedule::SingleModeReturnSchedule(std::function<void(const PlaybackHostDeviceId&)> onDue)
    : loop_(async::EventLoop::current()), onDue_(std::move(onDue)) {}

// The timer callbacks hold this, so none may fire once the schedule is gone.
SingleModeReturnSchedule::~SingleModeReturnSchedule() {
  for (const auto& [_, p] : pending_) loop_.cancelTimer(p.timer);
}

void SingleModeReturnSchedule::listed(const PlaybackHostDeviceId& player, const WindowsEndpointId& target) {
  if (auto it = pending_.find(player); it != pending_.end()) {
    if (it->second.target == target) return;
    loop_.cancelTimer(it->second.timer);
    pending_.erase(it);
  }
  const auto timer = loop_.startTimer(kDelay, [this, player] {
    // With the old entry gone first, the callback can list the player again without its new entry
    // being erased here.
    pending_.erase(player);
    onDue_(player);
  });
  pending_.insert_or_assign(player, Pending{target, timer});
}

void SingleModeReturnSchedule::cancel(const PlaybackHostDeviceId& player) {
  auto it = pending_.find(player);
  if (it == pending_.end()) return;
  loop_.cancelTimer(it->second.timer);
  pending_.erase(it);
}

std::optional<WindowsEndpointId> SingleModeReturnSchedule::pendingTarget(const PlaybackHostDeviceId& player) const {
  auto it = pending_.find(player);
  if (it == pending_.end()) return std::nullopt;
  return it->second.target;
}

}  // namespace yosk::playback_host
