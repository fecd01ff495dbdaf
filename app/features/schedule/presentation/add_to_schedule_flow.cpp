/*
 * Adds a channel to a device's schedule as one chain of coroutines: load the editor, ask for a
 * slot, save the channel to the library, put the slot in the draft and save it. Load and save
 * failures become messages. A draft the user can repair is kept; otherwise the slot is taken out
 * again, along with a library save made by this action. The subscription taken at the start holds
 * the editor until the action ends or, after a pinned message, until that message closes.
 */
#include "features/schedule/presentation/add_to_schedule_flow.h"

#include <exception>

#include "core/network/identity/device_identity.h"
#include "features/channels/data/channels_repository_impl.h"
#include "features/library/application/saved_playlists.h"

namespace yosk::schedule {

// A device named by the route wins over the paired one. The result is empty when there is neither,
// or when the paired device has an empty id.
std::optional<std::string> scheduleDeviceIdOf(const player::RouteLocation& location,
                                              di::ProviderContainer& container) {
  if (auto routes = player::devicePlayerRoutesOf(location)) return routes->deviceId();
  const auto paired = container.read(network::pairedDeviceControllerProvider);
  if (const auto* info = paired.value(); info && *info && !(*info)->deviceId.empty()) return (*info)->deviceId;
  return std::nullopt;
}

// Tells commit what to do with the slot after a failed save: true leaves it in the draft for the
// user to correct, false has it removed.
bool isFixableSaveError(ScheduleSaveErrorKind kind) {
  using K = ScheduleSaveErrorKind;
  // There is no default case, so compilers that warn about unhandled enum values will point here
  // when a kind is added.
  switch (kind) {
    case K::overlap:
    case K::tooManyEntries:
    case K::tooManyEntriesWithSeasonal:
    case K::invalidEntry:
    case K::invalidSeason:
    case K::seasonalOverlap:
    case K::tooManySeasons:
    case K::serverInvalidArgument:
      return true;
    case K::seasonalDisabled:
    case K::deviceAppOutdated:
    case K::versionConflict:
    case K::permissionDenied:
    case K::unavailable:
      return false;
  }
  return false;
}

namespace {

// Only savedNow may be rolled back; a channel that was in the library before the action has to
// stay there.
enum class LibraryStep { savedNow, alreadyThere };

// One action; shared with the pinned message's close, which may come later.
struct AddToScheduleFlow : std::enable_shared_from_this<AddToScheduleFlow> {
  AddToScheduleContext ui;
  std::string deviceId;
  channels::Playlist playlist;
  std::optional<di::ProviderSubscription> editorSubscription;
  bool pinned = false;

  di::ProviderContainer& container() const { return *ui.container; }
  std::string text(std::string_view key) const { return ui.localizations->text(key); }
  std::shared_ptr<ScheduleEditor> editor() const {
    return container().read(scheduleEditorProvider(deviceId).notifier());
  }

  void releaseUnlessPinned() {
    if (!pinned) editorSubscription.reset();
  }

  void show(std::string message, std::optional<std::string> actionLabel = std::nullopt, bool pin = false) {
    ScheduleSnackBar bar{std::move(message), std::move(actionLabel), {}};
    if (bar.actionLabel) {
      // Copies the callback and the route, so the button still works after the flow object is
      // gone.
      bar.action = [replace = ui.replaceLocation, route = ui.scheduleRoute] { replace(route); };
    }
    auto closed = ui.messenger->show(std::move(bar));
    if (!pin) {
      closed.ignore();
      return;
    }
    pinned = true;
    // The callback owns the flow, which keeps the editor subscription alive until the message
    // closes. With pinned set, releaseUnlessPinned leaves the subscription to this callback.
    closed.onComplete([self = shared_from_this()](const async::Future<void>&) { self->editorSubscription.reset(); });
  }

  async::Future<std::optional<ScheduleEditorData>> loadEditor() {
    // A member coroutine holds only a bare this; the shared pointer keeps the object alive while
    // it is suspended. The other member coroutines start the same way.
    auto self = shared_from_this();
    // The listener does nothing with changes; it is registered before the read so that the editor
    // is already in use while it loads.
    editorSubscription = container().listen(scheduleEditorProvider(deviceId), [](const auto&, const auto&) {});
    std::optional<ScheduleEditorData> data;
    try {
      auto loading = container().read(scheduleEditorProvider(deviceId).future());
      data = co_await loading;
    } catch (...) {
      show(text("scheduleLoadFailed"));
      co_return std::nullopt;
    }
    if (data->isReadOnly) {
      show(text("scheduleReadOnly"));
      co_return std::nullopt;
    }
    co_return data;
  }

  // An override beats the playlist's own flag in both directions: an override of false makes a
  // playlist marked as saved count as missing. Editable playlists count as present whatever the
  // flags say.
  bool alreadyInLibrary() const {
    if (playlist.editable) return true;
    const auto overrides = container().read(library::savedOverridesProvider);
    if (auto it = overrides.find(playlist.id); it != overrides.end()) return it->second;
    return playlist.saved;
  }

