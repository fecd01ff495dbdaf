/*
 * Turns a setup state into what the wizard shows, without changing the state or keeping any of its
 * own. presentHostSetup picks title, page and primary action by step and lets a helper per page
 * fill the page body. It then derives the progress display, the issue text and the button states
 * in one common tail, so busy handling is the same for each step. The completed destination is
 * worked out separately, from the usage mode and the completion.
 */
#include "features/playback_host/presentation/setup/host_setup_presentation.h"

#include <array>

#include "core/router/device_player_route_builder.h"

namespace yosk::playback_host {

namespace {

using Args = i18n::AppLocalizations::Args;

// An unset mode compares unequal to multi, so it counts as not multi, and modeName gives it the
// single-player name.
bool isMulti(const std::optional<UsageMode>& mode) { return mode == UsageMode::multi; }

std::string modeName(const std::optional<UsageMode>& mode, const i18n::AppLocalizations& l10n) {
  return l10n.text(isMulti(mode) ? "hostSetupModeMulti" : "hostSetupModeSingle");
}

// True only when the surface asks for recovery and gives this very reason; a surface of another
// kind answers false.
bool requiresRecovery(const HostSurface& surface, HostRecoveryReason reason) {
  const auto* required = std::get_if<HostSurfaceRecoveryRequired>(&surface);
  return required && required->reason == reason;
}

// At most one flag is set, because a state has one surface and a recovery surface has one reason.
// With none set the page falls back to the general recovery text.
struct RecoveryFlags {
  bool stalled = false;
  bool resuming = false;
  bool rebuilding = false;
  bool earlierVersion = false;
};

RecoveryFlags recoveryFlags(const HostSetupState& state) {
  // An upgrade in progress is either stalled or resuming, decided by legacyUpgradeStalled. That
  // field has no effect here while the surface is something else.
  const bool upgrading = std::holds_alternative<HostSurfaceUpgradeResuming>(state.surface);
  return {.stalled = upgrading && state.legacyUpgradeStalled,
          .resuming = upgrading && !state.legacyUpgradeStalled,
          .rebuilding = requiresRecovery(state.surface, HostRecoveryReason::manifest),
          .earlierVersion = requiresRecovery(state.surface, HostRecoveryReason::upgrade)};
}

// The current selection wins over the zone of a finished registration. The placeholder text is
// left for a state that has neither.
std::string zoneOf(const HostSetupState& state, const i18n::AppLocalizations& l10n) {
  if (const auto* location = state.selectedLocation()) return location->zoneName;
  if (state.completion) return state.completion->zoneName;
  return l10n.text("hostSetupUnknownZone");
}

std::string customerLine(const HostSetupState& state, const i18n::AppLocalizations& l10n) {
  if (!state.authorization) return {};
  return l10n.format("hostSetupCustomer", Args{{"customer", state.authorization->customerName}});
}

// Without a challenge the page keeps its defaults and shows no code. With one, the presence of an
// authorization tells approved from waiting.
void presentPairing(const HostSetupState& state, const i18n::AppLocalizations& l10n, HostSetupPageView& page) {
  if (!state.pairingChallenge) return;
  page.showPairingCode = true;
  page.pairingCode = state.pairingChallenge->code;
  page.pairingCodeAccessible = l10n.format("hostSetupPairingCodeLabel", Args{{"code", page.pairingCode}});
  if (state.authorization) {
    page.pairingStatus = l10n.format("hostSetupPairingApproved", Args{{"customer", state.authorization->customerName}});
    // The on-site confirmation is offered only after approval, and presentHostSetup keeps the
    // continue button disabled until both are there.
    page.showOnsite = true;
    page.onsiteConfirmed = state.pairingOnsiteConfirmed;
  } else {
    page.pairingStatus = l10n.text("hostSetupPairingWaiting");
  }
  // A new code is offered only once the current one has expired, not while it can still be
  // approved.
  page.showNewCode = state.issue == HostSetupIssue::pairingExpired;
}

void presentLocation(const HostSetupState& state, const i18n::AppLocalizations& l10n, HostSetupPageView& page) {
  page.customerLine = customerLine(state, l10n);
  if (state.purpose == HostSetupPurpose::addDevice) {
    // When adding a player the mode is displayed but not chosen here. An unset mode reads as
    // multi, unlike in modeName, which would call it single.
    page.readOnlyModeTitle = modeName(state.selectedUsageMode ? state.selectedUsageMode : UsageMode::multi, l10n);
  }
  // Before authorization nothing is fixed, so the location counts as editable and the list is
  // simply empty.
  const bool fixedLocation = state.authorization && state.authorization->fixedLocationId.has_value();
  page.locationEditable = !fixedLocation;
  if (state.authorization) {
    for (const auto& location : state.authorization->locations) {
      const std::string text = location.branchName + " \u00b7 " + location.zoneName;
      // The index is read before the entry is appended, so it equals the place the entry is about
      // to take: with two entries in the list, a match on the third gives 2.
      if (state.selectedLocationId == location.id) page.selectedLocationIndex = static_cast<int>(page.locations.size());
      page.locations.push_back({.id = location.id, .text = text, .accessibleText = text});
    }
  }
  // Without a selection the count line stays empty, as the numbers belong to one location.
  if (const auto* location = state.selectedLocation()) {
    page.countLine = l10n.format("hostSetupRegisteredCount",
                                 Args{{"registered", std::to_string(location->registeredPlayers)},
                                      {"maximum", std::to_string(location->maximumPlayers)}});
    page.countWarning = isFull(*location);
  }
  // An unset mode is not single, so the name field appears and the button leads on to the output
  // page. Only a single player finishes directly from here.
  const bool single = state.selectedUsageMode == UsageMode::single;
  page.showNameField = !single;
  // Name and location are fixed independently: an authorization may lock one and leave the other
  // open.
  page.nameEditable = !(state.authorization && state.authorization->fixedDeviceName);
  page.showFixedHint = fixedLocation;
  page.locationButton = l10n.text(single ? "hostSetupFinishSetup" : "hostSetupChooseAudioOutput");
}

void presentMode(const HostSetupState& state, const i18n::AppLocalizations& l10n, HostSetupPageView& page) {
  page.selectedUsageMode = state.selectedUsageMode;
  // Single mode needs exactly one configured player. With 3 players, or with 0, the choice is
  // disabled and the warning gives that count.
  page.singleEnabled = state.configuredPlayerCount == 1;
  if (!page.singleEnabled) {
    page.modeWarning =
        l10n.format("hostSetupModeNeedsOne", Args{{"count", std::to_string(state.configuredPlayerCount)}});
  }
}

void presentOutput(const HostSetupState& state, const i18n::AppLocalizations& l10n, HostSetupPageView& page) {
  page.outputIntro = l10n.text(state.completion ? "hostSetupOutputFinishIntro" : "hostSetupOutputIntro");
  // Once a completion exists its device is the one looking for an output, so availability is
  // judged for that device. Before that there is no owner to compare with.
  const std::optional<std::string> owner =
      state.completion ? std::optional<std::string>(state.completion->deviceId) : std::nullopt;
  const auto* selected = state.selectedEndpoint();
  // The summary appears only with an output selected, whereas the review page always gives one and
  // uses placeholders.
  if (selected) page.summary = HostSetupBindingSummary{zoneOf(state, l10n), state.deviceName, selected->label};
  for (const auto& endpoint : state.endpoints) {
    HostSetupChoice choice{.id = endpoint.selectionId, .text = endpoint.label, .accessibleText = endpoint.label};
    // Outputs that are not available stay in the list, disabled and marked with their holder's
    // name, so the user can see why one cannot be picked.
    choice.enabled = endpoint.availableTo(owner);
    if (!choice.enabled) {
      const auto held = l10n.format("hostSetupOutputHeldBy", Args{{"player", endpoint.ownerDeviceName.value_or("")}});
      choice.text += " \u00b7 " + held;
      // The spoken form separates the holder with a full stop where the visible form has a middle
      // dot, giving a screen reader a sentence break.
      choice.accessibleText += ". " + held;
    }
    // A selected output that is no longer available gets no index. As with the locations, the
    // index is the list size before the entry is appended.
    if (selected && selected->selectionId == endpoint.selectionId && choice.enabled) {
      page.selectedOutputIndex = static_cast<int>(page.outputs.size());
    }
    page.outputs.push_back(std::move(choice));
  }
  // Everything about the listen test depends on this: if the selected output is missing from the
  // list or held by another player, the test cannot be started.
  const bool listed = page.selectedOutputIndex >= 0;
  page.outputFieldEnabled = !state.testingOutput;
  page.testEnabled = listed && !state.testingOutput;
  page.testLabel = l10n.text(state.testingOutput ? "hostSetupListenTestPlaying" : "hostSetupListenTest");
  // A passed test counts only while its output is still a valid choice. Otherwise the
  // acknowledgement shows as unset and disabled, even if the state still records it.
  const bool tested = listed && state.listenTestPassed;
  page.acknowledgeEnabled = tested && !state.testingOutput;
  page.acknowledged = tested && state.listenTestAcknowledged;
  page.acknowledgeSubtitle = l10n.text(tested ? "hostSetupListenTestDone" : "hostSetupListenTestOptional");
}

void presentReview(const HostSetupState& state, const i18n::AppLocalizations& l10n, HostSetupPageView& page) {
  page.customerLine = customerLine(state, l10n);
  std::string player = state.deviceName;
  // The typed name comes first, then the registered one, then a placeholder, so the summary has a
  // player line in each case.
  if (player.empty()) player = state.completion ? state.completion->deviceName : l10n.text("hostSetupUnknownPlayer");
  const auto* selected = state.selectedEndpoint();
  page.summary = HostSetupBindingSummary{zoneOf(state, l10n), player,
                                         selected ? selected->label : l10n.text("hostSetupNoOutputBound")};
  // A completion means the player already has its device id, so the notice speaks of finishing.
  // Otherwise it tells how full the location is, with 0 of 0 if none is selected.
  if (state.completion) {
    page.notice = l10n.text("hostSetupReviewFinishes");
  } else {
    const auto* location = state.selectedLocation();
    page.notice = l10n.format(
        "hostSetupReviewAdds",
        Args{{"registered", std::to_string(location ? location->registeredPlayers : 0)},
             {"maximum", std::to_string(location ? location->maximumPlayers : 0)}});
  }
}

// The order of the tests does not matter while at most one flag is set. The last text serves
// reasons without a flag, such as routing.
std::string recoveryText(const RecoveryFlags& flags, const i18n::AppLocalizations& l10n) {
  if (flags.stalled) return l10n.text("hostSetupRecoveryStalled");
  if (flags.resuming) return l10n.text("hostSetupRecoveryResuming");
  if (flags.earlierVersion) return l10n.text("hostSetupRecoveryEarlierVersion");
  if (flags.rebuilding) return l10n.text("hostSetupRecoveryRebuilding");
  return l10n.text("hostSetupRecoveryContinue");
}

}  // namespace

std::string hostSetupIssueText(HostSetupIssue issue, const i18n::AppLocalizations& l10n) {
  // Indexed by the numeric value of the issue, so the order must match the enum. A value of 14 or
  // more makes at() throw std::out_of_range; a new issue needs its key at the same position and a
  // larger array size.
  static constexpr std::array<const char*, 14> kKeys{
      "hostSetupIssueAuthenticationDenied", "hostSetupIssueNetworkUnavailable", "hostSetupIssueRateLimited",
      "hostSetupIssueQuotaExceeded",        "hostSetupIssueOutputUnavailable",  "hostSetupIssueRecoveryRequired",
      "hostSetupIssueCustomerMismatch",     "hostSetupIssueUnsupported",        "hostSetupIssuePairingExpired",
      "hostSetupIssueSelectUsageMode",      "hostSetupIssueSelectLocation",     "hostSetupIssueEnterDeviceName",
      "hostSetupIssueSingleRequiresOneDevice", "hostSetupIssueUnknown"};
  return l10n.text(kKeys.at(static_cast<std::size_t>(issue)));
}

HostSetupProgressView presentHostSetupProgress(const HostSetupState& state, const i18n::AppLocalizations& l10n) {
  HostSetupProgressView progress;
  progress.labels = {l10n.text("hostSetupProgressAuthorize"), l10n.text("hostSetupProgressUsageAndLocation")};
  // A first setup for a single player skips output and review, so its progress has two entries.
  // Every other combination, including an unset mode, has four.
  if (!(state.purpose == HostSetupPurpose::initial && state.selectedUsageMode == UsageMode::single)) {
    progress.labels.push_back(l10n.text("hostSetupProgressOutput"));
    progress.labels.push_back(l10n.text("hostSetupProgressReview"));
  }
  int position = 0;
  // Positions count from zero along the four-entry list. Steps not named here, such as welcome,
  // pairing and recovery, stay at the first entry.
  switch (state.step) {
    case HostSetupStep::location:
    case HostSetupStep::mode:
      position = 1;
      break;
    case HostSetupStep::output:
      position = 2;
      break;
    case HostSetupStep::review:
    case HostSetupStep::complete:
      position = 3;
      break;
    default:
      break;
  }
  // Keeps the position inside the shorter list. A single-player first setup at the complete step
  // has position 3 but two labels, so min(3, 1) gives 1 and the spoken label says 2 of 2.
  progress.position = std::min(position, static_cast<int>(progress.labels.size()) - 1);
  progress.accessibilityLabel = l10n.format("hostSetupProgressLabel",
                                            Args{{"position", std::to_string(progress.position + 1)},
                                                 {"count", std::to_string(progress.labels.size())},
                                                 {"label", progress.labels[progress.position]}});
  return progress;
}

HostSetupView presentHostSetup(const HostSetupState& state, const i18n::AppLocalizations& l10n) {
  HostSetupView view;
  const bool changeMode = state.purpose == HostSetupPurpose::changeMode;
  bool back = false;
  bool cancel = true;
  // Each step may add its own condition for the primary button through this. It has no effect on a
  // step without a primary label, as the tail requires the label as well.
  bool primaryGiven = true;
  HostSetupPageView& page = view.body;
  switch (state.step) {
    case HostSetupStep::welcome:
      view.title = l10n.text("hostSetupTitleWelcome");
      view.page = HostSetupPage::welcome;
      // A first setup's welcome is its start: cancelling there would change nothing.
      cancel = state.purpose != HostSetupPurpose::initial;
      break;
    case HostSetupStep::authorize:
      view.title = l10n.text(changeMode ? "hostSetupTitleReauthorize" : "hostSetupTitleAuthorize");
      view.page = HostSetupPage::credentials;
      page.credentialsIntro = l10n.text(changeMode ? "hostSetupCredentialsReauthIntro" : "hostSetupCredentialsIntro");
      // When the mode is being changed this step offers no way back, only cancel.
      back = !changeMode;
      break;
    case HostSetupStep::pairing:
      view.title = l10n.text("hostSetupTitlePairing");
      view.page = HostSetupPage::pairing;
      presentPairing(state, l10n, page);
      view.primaryLabel = l10n.text("hostSetupContinueToLocation");
      view.primaryAction = HostSetupPrimaryAction::continuePairing;
      primaryGiven = state.authorization && state.pairingOnsiteConfirmed;
      back = true;
      break;
    // Sets no primary label, because the page has a button of its own, labelled by
    // presentLocation. The action row still appears, for Back.
    case HostSetupStep::location:
      view.title = l10n.text(state.selectedUsageMode == UsageMode::single ? "hostSetupTitleLocation"
                                                                          : "hostSetupTitleUsageAndLocation");
      view.page = HostSetupPage::location;
      presentLocation(state, l10n, page);
      back = true;
      break;
    case HostSetupStep::mode:
      view.title = l10n.text("hostSetupTitleMode");
      view.page = HostSetupPage::modeChange;
      presentMode(state, l10n, page);
      view.primaryLabel = l10n.text("hostSetupReviewChange");
      view.primaryAction = HostSetupPrimaryAction::reviewModeChange;
      // A mode must be chosen, but it need not be one that differs from the current mode.
      primaryGiven = state.selectedUsageMode.has_value();
      back = true;
      break;
    case HostSetupStep::output:
      view.title = l10n.text("hostSetupTitleOutput");
      view.page = HostSetupPage::output;
      presentOutput(state, l10n, page);
      view.primaryLabel = l10n.text("hostSetupReviewSetup");
      view.primaryAction = HostSetupPrimaryAction::reviewSetup;
      // The listen test is optional, so only a test still playing holds the user here.
      primaryGiven = state.selectedEndpoint() && !state.testingOutput;
      back = true;
      break;
    case HostSetupStep::review:
      back = true;
      // The step serves two flows: changing the mode compares the current mode with the selected
      // one, while a setup summarises zone, player and output.
      if (changeMode) {
        view.title = l10n.text("hostSetupTitleModeReview");
        view.page = HostSetupPage::modeReview;
        page.modeReviewTitle = l10n.format("hostSetupModeReviewChange",
                                           Args{{"from", modeName(state.currentUsageMode, l10n)},
                                                {"to", modeName(state.selectedUsageMode, l10n)}});
        page.notice = l10n.text("hostSetupModeChangeIntro");
        view.primaryLabel = l10n.text("hostSetupApplyUsageMode");
        view.primaryAction = HostSetupPrimaryAction::commitModeChange;
      } else {
        view.title = l10n.text("hostSetupTitleReview");
        view.page = HostSetupPage::review;
        presentReview(state, l10n, page);
        view.primaryLabel = l10n.text("hostSetupFinishSetup");
        view.primaryAction = HostSetupPrimaryAction::commitSetup;
      }
      break;
    case HostSetupStep::recovery: {
      view.page = HostSetupPage::recovery;
      const auto flags = recoveryFlags(state);
      page.recoveryText = recoveryText(flags, l10n);
      page.recoverySpinner = flags.resuming;
      // Set for all recovery cases first; the resuming case below takes it back.
      view.primaryAction = HostSetupPrimaryAction::recover;
      if (flags.stalled) {
        view.title = l10n.text("hostSetupTitleUpgradeStalled");
        view.primaryLabel = l10n.text("hostSetupTryAgain");
      } else if (flags.resuming) {
        view.title = l10n.text("hostSetupTitleUpgradeResuming");
        // A resuming upgrade needs nothing from the user. With neither a label nor Back, the
        // action row disappears and the spinner is left.
        view.primaryAction = HostSetupPrimaryAction::none;
      } else if (flags.rebuilding) {
        view.title = l10n.text("hostSetupTitleRebuild");
        view.primaryLabel = l10n.text("hostSetupTryAgain");
      } else if (flags.earlierVersion) {
        view.title = l10n.text("hostSetupTitleRecover");
        view.primaryLabel = l10n.text("hostSetupVerifyExistingPlayer");
      } else {
        view.title = l10n.text("hostSetupTitleRecover");
        view.primaryLabel = l10n.text("hostSetupRecoverRegistration");
      }
      // Only recovery for the routing reason can be cancelled; an upgrade or a manifest rebuild
      // has to be seen through.
      cancel = requiresRecovery(state.surface, HostRecoveryReason::routing);
      break;
    }
    case HostSetupStep::complete:
      view.title = l10n.text(changeMode ? "hostSetupTitleModeComplete" : "hostSetupTitleComplete");
      view.page = HostSetupPage::completion;
      // The label follows the same test as hostSetupCompletedDestination, so the button's text and
      // the place it opens must be changed together.
      page.completionButton = l10n.text(isMulti(state.selectedUsageMode) ? "hostSetupOpenPlayerList"
                                                                          : "hostSetupStartUsing");
      page.showAddPlayer = isMulti(state.selectedUsageMode);
      view.cancelOpensDestination = true;
      // The setup is done; the page's own button leads on.
      cancel = false;
      break;
  }
  // From here on the rules are common to all steps, and a step only influences them through the
  // values set in the switch.
  view.progress = presentHostSetupProgress(state, l10n);
  if (state.issue) view.issue = hostSetupIssueText(*state.issue, l10n);
  view.showCancel = cancel;
  // Busy disables the buttons without hiding them, so the layout does not shift while work is
  // running.
  view.cancelEnabled = cancel && !state.busy;
  view.showBack = back;
  view.backEnabled = back && !state.busy;
  view.showActions = back || view.primaryLabel.has_value();
  // Needs a label, a real action, the step's own condition and an idle state. On the output page
  // with an output selected, starting work turns this off and primaryBusy on.
  view.primaryEnabled = view.primaryLabel && view.primaryAction != HostSetupPrimaryAction::none && primaryGiven &&
                        !state.busy;
  view.primaryBusy = view.primaryLabel && state.busy;
  return view;
}

// A multi-player host, or a state without a completion, opens the general host route. A single
// player goes to the channels page of its own device, which needs the device id from the
// completion.
std::string hostSetupCompletedDestination(const HostSetupState& state) {
  if (isMulti(state.selectedUsageMode) || !state.completion) return kHostRoute;
  return router::DevicePlayerRouteBuilder(state.completion->deviceId).channels();
}

}  // namespace yosk::playback_host
