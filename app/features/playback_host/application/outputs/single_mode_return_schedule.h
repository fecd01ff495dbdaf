#pragma once
// One 5-second timer per player before it goes back to its chosen output. A
// second listing of the same target keeps the running timer; another target
// restarts it. When a timer fires its entry is removed first, then onDue runs
// (the coordinator queues the return itself). Loop thread only.
#include <chrono>
#include <functional>
#include <map>

#include "core/async/event_loop.h"
#include "features/playback_host/routing/output_routing_types.h"

namespace yosk::playback_host {

class SingleModeReturnSchedule {
 public:
  static constexpr std::chrono::seconds kDelay{5};

  explicit SingleModeReturnSchedule(std::function<void(const PlaybackHostDeviceId&)> onDue);
  ~SingleModeReturnSchedule();
  SingleModeReturnSchedule(const SingleModeReturnSchedule&) = delete;
  SingleModeReturnSchedule& operator=(const SingleModeReturnSchedule&) = delete;

  void listed(const PlaybackHostDeviceId& player, const WindowsEndpointId& target);
  void cancel(const PlaybackHostDeviceId& player);
  // The target of the player's pending return, if any.
  std::optional<WindowsEndpointId> pendingTarget(const PlaybackHostDeviceId& player) const;

 private:
  struct Pending {
    WindowsEndpointId target;
    async::TimerId timer;
  };

  async::EventLoop& loop_;
  std::function<void(const PlaybackHostDeviceId&)> onDue_;
  std::map<PlaybackHostDeviceId, Pending> pending_;
};

}  // namespace yosk::playback_host