  async::Future<std::optional<LibraryStep>> saveToLibrary() {
    auto self = shared_from_this();
    if (alreadyInLibrary()) co_return LibraryStep::alreadyThere;
    try {
      auto saving = container().read(channels::channelsRepositoryProvider)->saveChannel(playlist.id);
      co_await saving;
    } catch (...) {
      show(text("scheduleLoadFailed"));
      co_return std::nullopt;
    }
    // Reached only after the service accepted the save, so a failed one leaves the override and
    // the library list untouched.
    container().read(library::savedOverridesProvider.notifier())->set(playlist.id, true);
    container().invalidate(library::libraryChannelsProvider);
    co_return LibraryStep::savedNow;
  }

  // The override changes only after the service has removed the channel, so a failure leaves it at
  // true, in line with the library. That failure is logged and not thrown, and commit still shows
  // the original save error.
  async::Future<void> rollBackLibrarySave() {
    auto self = shared_from_this();
    try {
      auto unsaving = container().read(channels::channelsRepositoryProvider)->unsaveChannel(playlist.id);
      co_await unsaving;
      container().read(library::savedOverridesProvider.notifier())->set(playlist.id, false);
      container().invalidate(library::libraryChannelsProvider);
    } catch (...) {
      if (ui.logger) ui.logger->warn("schedule.add", "library save rollback failed", std::current_exception());
    }
  }

  async::Future<void> commit(ScheduleEntry slot, bool wasDirty) {
    auto self = shared_from_this();
    // The library comes first: if that save fails, commit ends before the draft has been touched.
    auto libraryStepping = saveToLibrary();
    const auto library = co_await libraryStepping;
    if (!library) co_return;
    const bool savedNow = *library == LibraryStep::savedNow;

    const bool seasonal = slot.isSeasonal();
    auto e = editor();
    if (seasonal) {
      e->addSeasonalEntry(slot);
    } else {
      e->addEntry(slot);
    }
    const auto after = e->data();
    // Counted right after the add, for a later removal: a list that had one slot now has length 2,
    // and length - 1 = 1 is the index to take out.
    const std::ptrdiff_t length =
        after ? static_cast<std::ptrdiff_t>(seasonal ? after->seasonalEntries.size() : after->entries.size()) : 0;

    // Saving now would also send edits the user had not saved yet, so the slot joins them in the
    // draft and the schedule page opens. The pinned message keeps the editor held meanwhile.
    if (wasDirty) {
      ui.replaceLocation(ui.scheduleRoute);
      show(text(savedNow ? "scheduleAddedToDraftSaved" : "scheduleAddedToDraft"), std::nullopt, true);
      co_return;
    }
    auto saving = e->save();
    const auto error = co_await saving;
    if (!error) {
      // A schedule that is off never plays the slot: the text says so instead of "added".
      const auto saved = e->data();
      if (saved && !saved->enabled) {
        show(text(savedNow ? "scheduleAddedSavedScheduleOff" : "scheduleAddedScheduleOff"), text("scheduleViewSchedule"));
      } else {
        show(text(savedNow ? "scheduleAddedSaved" : "scheduleAdded"), text("scheduleViewSchedule"));
      }
      co_return;
    }
    const auto message = scheduleSaveErrorMessage(*ui.localizations, *error);
    // The slot and any library save stay in place here; the message is pinned so that the draft is
    // still held when the user opens the schedule.
    if (isFixableSaveError(*error)) {
      show(message, text("scheduleOpenSchedule"), true);
      co_return;
    }
    if (seasonal) {
      e->removeSeasonalEntryAt(length - 1);
    } else {
      e->removeEntryAt(length - 1);
    }
    if (savedNow) {
      auto rollingBack = rollBackLibrarySave();
      // Awaited before the message, so the error appears once the undo has finished or failed.
      co_await rollingBack;
    }
    show(message);
  }

  async::Future<void> run(std::optional<int> startMinute, std::optional<int> endMinute) {
    auto self = shared_from_this();
    auto loading = loadEditor();
    const auto data = co_await loading;
    // The screen may have closed during the load. An unset mounted callback counts as still open.
    if (!data || (ui.mounted && !ui.mounted())) co_return;
    ScheduleEntryFormArgs args;
    args.initialChannelId = playlist.id;
    args.initialChannelName = playlist.name;
    args.initialStartMinute = startMinute;
    args.initialEndMinute = endMinute;
    auto opening = ui.openForm(std::move(args));
    const auto slot = co_await opening;
    // Closing the form without a slot needs no undo, since the library and the draft change only
    // in commit.
    if (!slot) co_return;
    // The dirty flag comes from the data loaded before the form opened, so the slot about to be
    // added does not count as an earlier edit.
    auto committing = commit(*slot, data->dirty());
    co_await committing;
  }
};

}  // namespace

async::Future<void> addChannelToSchedule(AddToScheduleContext context, std::string deviceId,
                                         channels::Playlist playlist, std::optional<int> startMinute,
                                         std::optional<int> endMinute) {
  // The flow must be owned by a shared_ptr, because its members call shared_from_this.
  auto flow = std::make_shared<AddToScheduleFlow>();
  flow->ui = std::move(context);
  flow->deviceId = std::move(deviceId);
  flow->playlist = std::move(playlist);
  // The exception is kept and rethrown at the end, so the subscription is released on success and
  // failure alike.
  std::exception_ptr failure;
  try {
    auto running = flow->run(startMinute, endMinute);
    co_await running;
  } catch (...) {
    failure = std::current_exception();
  }
  flow->releaseUnlessPinned();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace yosk::schedule
