/*
 * Keeps an editable draft of one device's schedule beside the copy the service returned, and moves
 * data between the two. Loading goes through load(), whose result becomes the state; edits take a
 * copy from data(), change it and hand it to publish(), so the state is replaced as a whole.
 * save() validates the draft, sends it with the version it was based on and turns the outcome into
 * an error kind or none. Refreshes and pushed server copies compare versions and dirty() first, so
 * that unsaved changes survive them.
 */
#include "features/schedule/application/schedule_editor.h"

#include "core/async/attempt.h"
#include "core/network/identity/device_identity.h"
#include "core/time/app_minute_tick.h"
#include "core/utils/errors.h"
#include "features/schedule/application/own_schedule.h"
#include "features/schedule/data/schedule_repository.h"

namespace yosk::schedule {
namespace {

// Rethrowing is the way to get at the type behind an exception_ptr. The pointer must not be null,
// so call this only after a failed attempt. An error that is not a ConnectError gives none.
std::optional<ConnectCode> connectCodeOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ConnectError& e) {
    return e.code();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

// Sets the server side and the draft side to the same values, so the result is not dirty. The
// saving and newer-version flags fall back to false because the object starts from its defaults.
ScheduleEditorData ScheduleEditorData::fresh(const std::string& deviceId, const DeviceSchedule& schedule) {
  ScheduleEditorData d;
  d.deviceId = deviceId;
  d.timezone = schedule.timezone;
  d.serverVersion = schedule.version;
  d.serverEnabled = d.enabled = schedule.enabled;
  d.serverEntries = d.entries = schedule.entries;
  d.serverSeasonalEntries = d.seasonalEntries = schedule.seasonalEntries;
  return d;
}

// Leaves the version at 0 and the lists empty, since a refused load brings no schedule.
// refreshIfClean() has to allow for that 0 when it compares versions.
ScheduleEditorData ScheduleEditorData::readOnly(const std::string& deviceId) {
  ScheduleEditorData d;
  d.deviceId = deviceId;
  d.isReadOnly = true;
  return d;
}

// Compares values instead of recording that an edit took place, so undoing a change by hand makes
// the draft clean again. The lists are compared in order: the same entries in another order count
// as dirty.
bool ScheduleEditorData::dirty() const {
  if (isReadOnly) return false;
  return enabled != serverEnabled || entries != serverEntries || seasonalEntries != serverSeasonalEntries;
}

ScheduleSaveErrorKind saveErrorKindOf(ScheduleValidationErrorCode code) {
  using C = ScheduleValidationErrorCode;
  using K = ScheduleSaveErrorKind;
  switch (code) {
    case C::tooManyEntries: return K::tooManyEntries;
    case C::invalidEntry: return K::invalidEntry;
    case C::overlap: return K::overlap;
    case C::invalidSeason: return K::invalidSeason;
    case C::seasonalOverlap: return K::seasonalOverlap;
    case C::tooManyEntriesWithSeasonal: return K::tooManyEntriesWithSeasonal;
    case C::tooManySeasons: return K::tooManySeasons;
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new code is added without a case.
  return K::unavailable;
}

std::string scheduleSaveErrorMessage(const i18n::AppLocalizations& l, ScheduleSaveErrorKind kind) {
  using K = ScheduleSaveErrorKind;
  switch (kind) {
    case K::overlap: return l.text("scheduleSaveErrorOverlap");
    case K::tooManyEntries: return l.text("scheduleSaveErrorTooManyEntries");
    case K::tooManyEntriesWithSeasonal: return l.text("scheduleSaveErrorTooManyEntriesWithSeasonal");
    case K::invalidSeason: return l.text("scheduleSaveErrorInvalidSeason");
    case K::seasonalOverlap: return l.text("scheduleSaveErrorSeasonalOverlap");
    case K::tooManySeasons: return l.text("scheduleSaveErrorTooManySeasons");
    case K::seasonalDisabled: return l.text("scheduleSaveErrorSeasonalDisabled");
    case K::deviceAppOutdated: return l.text("scheduleSaveErrorDeviceAppOutdated");
    // A refusal by the local rules and one by the service share a text, though callers can still
    // tell the two kinds apart.
    case K::invalidEntry:
    case K::serverInvalidArgument: return l.text("scheduleSaveErrorInvalidEntry");
    case K::versionConflict: return l.text("scheduleSaveErrorVersionConflict");
    case K::permissionDenied: return l.text("scheduleSaveErrorPermissionDenied");
    case K::unavailable: return l.text("scheduleSaveErrorUnavailable");
  }
  return l.text("scheduleSaveErrorUnavailable");
}

// Returns a copy, so changing it has no effect until it is published. None covers a disposed
// editor, a load without a value yet and a failed load alike.
std::optional<ScheduleEditorData> ScheduleEditor::data() const {
  if (!mounted()) return std::nullopt;
  const auto& s = state();
  if (s.hasValue() && !s.hasError()) return *s.value();
  return std::nullopt;
}

bool ScheduleEditor::loading() const { return mounted() && state().isLoading(); }

void ScheduleEditor::publish(ScheduleEditorData data) {
  setState(di::AsyncValue<ScheduleEditorData>::data(std::move(data)));
}

async::Future<ScheduleEditorData> ScheduleEditor::load() {
  auto repository = ref().read(scheduleRepositoryProvider);
  auto fetching = async::attempt([&] { return repository->getSchedule(deviceId_); });
  auto fetched = co_await fetching;
  if (fetched.failed()) {
    // A refused read is an answer, not a failure: the editor opens in read-only form. Other errors
    // are thrown on, and build() or reload() ends in an error.
    if (connectCodeOf(fetched.error()) == ConnectCode::permissionDenied) co_return ScheduleEditorData::readOnly(deviceId_);
    fetched.rethrowIfFailed();
  }
  co_return ScheduleEditorData::fresh(deviceId_, fetched.value());
}

async::Future<ScheduleEditorData> ScheduleEditor::build() {
  // Coming back to the window picks up edits made elsewhere, unless the
  // draft holds unsaved changes.
  if (auto lifecycle = ref().read(time::appLifecycleProvider)) {
    auto observer = std::make_shared<async::Subscription>(
        lifecycle->states().listen([this, alive = alive_](const time::AppLifecycleState& state) {
          // The alive flag is tested first because the callback holds a plain this pointer;
          // mounted() may be called only while the object still exists.
          if (*alive && mounted() && state == time::AppLifecycleState::resumed) refreshIfClean().ignore();
        }));
    ref().onDispose([observer, lifecycle] { observer->cancel(); });
  }
  return load();
}

// Shared path of the list edits. The change works on a copy of the chosen list and returns false
// to reject the edit, in which case nothing is published. Edits are not validated here, so a draft
// may be invalid between steps; save() does the checking.
void ScheduleEditor::edit(bool seasonal, const std::function<bool(std::vector<ScheduleEntry>&)>& change) {
  auto d = data();
  if (!d || d->isReadOnly) return;
  auto list = seasonal ? d->seasonalEntries : d->entries;
  if (!change(list)) return;
  (seasonal ? d->seasonalEntries : d->entries) = std::move(list);
  publish(std::move(*d));
}

void ScheduleEditor::addEntry(ScheduleEntry entry) {
  edit(false, [&](auto& l) { l.push_back(entry); return true; });
}
void ScheduleEditor::addSeasonalEntry(ScheduleEntry entry) {
  edit(true, [&](auto& l) { l.push_back(entry); return true; });
}
void ScheduleEditor::updateEntryAt(std::ptrdiff_t index, ScheduleEntry entry) {
  edit(false, [&](auto& l) {
    // An index outside the list leaves the draft as it is. With two entries, 0 and 1 are accepted
    // while -1 and 2 are ignored.
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(l.size())) return false;
    l[index] = entry;
    return true;
  });
}
void ScheduleEditor::updateSeasonalEntryAt(std::ptrdiff_t index, ScheduleEntry entry) {
  edit(true, [&](auto& l) {
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(l.size())) return false;
    l[index] = entry;
    return true;
  });
}
void ScheduleEditor::removeEntryAt(std::ptrdiff_t index) {
  edit(false, [&](auto& l) {
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(l.size())) return false;
    // Later entries move down by one, so an index taken before the removal may now point to
    // another entry.
    l.erase(l.begin() + index);
    return true;
  });
}
void ScheduleEditor::removeSeasonalEntryAt(std::ptrdiff_t index) {
  edit(true, [&](auto& l) {
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(l.size())) return false;
    l.erase(l.begin() + index);
    return true;
  });
}
void ScheduleEditor::setEnabled(bool enabled) {
  auto d = data();
  if (!d || d->isReadOnly) return;
  d->enabled = enabled;
  publish(std::move(*d));
}

