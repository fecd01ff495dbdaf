#pragma once
// The application's lifecycle as the app sees it. One seam, two backends:
// qt_app_lifecycle.cpp (the window's activation and exposure) and
// testing/fake_app_lifecycle.h.
// Contract: states() is a broadcast stream delivering on the loop thread;
// it emits a state only when it changes. Owned by whoever creates it; it
// must outlive its listeners' subscriptions or close its stream first.
#include "core/async/stream.h"

namespace yosk::time {

// resumed: visible and focused; inactive: visible, not focused; hidden:
// minimised or not shown; paused: not shown and not expected to come back
// soon (unused on the desktop).
enum class AppLifecycleState { resumed, inactive, hidden, paused };

class AppLifecycle {
 public:
  virtual ~AppLifecycle() = default;
  virtual AppLifecycleState state() const = 0;
  virtual async::Stream<AppLifecycleState> states() const = 0;
};

}  // namespace yosk::time
