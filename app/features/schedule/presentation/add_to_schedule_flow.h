#pragma once
// "Add to schedule" of the channel screens: the slot form prefilled with the
// channel, the channel put into the library when it is not there, the slot
// added to the device's draft, and a save at once when the draft had no
// other changes. Fixable save errors keep the slot in the draft and pin the
// editor until their message closes; other errors take the slot out again
// and undo a library save this flow made. Every outcome ends in one
// message. Loop thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/i18n/app_localizations.h"
#include "core/logging/app_logger.h"
#include "features/channels/domain/channel_models.h"
#include "features/player/presentation/routes/player_routes.h"
#include "features/schedule/application/schedule_editor.h"
#include "features/schedule/presentation/schedule_ui_ports.h"

namespace yosk::schedule {

// The view that starts the action.
struct AddToScheduleContext {
  di::ProviderContainer* container = nullptr;
  std::shared_ptr<ScheduleMessenger> messenger;
  // Replaces the current location (no push).
  std::function<void(const std::string&)> replaceLocation;
  const i18n::AppLocalizations* localizations = nullptr;
  // The device-player prefix + "/schedule" under a device's routes, else "/schedule".
  std::string scheduleRoute;
  std::function<bool()> mounted;
  ScheduleEntryFormOpener openForm;
  std::optional<logging::ScopedAppLogger> logger;  // none logs nothing
};

// Whose schedule the channel screens' action edits: the player of the
// device-player route when there is one, else the paired device, else none.
std::optional<std::string> scheduleDeviceIdOf(const player::RouteLocation& location,
                                              di::ProviderContainer& container);

// The kinds a person can fix on the schedule screen.
bool isFixableSaveError(ScheduleSaveErrorKind kind);

// Completes when the flow is over (a pinned editor may live on until its
// message closes). An error escaping the flow propagates after the editor
// was released.
async::Future<void> addChannelToSchedule(AddToScheduleContext context, std::string deviceId,
                                         channels::Playlist playlist, std::optional<int> startMinute = std::nullopt,
                                         std::optional<int> endMinute = std::nullopt);

}  // namespace yosk::schedule
