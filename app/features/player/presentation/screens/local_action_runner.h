#pragma once
// Runs a playback action a person started on this computer. A player's
// runtime binds it to its support runner (which first takes the player back
// from support staff while a support session holds it). Contract: loop
// thread only; run() calls the action at most once and its future
// completes when the action has, failing with the runner's or the action's
// error.
#include <functional>

#include "core/async/future.h"

namespace yosk::player {

class LocalActionRunner {
 public:
  using Action = std::function<async::Future<void>()>;
  virtual ~LocalActionRunner() = default;
  virtual async::Future<void> run(Action action) = 0;
};

// Runs every action at once.
class ImmediateLocalActionRunner final : public LocalActionRunner {
 public:
  async::Future<void> run(Action action) override { return async::futureOf(std::move(action)); }
};

}  // namespace yosk::player
