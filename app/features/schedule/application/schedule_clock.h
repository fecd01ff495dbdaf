#pragma once
// The current time in a named zone, from the loop's wall clock, so tests
// move it on the virtual clock. A zone the time-zone database lacks throws
// its not-found error.
#include <functional>
#include <string>

#include "core/async/event_loop.h"
#include "core/di/di.h"
#include "features/schedule/domain/schedule_evaluation.h"

namespace yosk::schedule {

using ScheduleNowIn = std::function<ZonedTime(const std::string& zone)>;

inline ZonedTime zonedNowFromLoop(const std::string& zone) {
  return ZonedTime(date::locate_zone(zone),
                   date::floor<std::chrono::seconds>(async::EventLoop::current().wallNow()));
}

inline const auto scheduleNowInTimezoneProvider =
    di::Provider<ScheduleNowIn>("scheduleNowInTimezoneProvider", [](di::Ref) { return ScheduleNowIn(zonedNowFromLoop); });

}  // namespace yosk::schedule
