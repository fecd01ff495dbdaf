#pragma once
// Every decision of the host console's overview and player list that does
// not need a window: the texts of a row, the search, which notice the
// overview shows, the controls a row offers, the exit question and the
// layout breakpoints. Pure; texts come from the given localisations.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/app_localizations.h"
#include "features/playback_host/application/host_presentation_snapshot.h"
#include "features/playback_host/presentation/console/host_device_status.h"

namespace yosk::playback_host {

// Texts of a status.
std::string hostDeviceStatusLabel(const i18n::AppLocalizations& l10n, HostDeviceStatus status);
std::string hostDeviceDisabledReason(const i18n::AppLocalizations& l10n, HostDeviceStatus status);

// The field's text trimmed and in lower case.
std::string hostSearchQuery(std::string_view fieldText);
// The rows whose name, branch, zone and output (joined by single spaces)
// contain the query, in their order; every row for an empty query.
std::vector<HostDeviceView> filterHostRows(const std::vector<HostDeviceView>& rows, std::string_view fieldText);

// What the overview shows above its toolbar.
enum class HostOverviewContent { setUpAction, list };
enum class HostOverviewNotice { none, legacyRecovery, registrationRecovery };
HostOverviewContent hostOverviewContent(const HostSurface& surface);
HostOverviewNotice hostOverviewNotice(const HostSurface& surface);

inline constexpr int kHostCompactWidth = 600;     // frame and toolbar
inline constexpr int kHostTableWidth = 1024;      // player list
inline constexpr int kHostBindingRowWidth = 640;  // binding summary
inline bool hostListUsesTable(double width) { return width >= kHostTableWidth; }
inline bool hostIsCompact(double width) { return width < kHostCompactWidth; }

// The play button of a row.
enum class HostTransportAction { togglePlayback, retryBoundOutput };
struct HostTransportButton {
  std::string label;
  bool playing = false;  // the pause icon
  bool enabled = false;
  std::string tooltip;  // the label when enabled, else the disabled reason
  std::string accessibleLabel;
  HostTransportAction action = HostTransportAction::togglePlayback;
};
HostTransportButton hostTransportButton(const i18n::AppLocalizations& l10n, const HostDeviceView& row);

// Which controls a row shows, in their order.
struct HostDeviceControls {
  bool retryOutput = false;
  bool changeOutputIcon = false;
  HostTransportButton transport;
  // Inline: the menu offers the change of output before "Remove player".
  bool menuOffersChangeOutput = false;
  std::string menuTooltip;
  bool open = false;
};
HostDeviceControls hostDeviceControls(const i18n::AppLocalizations& l10n, const HostDeviceView& row, bool inlineRow);

// The row texts of the table and the stacked list.
struct HostDeviceRowTexts {
  std::string location;      // "<branch> · <zone>"
  std::string output;        // the output label or "No output bound"
  std::string outputHint;    // empty when an output is bound
  std::string content;       // the now-playing title or "No content selected"
  std::string volume;        // "<percent>%"
  std::string status;
  bool problem = false;
  std::string accessibleLabel;  // "<player>, <zone>, <status>"
  std::string stackedOutput;    // "Audio output: <output>"
  std::string stackedContent;   // "<content> · <percent>%"
};
HostDeviceRowTexts hostDeviceRowTexts(const i18n::AppLocalizations& l10n, const HostDeviceView& row);

// The list's text when it has no row to show.
std::string hostDeviceListEmptyText(const i18n::AppLocalizations& l10n, bool filtered);

// The exit question: none when no player is playing (exit at once).
struct HostExitConfirmation {
  std::string title;
  std::string body;
  std::vector<std::string> playerLines;  // "• <player> — <zone>"
  std::string keepOpen;
  std::string confirm;
};
std::optional<HostExitConfirmation> hostExitConfirmation(const i18n::AppLocalizations& l10n,
                                                         const HostPresentationSnapshot& snapshot);

// The binding summary's screen-reader label.
std::string hostBindingSummaryLabel(const i18n::AppLocalizations& l10n, std::string_view zone,
                                    std::string_view player, std::string_view output);
// The output label or "No output bound".
std::string hostOutputName(const i18n::AppLocalizations& l10n, const std::optional<std::string>& outputLabel);

}  // namespace yosk::playback_host
