#pragma once
// When the host's players start: 250 ms after the window's first frame, and
// not before the host is built, whichever comes last. The render surface is
// repaired when the delay ends; the start pass then runs once.
//
// Loop thread only; the delay runs on the loop's clock.
#include <chrono>
#include <functional>

#include "core/async/event_loop.h"
#include "core/async/future.h"

namespace yosk::playback_host {

class HostFirstFrameStart {
 public:
  static constexpr std::chrono::milliseconds kDelay{250};

  explicit HostFirstFrameStart(std::function<void()> repairRenderSurface)
      : repairRenderSurface_(std::move(repairRenderSurface)) {}

  // The first frame is up; later calls do nothing.
  void firstFrame() {
    if (framed_) return;
    framed_ = true;
    delay_ = async::Timer::oneShot(kDelay, [this] {
      settled_ = true;
      if (repairRenderSurface_) repairRenderSurface_();
      startOnce();
    });
  }
  // The host is built: `start` runs the first start pass.
  void hostBuilt(std::function<async::Future<void>()> start) {
    start_ = std::move(start);
    startOnce();
  }
  bool started() const { return started_; }

 private:
  void startOnce() {
    if (!settled_ || !start_ || started_) return;
    started_ = true;
    async::detach(start_());
  }

  std::function<void()> repairRenderSurface_;
  std::function<async::Future<void>()> start_;
  async::Timer delay_;
  bool framed_ = false;
  bool settled_ = false;
  bool started_ = false;
};

}  // namespace yosk::playback_host
