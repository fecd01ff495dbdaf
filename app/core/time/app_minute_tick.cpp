/*
 * Feeds one tick state from two sources, a periodic timer and a lifecycle listener that acts on
 * resumed alone; the teardown that build() registers stops both.
 */
#include "core/time/app_minute_tick.h"

namespace yosk::time {

MinuteTick AppMinuteTick::build() {
  ref().onDispose([this] {
    timer_.cancel();
    // The subscription ends before the lifecycle it listens to is released.
    observer_.reset();
    lifecycle_.reset();
  });
  if (!observer_) {
    lifecycle_ = ref().read(appLifecycleProvider);
    if (lifecycle_) {
      observer_ = lifecycle_->states().listen([this](const AppLifecycleState& state) {
        if (state == AppLifecycleState::resumed) setState(MinuteTick{true});
      });
    }
  }
  timer_ = async::Timer::periodic(kPeriod, [this] { setState(MinuteTick{false}); });
  return MinuteTick{true};
}

}  // namespace yosk::time
