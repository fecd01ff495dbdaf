#pragma once
// Whether the player's output is gone, whether it is to resume when the
// output returns, and how often the host was asked to recover the output
// (the host acts when the counter rises). Only the now-playing notifier
// changes it. Loop thread only.
#include "core/di/di.h"
#include "features/player/domain/player_state.h"

namespace yosk::player {

class OutputRouteRecoveryController : public di::Notifier<OutputRouteRecoveryState> {
 public:
  OutputRouteRecoveryState build() override { return {}; }
  OutputRouteRecoveryState current() const { return state(); }

  // The output went away: resume when the player was playing.
  void markLost(bool resume) {
    auto next = state();
    next.lost = true;
    next.resume = resume;
    ++next.requestCounter;
    setState(next);
  }
  // An operation was refused while the output is recovered: ask again, and play once it is back.
  void requestRecovery() {
    auto next = state();
    next.resume = true;
    ++next.requestCounter;
    setState(next);
  }
  void setResume(bool resume) {
    auto next = state();
    next.resume = resume;
    setState(next);
  }
  // The output is back; the counter keeps counting.
  void clear() { setState({false, false, state().requestCounter}); }
};

inline const auto outputRouteRecoveryProvider =
    di::NotifierProvider<OutputRouteRecoveryController>("outputRouteRecoveryProvider");

}  // namespace yosk::player
