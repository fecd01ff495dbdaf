#pragma once
// The schedule screen outside its drawing: one player's weekly schedule as
// the screen shows it (notice, editor, error or progress; the two groups of
// slot cards; the error line and the save button), and its actions, all
// through the player's ScheduleEditor. Its own state is the error line and
// whether the seasonal group is expanded. Loop thread only.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/i18n/app_localizations.h"
#include "features/schedule/application/schedule_editor.h"
#include "features/schedule/presentation/schedule_ui_ports.h"

namespace yosk::schedule {

struct ScheduleCardView {
  std::string times;        // "08:00–18:00"
  bool overnight = false;   // the moon and the overnight line
  std::string seasonLabel;  // "01/12 – 31/01", empty for a default slot
  std::vector<std::string> weekdays;
  std::string sourceName;
  std::string volumeText;   // "70%", empty without a volume
  std::string volumeLabel;  // "Volume 70%"
  bool shuffle = false;
  std::string channelLine;
  bool playNowEnabled = true;
  bool operator==(const ScheduleCardView&) const = default;
};

struct ScheduleGroupView {
  std::string title;
  std::vector<ScheduleCardView> cards;
  std::string emptyMessage;  // shown only without cards, empty for none
  std::string description;
  bool expanded = true;
  bool collapsible = false;
  std::string addLabel;
  bool operator==(const ScheduleGroupView&) const = default;
};

struct ScheduleScreenView {
  enum class Body { progress, failed, readOnly, editor };
  Body body = Body::progress;
  std::string message;  // of failed and readOnly
  bool updatedElsewhere = false;
  bool enabled = false;
  std::string zoneLine;  // empty when the zone keeps the computer's offset
  ScheduleGroupView defaults;
  ScheduleGroupView seasonal;
  std::string errorLine;
  bool saveEnabled = false;
  bool saving = false;
  bool operator==(const ScheduleScreenView&) const = default;
};

struct ScheduleScreenPorts {
  std::shared_ptr<ScheduleMessenger> messenger;
  ScheduleEntryFormOpener openForm;
  // "Delete this slot?": true only for "Delete".
  std::function<async::Future<bool>()> confirmDelete;
  // The version-conflict dialog: true when "Reload" was chosen.
  std::function<async::Future<bool>()> confirmReload;
  std::function<async::Future<void>(ScheduleEntry)> runNow;
  // The computer's UTC offset now; by default the system zone's.
  std::function<std::chrono::seconds()> computerOffset;
};

// Whether a schedule's zone differs from the computer's now: false for an
// empty or unknown zone name; zones of equal current offset are equal.
bool zoneDiffersFromComputer(const std::string& zone, std::chrono::system_clock::time_point now,
                             std::chrono::seconds computerOffset);

std::string groupTitle(const i18n::AppLocalizations& l10n, bool seasonal, std::size_t count);
std::string validationMessage(const i18n::AppLocalizations& l10n, ScheduleValidationErrorCode code);

class ScheduleScreen {
 public:
  // Reads the paired device of the container; `changed` hears every new view.
  ScheduleScreen(di::ProviderContainer& container, const i18n::AppLocalizations& l10n, ScheduleScreenPorts ports,
                 std::function<void()> changed);
  ~ScheduleScreen();

  const ScheduleScreenView& view() const { return view_; }
  const std::string& deviceId() const { return deviceId_; }
  void setLocalizations(const i18n::AppLocalizations& l10n);

  // The refresh button and the pull gesture.
  async::Future<void> refresh();
  void setEnabled(bool enabled);
  async::Future<void> add(bool seasonal);
  async::Future<void> edit(bool seasonal, std::size_t index);
  async::Future<void> remove(bool seasonal, std::size_t index);
  async::Future<void> save();
  async::Future<void> reload();
  void setSeasonalExpanded(bool expanded);
  async::Future<void> runNow(bool seasonal, std::size_t index);

 private:
  void follow();
  void rebuild();
  std::shared_ptr<ScheduleEditor> editor() const;
  std::optional<ScheduleEditorData> data() const;
  ScheduleCardView cardOf(const ScheduleEntry& entry) const;
  std::string channelLine(const std::string& channelId, bool& missing) const;
  void watchChannels(const ScheduleEditorData& data);
  async::Future<void> addOrEdit(std::optional<std::size_t> index, std::optional<ScheduleEntry> initial,
                                bool startSeasonal);

  di::ProviderContainer& container_;
  const i18n::AppLocalizations* l10n_;
  ScheduleScreenPorts ports_;
  std::function<void()> changed_;
  std::string deviceId_;
  std::optional<std::string> errorLine_;
  bool seasonalExpanded_ = true;
  ScheduleScreenView view_;
  std::vector<di::ProviderSubscription> subscriptions_;
  std::optional<di::ProviderSubscription> editorSubscription_;
  std::map<std::string, di::ProviderSubscription> channelSubscriptions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace yosk::schedule