// None means either that the draft passes or that there is no data to check. save() rules out the
// second case before it calls this.
std::optional<ScheduleSaveErrorKind> ScheduleEditor::validateDraft() const {
  auto d = data();
  if (!d) return std::nullopt;
  if (auto error = validateSchedule(d->entries, d->seasonalEntries)) return saveErrorKindOf(error->code);
  return std::nullopt;
}

// Runs the checks that need no service first, so a refused draft is neither marked as saving nor
// sent. The later steps work from the preSave snapshot, which keeps the request and the reading of
// its error tied to what was sent.
async::Future<std::optional<ScheduleSaveErrorKind>> ScheduleEditor::save() {
  using K = ScheduleSaveErrorKind;
  auto d = data();
  if (!d) co_return K::unavailable;
  if (d->isReadOnly) co_return K::permissionDenied;
  if (auto kind = validateDraft()) co_return kind;
  const auto preSave = *d;
  auto marked = preSave;
  marked.saving = true;
  publish(marked);

  DeviceSchedule draft;
  draft.enabled = preSave.enabled;
  // The version the draft was based on, not a raised one. The service's answer supplies the new
  // version.
  draft.version = preSave.serverVersion;
  draft.timezone = preSave.timezone;
  draft.entries = preSave.entries;
  draft.seasonalEntries = preSave.seasonalEntries;
  // A copy of the shared flag outlives the editor. After the await it is tested before mounted(),
  // so a destroyed editor is not touched.
  auto alive = alive_;
  auto repository = ref().read(scheduleRepositoryProvider);
  // Taken now: an editor closed during the save still refreshes the player's
  // own schedule after a success.
  std::shared_ptr<OwnSchedule> ownSchedule;
  auto paired = ref().read(network::pairedDeviceControllerProvider.notifier())->currentPairing();
  // Three conditions must hold: a pairing exists, it is for the device being saved, and the own
  // schedule is already in use. Saving another device's schedule therefore leaves the own one
  // alone.
  if (paired && paired->deviceId == preSave.deviceId && ref().exists(ownScheduleProvider)) {
    ownSchedule = ref().read(ownScheduleProvider.notifier());
  }
  auto saving = async::attempt([&] { return repository->setSchedule(preSave.deviceId, draft, preSave.serverVersion); });
  auto saved = co_await saving;
  // Closed meanwhile: nothing to publish, but the caller still hears the outcome.
  const bool open = *alive && mounted();

  auto savingCleared = [&] {
    if (!open) return;
    // Starts from the present state, not from preSave, so edits made while the request ran are
    // kept and just the saving flag is cleared.
    auto now = data().value_or(preSave);
    now.saving = false;
    publish(now);
  };
  if (saved.failed()) {
    savingCleared();
    const auto code = connectCodeOf(saved.error());
    if (!code) co_return K::unavailable;
    switch (*code) {
      case ConnectCode::permissionDenied: co_return K::permissionDenied;
      case ConnectCode::invalidArgument: co_return K::serverInvalidArgument;
      case ConnectCode::unimplemented: co_return K::seasonalDisabled;
      case ConnectCode::outOfRange:
        // The same code has two readings, chosen by what was sent. With no seasonal entries it is
        // reported as too many entries; with at least one, as an outdated app on the device.
        co_return preSave.seasonalEntries.empty() ? K::tooManyEntriesWithSeasonal : K::deviceAppOutdated;
      default: co_return K::unavailable;
    }
  }
  // A conflict is a failed save: the draft stays and the caller is told.
  if (std::holds_alternative<ScheduleSaveConflict>(saved.value())) {
    savingCleared();
    co_return K::versionConflict;
  }
  const auto& stored = std::get<ScheduleSaveSuccess>(saved.value()).schedule;
  if (open) publish(ScheduleEditorData::fresh(deviceId_, stored));
  // Uses the pointer taken before the await and stands outside the open check, so it also runs for
  // a closed editor. The result of the save does not wait for this refresh.
  if (ownSchedule) ownSchedule->refresh().ignore();
  co_return std::nullopt;
}

