#pragma once
// A PlayerScreenSource whose state the test sets; each set() is delivered
// synchronously to the listeners.
#include <utility>

#include "features/player/presentation/screens/player_screen_source.h"

namespace yosk::player::testing {

class FakePlayerScreenSource final : public PlayerScreenSource {
 public:
  explicit FakePlayerScreenSource(PlayerScreenState initial = {}) : state_(std::move(initial)) {}

  PlayerScreenState current() const override { return state_; }
  async::Stream<PlayerScreenState> changes() const override { return changes_.stream(); }

  void set(PlayerScreenState next) {
    state_ = std::move(next);
    changes_.add(state_);
  }
  template <class F>
  void update(F change) {
    auto next = state_;
    change(next);
    set(std::move(next));
  }

 private:
  PlayerScreenState state_;
  async::StreamController<PlayerScreenState> changes_ = async::StreamController<PlayerScreenState>::broadcast(
      /*sync=*/true);
};

}  // namespace yosk::player::testing
