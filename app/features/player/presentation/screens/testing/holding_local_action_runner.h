#pragma once
// A LocalActionRunner that holds every action until the test lets it run,
// as the support runner does while it takes the player back, or fails it
// as a failed take-back does.
#include <deque>

#include "features/player/presentation/screens/local_action_runner.h"

namespace yosk::player::testing {

class HoldingLocalActionRunner final : public LocalActionRunner {
 public:
  async::Future<void> run(Action action) override {
    async::Promise<void> done;
    held_.push_back({std::move(action), done});
    return done.future();
  }
  std::size_t held() const { return held_.size(); }
  // Runs the oldest held action; its future follows the action's.
  void runNext() {
    auto next = std::move(held_.front());
    held_.pop_front();
    next.done.completeFrom(async::futureOf(std::move(next.action)));
  }
  // Fails the oldest held action without running it.
  void failNext(std::exception_ptr error) {
    auto next = std::move(held_.front());
    held_.pop_front();
    next.done.completeError(std::move(error));
  }

 private:
  struct Held {
    Action action;
    async::Promise<void> done;
  };
  std::deque<Held> held_;
};

}  // namespace yosk::player::testing
