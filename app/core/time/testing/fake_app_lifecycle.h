/*
 * Holds a state in memory, resumed at first, and publishes what set() changes, with no Qt behind
 * it.
 */
#pragma once
// A lifecycle the test moves by hand.
#include "core/time/app_lifecycle.h"

namespace yosk::time::testing {

class FakeAppLifecycle final : public AppLifecycle {
 public:
  AppLifecycleState state() const override { return state_; }
  async::Stream<AppLifecycleState> states() const override { return states_.stream(); }
  void set(AppLifecycleState s) {
    // Setting the state already held publishes nothing, as in QtAppLifecycle::refresh(), so a
    // first set(resumed) is silent.
    if (s == state_) return;
    state_ = s;
    states_.add(s);
  }
  bool hasListener() const { return states_.hasListener(); }

 private:
  AppLifecycleState state_ = AppLifecycleState::resumed;
  async::StreamController<AppLifecycleState> states_ =
      async::StreamController<AppLifecycleState>::broadcast(true);
};

}  // namespace yosk::time::testing
