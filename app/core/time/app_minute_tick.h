#pragma once
// One shared beat for everything that plays by the wall clock: a tick every
// 60 seconds from the build, and one at once whenever the app comes back to
// the foreground. Listeners read the wall clock themselves.
#include <memory>
#include <optional>

#include "core/async/event_loop.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "core/time/app_lifecycle.h"

namespace yosk::time {

// `resumed` is true for the first tick and for ticks caused by a return to
// the foreground. No ==: every tick is a new state, so listeners hear each
// one even when two are alike.
struct MinuteTick {
  bool resumed = true;
};

// The application's lifecycle; none (the default) gives periodic ticks
// only. The host overrides it with the window's (QtAppLifecycle).
inline const auto appLifecycleProvider = di::Provider<std::shared_ptr<AppLifecycle>>(
    "appLifecycleProvider", [](di::Ref) { return std::shared_ptr<AppLifecycle>(); });

class AppMinuteTick : public di::Notifier<MinuteTick> {
 public:
  static constexpr async::Duration kPeriod = std::chrono::seconds(60);

  // Restarts the period from now (the resume observer is made when there is
  // none); the state is a resumed tick. The teardown, run before a rebuild
  // and at disposal, stops both.
  MinuteTick build() override;

 private:
  std::shared_ptr<AppLifecycle> lifecycle_;
  std::optional<async::Subscription> observer_;
  async::Timer timer_;
};

inline const auto appMinuteTickProvider = di::NotifierProvider<AppMinuteTick>("appMinuteTickProvider");

}  // namespace yosk::time
