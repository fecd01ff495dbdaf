/*
 * Keeps one view value in step with several providers. Their subscriptions call follow, which
 * swaps the per-device subscriptions when the paired device changes, or rebuild, which computes a
 * whole new view and reports it only if it differs. Actions do not edit the view: they go to the
 * device's editor, whose changes come back through its provider, or they change the screen's own
 * state and rebuild. Each coroutine copies alive_ before it suspends and tests the copy before it
 * touches the screen again, since the screen may be destroyed in between.
 */
#include "features/schedule/presentation/schedule_screen.h"

#include <date/tz.h>

#include "core/async/event_loop.h"
#include "core/network/identity/device_identity.h"
#include "core/utils/errors.h"
#include "features/channels/application/explore_state.h"
#include "features/library/application/saved_playlists.h"
#include "features/schedule/application/own_schedule.h"
#include "features/schedule/domain/schedule_validation.h"

namespace yosk::schedule {

namespace {

// The index is the bit number in an entry's dowMask, so the order, Monday first, must not change.
constexpr const char* kWeekdayKeys[] = {"scheduleDayMon", "scheduleDayTue", "scheduleDayWed", "scheduleDayThu",
                                        "scheduleDayFri", "scheduleDaySat", "scheduleDaySun"};

// Asks again on each call, so a daylight saving change is picked up. If the time zone database or
// the current zone cannot be read, the computer counts as being on UTC.
std::chrono::seconds systemOffset() {
  try {
    return date::current_zone()->get_info(std::chrono::system_clock::now()).offset;
  } catch (...) {
    return std::chrono::seconds(0);
  }
}

// A detached action whose failure has nowhere else to go.
template <class T>
void drop(async::Future<T> f) {
  f.ignore();
}

}  // namespace

bool zoneDiffersFromComputer(const std::string& zone, std::chrono::system_clock::time_point now,
                             std::chrono::seconds computerOffset) {
  if (zone.empty()) return false;
  try {
    // Compares offsets at this moment, not names, so the answer for the same two zones can change
    // when one of them changes its clocks. locate_zone throws on an unknown name, which the catch
    // turns into false.
    return date::locate_zone(zone)->get_info(now).offset != computerOffset;
  } catch (...) {
    return false;
  }
}

// Builds the text key from the group and the count: three seasonal slots use
// "scheduleSeasonalTitleMany" with count "3", one uses "scheduleSeasonalTitleOne". Both bases need
// all three endings among the texts.
std::string groupTitle(const i18n::AppLocalizations& l10n, bool seasonal, std::size_t count) {
  const std::string base = seasonal ? "scheduleSeasonalTitle" : "scheduleDefaultTitle";
  if (count == 0) return l10n.text(base + "None");
  if (count == 1) return l10n.text(base + "One");
  return l10n.format(base + "Many", {{"count", std::to_string(count)}});
}

// Goes through the save error kinds, so a slot refused before saving is worded like the matching
// failure of a save.
std::string validationMessage(const i18n::AppLocalizations& l10n, ScheduleValidationErrorCode code) {
  return scheduleSaveErrorMessage(l10n, saveErrorKindOf(code));
}

ScheduleScreen::ScheduleScreen(di::ProviderContainer& container, const i18n::AppLocalizations& l10n,
                               ScheduleScreenPorts ports, std::function<void()> changed)
    : container_(container), l10n_(&l10n), ports_(std::move(ports)), changed_(std::move(changed)) {
  // Has to be filled in before follow below, which rebuilds and may call it; calling an empty
  // std::function throws.
  if (!ports_.computerOffset) ports_.computerOffset = systemOffset;
  subscriptions_.push_back(
      container_.listen(network::pairedDeviceControllerProvider, [this](const auto&, const auto&) { follow(); }));
  subscriptions_.push_back(
      container_.listen(library::libraryPickerPlaylistsProvider, [this](const auto&, const auto&) { rebuild(); }));
  // Sets deviceId_ before the next listener is added. That one fires at once and skips its copy
  // while the id is empty, so in the other order an already paired device would miss the first
  // one.
  follow();
  subscriptions_.push_back(container_.listen(
      ownScheduleProvider,
      [this](const auto&, const di::AsyncValue<std::optional<DeviceSchedule>>& next) {
        // The pointer is null without a value, and what it points to is empty when there is no
        // schedule; neither reaches the editor.
        const auto* schedule = next.value();
        if (schedule && *schedule && !deviceId_.empty()) editor()->syncFromServerCopy(**schedule);
      },
      {.fireImmediately = true}));
}

// Suspended coroutines hold their own copy of the pointer, so they can read the flag after the
// screen's memory is gone.
ScheduleScreen::~ScheduleScreen() { *alive_ = false; }

void ScheduleScreen::setLocalizations(const i18n::AppLocalizations& l10n) {
  // Keeps only the address, so the object must live until the next call or the end of the screen.
  // The view holds finished texts, which is why a new language needs a rebuild.
  l10n_ = &l10n;
  rebuild();
}

void ScheduleScreen::follow() {
  const auto paired = container_.read(network::pairedDeviceControllerProvider);
  const auto* info = paired.value();
  // No value yet and no paired device both give an empty id, which stands for "no device"
  // throughout the class.
  const std::string id = info && *info ? (*info)->deviceId : std::string();
  // Only a real change of device clears the state; a notice with the same id keeps the error line
  // and the expanded group. The old subscriptions go first, so the former device can no longer
  // cause rebuilds.
  if (id != deviceId_) {
    deviceId_ = id;
    editorSubscription_.reset();
    channelSubscriptions_.clear();
    errorLine_.reset();
    seasonalExpanded_ = true;
    if (!deviceId_.empty()) {
      editorSubscription_ =
          container_.listen(scheduleEditorProvider(deviceId_), [this](const auto&, const auto&) { rebuild(); });
    }
  }
  rebuild();
}

// Needs a device id; callers test deviceId_ or data() first.
std::shared_ptr<ScheduleEditor> ScheduleScreen::editor() const {
  return container_.read(scheduleEditorProvider(deviceId_).notifier());
}

std::optional<ScheduleEditorData> ScheduleScreen::data() const {
  if (deviceId_.empty()) return std::nullopt;
  return editor()->data();
}

// Looks for a name in the library first, then in the channel's metadata, and falls back to the
// bare id. Sets missing only when the metadata request ended in notFound.
std::string ScheduleScreen::channelLine(const std::string& channelId, bool& missing) const {
  missing = false;
  const auto library = container_.read(library::libraryPickerPlaylistsProvider);
  if (const auto* playlists = library.value()) {
    for (const auto& p : *playlists) {
      if (p.id == channelId) return p.name;
    }
  }
  // Uses only metadata that watchChannels or other code has already brought in, so building a line
  // does not start a request of its own.
  if (!container_.exists(channels::channelMetaProvider(channelId))) return channelId;
  const auto meta = container_.read(channels::channelMetaProvider(channelId));
  if (const auto* m = meta.settled()) return m->playlist.name.empty() ? channelId : m->playlist.name;
  if (meta.hasError() && !meta.isLoading()) {
    try {
      // Rethrowing is the way to learn the type behind a stored exception. Other failures, such as
      // a lost connection, do not prove the channel is gone, so they leave the id as the line and
      // play now enabled.
      std::rethrow_exception(meta.error());
    } catch (const ConnectError& e) {
      if (e.code() == ConnectCode::notFound) {
        missing = true;
        return l10n_->format("scheduleChannelGone", {{"id", channelId}});
      }
    } catch (...) {
    }
  }
  return channelId;
}

// Runs on every rebuild but subscribes at most once per channel, even if several slots share it.
// Channels found in the library are passed over, as their names come from there. A subscription
// stays until the device changes.
void ScheduleScreen::watchChannels(const ScheduleEditorData& data) {
  const auto library = container_.read(library::libraryPickerPlaylistsProvider);
  auto inLibrary = [&](const std::string& id) {
    if (const auto* playlists = library.value()) {
      for (const auto& p : *playlists) {
        if (p.id == id) return true;
      }
    }
    return false;
  };
  for (const auto* list : {&data.entries, &data.seasonalEntries}) {
    for (const auto& e : *list) {
      if (e.channelId.empty() || inLibrary(e.channelId) || channelSubscriptions_.count(e.channelId)) continue;
      channelSubscriptions_.emplace(
          e.channelId, container_.listen(channels::channelMetaProvider(e.channelId),
                                         [this](const auto&, const auto&) { rebuild(); }));
    }
  }
}

ScheduleCardView ScheduleScreen::cardOf(const ScheduleEntry& entry) const {
  ScheduleCardView card;
  card.times = clockText(entry.startMinute) + "\u2013" + clockText(entry.endMinute);
  card.overnight = entry.isOvernight();
  if (entry.isSeasonal()) {
    // Bounds 1201 and 131 come out as "01/12 – 31/01".
    card.seasonLabel = monthDayText(entry.season.seasonStartMd) + " \u2013 " + monthDayText(entry.season.seasonEndMd);
  }
  for (int d = 0; d < 7; ++d) {
    // A mask of 17 is 1 + 16, bits 0 and 4, and gives Monday and Friday.
    if (entry.dowMask & (1 << d)) card.weekdays.push_back(l10n_->text(kWeekdayKeys[d]));
  }
  card.sourceName = entry.sourceScheduleName;
  // Tests whether a volume is set, not its value, so a volume of 0 still shows "0%".
  if (entry.volume) {
    card.volumeText = std::to_string(*entry.volume) + "%";
    card.volumeLabel = l10n_->format("scheduleVolumeBadge", {{"volume", std::to_string(*entry.volume)}});
  }
  card.shuffle = entry.shuffle;
  bool missing = false;
  card.channelLine = channelLine(entry.channelId, missing);
  card.playNowEnabled = !missing;
  return card;
}

void ScheduleScreen::rebuild() {
  // A fresh view starts as progress, and stays so without a device or while the first load runs.
  ScheduleScreenView next;
  if (!deviceId_.empty()) {
    const auto state = container_.read(scheduleEditorProvider(deviceId_));
    // A settled error wins over a value that is still held and ends in the failed branch. An error
    // during a new load does not: the held value, if there is one, stays on screen.
    if (const auto* d = state.value(); d && !(state.hasError() && !state.isLoading())) {
      // Has to come before the cards are built, because channelLine ignores metadata whose
      // provider does not exist yet.
      watchChannels(*d);
      if (d->isReadOnly) {
        next.body = ScheduleScreenView::Body::readOnly;
        next.message = l10n_->text("scheduleReadOnly");
      } else {
        next.body = ScheduleScreenView::Body::editor;
        next.updatedElsewhere = d->serverHasNewerVersion;
        next.enabled = d->enabled;
        if (zoneDiffersFromComputer(d->timezone, async::EventLoop::current().wallNow(), ports_.computerOffset())) {
          next.zoneLine = l10n_->format("scheduleZoneTime", {{"zone", d->timezone}});
        }
        next.defaults.title = groupTitle(*l10n_, false, d->entries.size());
        next.defaults.emptyMessage = l10n_->text("scheduleNoSlots");
        next.defaults.addLabel = l10n_->text("scheduleAddSlot");
        for (const auto& e : d->entries) next.defaults.cards.push_back(cardOf(e));
        next.seasonal.title = groupTitle(*l10n_, true, d->seasonalEntries.size());
        next.seasonal.description = l10n_->text("scheduleSeasonalDescription");
        next.seasonal.expanded = seasonalExpanded_;
        next.seasonal.collapsible = true;
        next.seasonal.addLabel = l10n_->text("scheduleAddSeasonalSlot");
        for (const auto& e : d->seasonalEntries) next.seasonal.cards.push_back(cardOf(e));
        next.errorLine = errorLine_.value_or("");
        next.saving = d->saving;
        next.saveEnabled = d->dirty() && !d->saving;
      }
    } else if (state.hasError() && !state.isLoading()) {
      next.body = ScheduleScreenView::Body::failed;
      next.message = l10n_->text("scheduleLoadFailed");
    }
  }
  // Drops rebuilds that change nothing visible. The view is stored before the callback, so a
  // listener that calls view() reads the new one.
  if (next == view_) return;
  view_ = std::move(next);
  if (changed_) changed_();
}

async::Future<void> ScheduleScreen::refresh() {
  if (deviceId_.empty()) co_return;
  auto alive = alive_;
  // Runs on its own; only the editor's outcome below decides which message is shown.
  drop(container_.read(ownScheduleProvider.notifier())->refresh());
  auto e = editor();
  auto refreshing = e->refreshIfClean();
  const auto outcome = co_await refreshing;
  if (!*alive) co_return;
  // Unsaved edits are kept, and the user is offered a reload instead. The action captures the
  // editor and not the screen, so it still works after the screen has closed.
  if (outcome == ScheduleRefreshOutcome::dirtyDraft) {
    drop(ports_.messenger->show({l10n_->text("scheduleUnsavedReload"), l10n_->text("scheduleReload"),
                                 [e] { drop(e->reload()); }}));
  } else if (outcome == ScheduleRefreshOutcome::failed) {
    drop(ports_.messenger->show({l10n_->text("scheduleLoadFailed"), std::nullopt, {}}));
  }
}

void ScheduleScreen::setEnabled(bool enabled) {
  if (data()) editor()->setEnabled(enabled);
}

async::Future<void> ScheduleScreen::add(bool seasonal) { return addOrEdit(std::nullopt, std::nullopt, seasonal); }

async::Future<void> ScheduleScreen::edit(bool seasonal, std::size_t index) {
  const auto d = data();
  if (!d) return async::Future<void>::value();
  const auto& list = seasonal ? d->seasonalEntries : d->entries;
  // The index comes from a drawn card, and the list may have become shorter since.
  if (index >= list.size()) return async::Future<void>::value();
  return addOrEdit(index, list[index], seasonal);
}

// Adds when index is empty and replaces otherwise. The parameters are taken by value because the
// coroutine outlives its caller: edit passes an element of a local copy that is gone once edit
// returns.
async::Future<void> ScheduleScreen::addOrEdit(std::optional<std::size_t> index, std::optional<ScheduleEntry> initial,
                                              bool startSeasonal) {
  auto alive = alive_;
  ScheduleEntryFormArgs args;
  args.initial = initial;
  args.startSeasonal = startSeasonal;
  auto opening = ports_.openForm(std::move(args));
  const auto slot = co_await opening;
  if (!slot || !*alive) co_return;
  // Read again, since the schedule may have changed or the device may have gone while the form was
  // open.
  const auto d = data();
  if (!d) co_return;
  auto defaults = d->entries;
  auto seasonals = d->seasonalEntries;
  const bool seasonal = slot->isSeasonal();
  auto& target = seasonal ? seasonals : defaults;
  if (!index) {
    target.push_back(*slot);
  } else if (*index < target.size()) {
    target[*index] = *slot;
  } else {
    co_return;
  }
  // The change is tried on copies first, so a schedule that fails validation never reaches the
  // editor and the draft stays as it was.
  if (const auto error = validateSchedule(defaults, seasonals)) {
    errorLine_ = validationMessage(*l10n_, error->code);
    rebuild();
    co_return;
  }
  errorLine_.reset();
  // Opens the group so that the new card can be seen.
  if (!index && seasonal) seasonalExpanded_ = true;
  auto e = editor();
  if (!index) {
    seasonal ? e->addSeasonalEntry(*slot) : e->addEntry(*slot);
  } else {
    const auto at = static_cast<std::ptrdiff_t>(*index);
    seasonal ? e->updateSeasonalEntryAt(at, *slot) : e->updateEntryAt(at, *slot);
  }
  rebuild();
}

async::Future<void> ScheduleScreen::remove(bool seasonal, std::size_t index) {
  auto alive = alive_;
  auto asking = ports_.confirmDelete();
  const bool confirmed = co_await asking;
  // The order matters: data() reads members, so it may run only after the alive test has passed.
  if (!confirmed || !*alive || !data()) co_return;
  const auto at = static_cast<std::ptrdiff_t>(index);
  seasonal ? editor()->removeSeasonalEntryAt(at) : editor()->removeEntryAt(at);
}

async::Future<void> ScheduleScreen::save() {
  if (!data()) co_return;
  auto alive = alive_;
  // Takes away the message of an earlier attempt before the new one starts.
  errorLine_.reset();
  rebuild();
  auto e = editor();
  auto saving = e->save();
  const auto error = co_await saving;
  if (!*alive) co_return;
  // The awaited value is an error or none, and none means saved.
  if (!error) {
    drop(ports_.messenger->show({l10n_->text("scheduleSaved"), std::nullopt, {}}));
  } else if (*error == ScheduleSaveErrorKind::versionConflict) {
    auto asking = ports_.confirmReload();
    const bool reload = co_await asking;
    // The dialog was a second suspension, so the flag is tested again. The reload goes through the
    // local editor pointer and nothing touches the screen after it.
    if (reload && *alive) {
      auto reloading = e->reload();
      co_await reloading;
    }
  } else {
    errorLine_ = scheduleSaveErrorMessage(*l10n_, *error);
    rebuild();
  }
}

async::Future<void> ScheduleScreen::reload() {
  if (!data()) return async::Future<void>::value();
  return editor()->reload();
}

void ScheduleScreen::setSeasonalExpanded(bool expanded) {
  // Kept outside view_, because rebuild makes each view from scratch and would otherwise lose it.
  seasonalExpanded_ = expanded;
  rebuild();
}

async::Future<void> ScheduleScreen::runNow(bool seasonal, std::size_t index) {
  const auto d = data();
  if (!d) return async::Future<void>::value();
  const auto& list = seasonal ? d->seasonalEntries : d->entries;
  if (index >= list.size()) return async::Future<void>::value();
  // Plays the slot as it stands in the editor, unsaved edits included.
  return ports_.runNow(list[index]);
}

}  // namespace yosk::schedule
