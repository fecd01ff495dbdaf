#pragma once
// What the schedule's flows need of the screen that started them, plain so
// that they run on the virtual clock: the snack-bar messenger, the router's
// replace, and the slot form. Loop thread only.
#include <functional>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "features/schedule/domain/device_schedule.h"
#include "features/schedule/presentation/schedule_entry_form.h"

namespace yosk::schedule {

struct ScheduleSnackBar {
  std::string text;
  // With an action the bar stays until dismissed or its action is used;
  // without one it closes by itself after the messenger's usual time.
  std::optional<std::string> actionLabel;
  std::function<void()> action;
};

class ScheduleMessenger {
 public:
  virtual ~ScheduleMessenger() = default;
  // The returned future completes when that bar has closed, for any reason.
  virtual async::Future<void> show(ScheduleSnackBar bar) = 0;
};

// Opens the slot form as a sheet: the submitted slot, or none when dismissed.
using ScheduleEntryFormOpener = std::function<async::Future<std::optional<ScheduleEntry>>(ScheduleEntryFormArgs)>;

}  // namespace yosk::schedule
