#pragma once
// One shared beat for everything that plays by the wall clock: a tick every
// 60 seconds from the build, and one at once whenever the app comes back to
// the foreground. Listeners read the wall clock themselves.
#include <optional>

#include "core/async/event_loop.h"
#include "core/async/stream.h"
#include "core/time/app_lifecycle.h"

namespace yosk::time {

// `resumed` is true for the first tick and for ticks caused by a return to
// the foreground. Every tick is a new event, even when two are alike.
struct MinuteTick {
  bool resumed = true;
};

class AppMinuteTick {
 public:
  static constexpr async::Duration kPeriod = std::chrono::seconds(60);

  // Builds at once on the current loop. `lifecycle` may be null (no resume
  // ticks); it must outlive this object or its dispose().
  explicit AppMinuteTick(AppLifecycle* lifecycle);
  ~AppMinuteTick();
  AppMinuteTick(const AppMinuteTick&) = delete;
  AppMinuteTick& operator=(const AppMinuteTick&) = delete;

  // Runs again when the owner rebuilds: restarts the period from now; the
  // lifecycle observer is made once. The state becomes a resumed tick.
  void build();
  // Stops the period and the observer; nothing is published afterwards.
  void dispose();

  const MinuteTick& state() const { return state_; }
  // Delivers every tick synchronously, in order; no replay of the current
  // state (read state() for it).
  async::Stream<MinuteTick> ticks() const { return ticks_.stream(); }

 private:
  void publish(MinuteTick tick);

  AppLifecycle* lifecycle_;
  std::optional<async::Subscription> observer_;
  async::Timer timer_;
  MinuteTick state_;
  async::StreamController<MinuteTick> ticks_ = async::StreamController<MinuteTick>::broadcast(true);
  bool disposed_ = false;
};

}  // namespace yosk::time
