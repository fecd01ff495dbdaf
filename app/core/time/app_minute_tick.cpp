#include "core/time/app_minute_tick.h"

namespace yosk::time {

AppMinuteTick::AppMinuteTick(AppLifecycle* lifecycle) : lifecycle_(lifecycle) { build(); }

AppMinuteTick::~AppMinuteTick() { dispose(); }

void AppMinuteTick::build() {
  if (disposed_) return;
  if (!observer_ && lifecycle_ != nullptr) {
    observer_ = lifecycle_->states().listen([this](const AppLifecycleState& state) {
      if (state == AppLifecycleState::resumed) publish(MinuteTick{true});
    });
  }
  timer_ = async::Timer::periodic(kPeriod, [this] { publish(MinuteTick{false}); });
  state_ = MinuteTick{true};
}

void AppMinuteTick::dispose() {
  if (disposed_) return;
  disposed_ = true;
  timer_.cancel();
  observer_.reset();
  ticks_.close();
}

void AppMinuteTick::publish(MinuteTick tick) {
  if (disposed_) return;
  state_ = tick;
  ticks_.add(tick);
}

}  // namespace yosk::time
