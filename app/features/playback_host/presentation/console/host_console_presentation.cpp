/*
 * Turns the host's snapshot values into the texts and choices the console draws. Nothing is kept
 * between calls: a function reads its arguments and the given localisations and returns a new
 * value. For a row, hostDeviceStatus comes first; the status then picks the text keys and the
 * controls, and hostDeviceControls includes the result of hostTransportButton. The search and the
 * exit question work on whole row lists and keep their order.
 */
#include "features/playback_host/presentation/console/host_console_presentation.h"

#include "core/i18n/formatting.h"

namespace yosk::playback_host {
namespace {

// The switch has no default label, so a compiler that checks enum switches can point out a new
// status without a key. The return after it serves values outside the enumerators.
const char* statusKey(HostDeviceStatus status) {
  switch (status) {
    case HostDeviceStatus::ready: return "hostStatusReady";
    case HostDeviceStatus::playing: return "hostStatusPlaying";
    case HostDeviceStatus::outputMissing: return "hostStatusOutputMissing";
    case HostDeviceStatus::outputReturned: return "hostStatusOutputReturned";
    case HostDeviceStatus::pendingOutput: return "hostStatusPendingOutput";
    case HostDeviceStatus::revoked: return "hostStatusRevoked";
    case HostDeviceStatus::revokePending: return "hostStatusRevokePending";
    case HostDeviceStatus::faulted: return "hostStatusFaulted";
  }
  return "hostStatusFaulted";
}

// Ready, playing and outputReturned share one general reason, since their status names no
// obstacle. hostTransportButton asks for a reason only when the button is disabled.
const char* reasonKey(HostDeviceStatus status) {
  switch (status) {
    case HostDeviceStatus::outputMissing: return "hostReasonOutputMissing";
    case HostDeviceStatus::pendingOutput: return "hostReasonPendingOutput";
    case HostDeviceStatus::revoked: return "hostReasonRevoked";
    case HostDeviceStatus::revokePending: return "hostReasonRevokePending";
    case HostDeviceStatus::faulted: return "hostReasonFaulted";
    case HostDeviceStatus::ready:
    case HostDeviceStatus::playing:
    case HostDeviceStatus::outputReturned: return "hostReasonNotAvailable";
  }
  return "hostReasonNotAvailable";
}

// The query and the row text both pass through here; lowering only one side would lose matches.
std::string lower(std::string_view text) { return i18n::lowerCase(text); }

// Compares fixed ASCII characters instead of calling std::isspace, which is undefined for the
// negative char values UTF-8 bytes can have. A no-break space therefore isn't trimmed.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string hostDeviceStatusLabel(const i18n::AppLocalizations& l10n, HostDeviceStatus status) {
  return l10n.text(statusKey(status));
}

std::string hostDeviceDisabledReason(const i18n::AppLocalizations& l10n, HostDeviceStatus status) {
  return l10n.text(reasonKey(status));
}

// For "  LOUNGE " begin stops at 2 and end drops from 9 to 8, which leaves "lounge". With only
// blanks, begin meets end and the result is empty.
std::string hostSearchQuery(std::string_view fieldText) {
  std::size_t begin = 0;
  std::size_t end = fieldText.size();
  while (begin < end && isBlank(fieldText[begin])) ++begin;
  while (end > begin && isBlank(fieldText[end - 1])) --end;
  return lower(fieldText.substr(begin, end - begin));
}

std::vector<HostDeviceView> filterHostRows(const std::vector<HostDeviceView>& rows, std::string_view fieldText) {
  const std::string query = hostSearchQuery(fieldText);
  // Blank field text ends here too, because the query is already trimmed.
  if (query.empty()) return rows;
  std::vector<HostDeviceView> out;
  for (const auto& row : rows) {
    // A missing output adds nothing but the trailing space, so the placeholder text a row displays
    // can't be found. The query must occur as one piece: "main st back" matches branch "Main St"
    // followed by zone "Back Room", while "back main" doesn't.
    const std::string haystack =
        lower(row.deviceName + " " + row.branchName + " " + row.zoneName + " " + row.outputLabel.value_or(""));
    if (haystack.find(query) != std::string::npos) out.push_back(row);
  }
  return out;
}

// Only an unconfigured host loses the list; a surface that requires recovery keeps it, with or
// without a notice.
HostOverviewContent hostOverviewContent(const HostSurface& surface) {
  return std::holds_alternative<HostSurfaceUnconfigured>(surface) ? HostOverviewContent::setUpAction
                                                                   : HostOverviewContent::list;
}

// A manifest recovery yields no notice, just like a surface that needs no recovery, so none
// doesn't prove that the host is running.
HostOverviewNotice hostOverviewNotice(const HostSurface& surface) {
  const auto* recovery = std::get_if<HostSurfaceRecoveryRequired>(&surface);
  if (!recovery) return HostOverviewNotice::none;
  switch (recovery->reason) {
    case HostRecoveryReason::upgrade: return HostOverviewNotice::legacyRecovery;
    case HostRecoveryReason::routing: return HostOverviewNotice::registrationRecovery;
    case HostRecoveryReason::manifest: return HostOverviewNotice::none;
  }
  return HostOverviewNotice::none;
}

HostTransportButton hostTransportButton(const i18n::AppLocalizations& l10n, const HostDeviceView& row) {
  const auto status = hostDeviceStatus(row);
  HostTransportButton button;
  button.playing = row.playing;
  button.label = l10n.text(row.playing                                  ? "hostPause"
                           : status == HostDeviceStatus::outputReturned ? "hostResume"
                                                                        : "hostPlay");
  button.enabled = hostDeviceCanTogglePlayback(row);
  // The action is set even for a disabled button, so a caller has to test enabled before acting on
  // it.
  button.action = status == HostDeviceStatus::outputReturned ? HostTransportAction::retryBoundOutput
                                                             : HostTransportAction::togglePlayback;
  if (button.enabled) {
    button.tooltip = button.label;
    button.accessibleLabel = button.label;
  } else {
    // The tooltip must be set first, as the accessible label quotes it: a revoked player reads
    // "Play. This player has been revoked."
    button.tooltip = hostDeviceDisabledReason(l10n, status);
    button.accessibleLabel = l10n.format("hostDisabledAccessible", {{"label", button.label}, {"reason", button.tooltip}});
  }
  return button;
}

// When the row may be opened, the change of output is offered in exactly one place. A ready row
// has it in the menu when inline and as an icon when stacked; a row with outputMissing has the
// icon in both layouts. Revoked rows and those waiting for revocation have neither.
HostDeviceControls hostDeviceControls(const i18n::AppLocalizations& l10n, const HostDeviceView& row, bool inlineRow) {
  const auto status = hostDeviceStatus(row);
  const bool openAllowed = status != HostDeviceStatus::revoked && status != HostDeviceStatus::revokePending;
  const bool outputProblem = status == HostDeviceStatus::outputMissing || status == HostDeviceStatus::pendingOutput;
  HostDeviceControls controls;
  // A faulted row can retry but isn't an output problem, so its inline change of output stays in
  // the menu.
  controls.retryOutput = status == HostDeviceStatus::outputMissing || status == HostDeviceStatus::faulted;
  controls.changeOutputIcon = openAllowed && (!inlineRow || outputProblem);
  controls.transport = hostTransportButton(l10n, row);
  controls.menuOffersChangeOutput = inlineRow && openAllowed && !outputProblem;
  controls.menuTooltip = l10n.text(controls.menuOffersChangeOutput ? "hostMoreOptions" : "hostRemovePlayer");
  controls.open = openAllowed;
  return controls;
}

// Only an absent label gets the placeholder; a label that is present is returned as it stands.
std::string hostOutputName(const i18n::AppLocalizations& l10n, const std::optional<std::string>& outputLabel) {
  return outputLabel ? *outputLabel : l10n.text("hostNoOutputBound");
}

// Later texts are built from earlier ones, so the order matters: status goes into accessibleLabel,
// output into stackedOutput and content into stackedContent.
HostDeviceRowTexts hostDeviceRowTexts(const i18n::AppLocalizations& l10n, const HostDeviceView& row) {
  HostDeviceRowTexts texts;
  const auto status = hostDeviceStatus(row);
  const std::string percent = std::to_string(row.volumePercent);
  texts.location = l10n.format("hostBranchZone", {{"branch", row.branchName}, {"zone", row.zoneName}});
  texts.output = hostOutputName(l10n, row.outputLabel);
  texts.outputHint = row.outputLabel ? std::string() : l10n.text("hostChooseOutputBeforeUse");
  texts.content = row.nowPlayingTitle ? *row.nowPlayingTitle : l10n.text("hostNoContent");
  texts.volume = l10n.format("hostVolumePercent", {{"percent", percent}});
  texts.status = hostDeviceStatusLabel(l10n, status);
  texts.problem = hostDeviceHasProblem(row);
  texts.accessibleLabel =
      l10n.format("hostRowAccessible", {{"player", row.deviceName}, {"zone", row.zoneName}, {"status", texts.status}});
  texts.stackedOutput = l10n.format("hostStackedOutput", {{"output", texts.output}});
  texts.stackedContent = l10n.format("hostStackedContent", {{"content", texts.content}, {"percent", percent}});
  return texts;
}

std::string hostDeviceListEmptyText(const i18n::AppLocalizations& l10n, bool filtered) {
  return l10n.text(filtered ? "hostNoMatch" : "hostNoPlayers");
}

std::optional<HostExitConfirmation> hostExitConfirmation(const i18n::AppLocalizations& l10n,
                                                         const HostPresentationSnapshot& snapshot) {
  HostExitConfirmation question;
  for (const auto& row : snapshot.rows) {
    // Only the playing flag counts here; the row's status isn't consulted.
    if (!row.playing) continue;
    question.playerLines.push_back(l10n.format("hostExitPlayerLine", {{"player", row.deviceName}, {"zone", row.zoneName}}));
  }
  if (question.playerLines.empty()) return std::nullopt;
  const std::string count = std::to_string(question.playerLines.size());
  // The title and the confirm button both take their number from playerLines, so they agree with
  // the names listed between them.
  question.title = l10n.plural("hostExitTitle", static_cast<int>(question.playerLines.size()));
  question.body = l10n.text("hostExitBody");
  question.keepOpen = l10n.text("hostExitKeepOpen");
  question.confirm = l10n.format("hostExitConfirm", {{"count", count}});
  return question;
}

// The three views have the same type, so swapped arguments would compile and be read out in the
// wrong places.
std::string hostBindingSummaryLabel(const i18n::AppLocalizations& l10n, std::string_view zone,
                                    std::string_view player, std::string_view output) {
  return l10n.format("hostBindingAccessible",
                     {{"zone", std::string(zone)}, {"player", std::string(player)}, {"output", std::string(output)}});
}

}  // namespace yosk::playback_host
