#pragma once
// The one state holder behind editing a player's weekly schedule: the copy
// the service last confirmed, the draft being changed, and whether a save
// runs. Saves are checked with the schedule rules first and sent with the
// server copy's version as the expected version; every outcome of a save is
// one ScheduleSaveErrorKind or none. Loop thread only; one per device id.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/i18n/app_localizations.h"
#include "features/schedule/domain/device_schedule.h"
#include "features/schedule/domain/schedule_validation.h"

namespace yosk::schedule {

struct ScheduleEditorData {
  bool isReadOnly = false;
  std::string deviceId;
  std::string timezone;
  std::int64_t serverVersion = 0;
  bool serverEnabled = false;
  std::vector<ScheduleEntry> serverEntries;
  bool enabled = false;
  std::vector<ScheduleEntry> entries;
  std::vector<ScheduleEntry> serverSeasonalEntries;
  std::vector<ScheduleEntry> seasonalEntries;
  bool saving = false;
  bool serverHasNewerVersion = false;

  static ScheduleEditorData fresh(const std::string& deviceId, const DeviceSchedule& schedule);
  static ScheduleEditorData readOnly(const std::string& deviceId);
  bool dirty() const;
  bool operator==(const ScheduleEditorData&) const = default;
};

enum class ScheduleSaveErrorKind {
  overlap,
  tooManyEntries,
  tooManyEntriesWithSeasonal,
  invalidSeason,
  seasonalOverlap,
  tooManySeasons,
  seasonalDisabled,
  deviceAppOutdated,
  invalidEntry,
  serverInvalidArgument,
  versionConflict,
  permissionDenied,
  unavailable,
};

ScheduleSaveErrorKind saveErrorKindOf(ScheduleValidationErrorCode code);
std::string scheduleSaveErrorMessage(const i18n::AppLocalizations& localizations, ScheduleSaveErrorKind kind);

enum class ScheduleRefreshOutcome { refreshed, dirtyDraft, failed };

class ScheduleEditor : public di::AsyncNotifier<ScheduleEditorData> {
 public:
  explicit ScheduleEditor(std::string deviceId) : deviceId_(std::move(deviceId)) {}

  async::Future<ScheduleEditorData> build() override;

  void addEntry(ScheduleEntry entry);
  void addSeasonalEntry(ScheduleEntry entry);
  void updateEntryAt(std::ptrdiff_t index, ScheduleEntry entry);
  void updateSeasonalEntryAt(std::ptrdiff_t index, ScheduleEntry entry);
  void removeEntryAt(std::ptrdiff_t index);
  void removeSeasonalEntryAt(std::ptrdiff_t index);
  void setEnabled(bool enabled);

  std::optional<ScheduleSaveErrorKind> validateDraft() const;
  // None: saved.
  async::Future<std::optional<ScheduleSaveErrorKind>> save();
  async::Future<void> reload();
  async::Future<ScheduleRefreshOutcome> refreshIfClean();
  void syncFromServerCopy(const DeviceSchedule& schedule);

  std::optional<ScheduleEditorData> data() const;

 private:
  async::Future<ScheduleEditorData> load();
  void publish(ScheduleEditorData data);
  void edit(bool seasonal, const std::function<bool(std::vector<ScheduleEntry>&)>& change);
  bool loading() const;

  std::string deviceId_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~ScheduleEditor() override { *alive_ = false; }
};

inline const auto scheduleEditorProvider =
    di::ProviderFamily<di::AsyncNotifierProvider<ScheduleEditor>, std::string>("scheduleEditorProvider",
                                                                               di::Disposal::autoDispose);

}  // namespace yosk::schedule