// Does not look at dirty(): a successful reload replaces the draft. A failure ends up in the state
// instead of being thrown, which is why refreshIfClean() checks hasError() afterwards.
async::Future<void> ScheduleEditor::reload() {
  setState(di::AsyncValue<ScheduleEditorData>::loading());
  auto loading = async::attempt([&] { return load(); });
  auto loaded = co_await loading;
  if (!mounted()) co_return;
  if (loaded.failed()) {
    setState(di::AsyncValue<ScheduleEditorData>::error(loaded.error()));
  } else {
    publish(loaded.value());
  }
}

async::Future<ScheduleRefreshOutcome> ScheduleEditor::refreshIfClean() {
  using R = ScheduleRefreshOutcome;
  auto d = data();
  if (d && (d->dirty() || d->saving)) co_return R::dirtyDraft;
  if (d) {
    // Loads without going through the loading state, so the present data stays visible and a
    // failure leaves it in place.
    auto loading = async::attempt([&] { return load(); });
    auto loaded = co_await loading;
    if (loaded.failed()) co_return R::failed;
    auto now = data();
    // Checked a second time because an edit or a save may have begun while the load was waiting.
    if (now && (now->dirty() || now->saving)) co_return R::dirtyDraft;
    // An answer older than the state is dropped: loaded version 4 against 6 keeps 6 and still
    // counts as refreshed. A read-only result is exempt, as its version 0 would otherwise lose to
    // any positive version.
    if (now && !loaded.value().isReadOnly && loaded.value().serverVersion < now->serverVersion) co_return R::refreshed;
    publish(loaded.value());
    co_return R::refreshed;
  }
  // A load is already under way, so no second one is started.
  if (loading()) co_return R::refreshed;
  auto reloading = async::attempt([&] { return reload(); });
  auto reloaded = co_await reloading;
  if (reloaded.failed() || !mounted() || state().hasError()) co_return R::failed;
  co_return R::refreshed;
}

void ScheduleEditor::syncFromServerCopy(const DeviceSchedule& schedule) {
  auto d = data();
  if (!d) {
    // With no data and no load running, for example after a failed load, the pushed copy fills the
    // editor. During a load it is ignored.
    if (!loading()) publish(ScheduleEditorData::fresh(deviceId_, schedule));
    return;
  }
  if (d->isReadOnly || schedule.version <= d->serverVersion) return;
  if (d->dirty() || d->saving) {
    // Only the flag changes. serverVersion stays at the draft's base, so the next save still
    // expects that older version.
    d->serverHasNewerVersion = true;
    publish(std::move(*d));
    return;
  }
  publish(ScheduleEditorData::fresh(deviceId_, schedule));
}

}  // namespace yosk::schedule
