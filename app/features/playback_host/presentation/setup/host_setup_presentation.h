#pragma once
// What the setup screen shows for a state, in the screen's language: the
// frame (title, progress, issue, the actions and whether each may run) and
// the current page's texts and choices. Plain C++; the QML only draws it.
#include <optional>
#include <string>
#include <vector>

#include "core/i18n/app_localizations.h"
#include "features/playback_host/presentation/setup/host_setup_state.h"

namespace yosk::playback_host {

enum class HostSetupPage {
  welcome,
  credentials,
  pairing,
  location,
  modeChange,
  output,
  review,
  modeReview,
  recovery,
  completion,
};
enum class HostSetupPrimaryAction { none, continuePairing, reviewModeChange, reviewSetup, commitSetup, commitModeChange, recover };

struct HostSetupProgressView {
  std::vector<std::string> labels;
  int position = 0;
  std::string accessibilityLabel;
  bool operator==(const HostSetupProgressView&) const = default;
};

struct HostSetupChoice {
  std::string id;
  std::string text;
  std::string accessibleText;
  bool enabled = true;
  bool operator==(const HostSetupChoice&) const = default;
};

struct HostSetupBindingSummary {
  std::string zone;
  std::string player;
  std::string output;
  bool operator==(const HostSetupBindingSummary&) const = default;
};

struct HostSetupPageView {
  // credentials
  std::string credentialsIntro;
  // pairing
  bool showPairingCode = false;
  std::string pairingCode;
  std::string pairingCodeAccessible;
  std::string pairingStatus;
  bool showOnsite = false;
  bool onsiteConfirmed = false;
  bool showNewCode = false;
  // location, review
  std::string customerLine;
  std::optional<std::string> readOnlyModeTitle;
  std::vector<HostSetupChoice> locations;
  int selectedLocationIndex = -1;
  bool locationEditable = true;
  std::optional<std::string> countLine;
  bool countWarning = false;
  bool showNameField = false;
  bool nameEditable = true;
  bool showFixedHint = false;
  std::string locationButton;
  // mode
  std::optional<UsageMode> selectedUsageMode;
  bool singleEnabled = true;
  std::optional<std::string> modeWarning;
  // output
  std::string outputIntro;
  std::optional<HostSetupBindingSummary> summary;
  std::vector<HostSetupChoice> outputs;
  int selectedOutputIndex = -1;
  bool outputFieldEnabled = true;
  bool testEnabled = false;
  std::string testLabel;
  bool acknowledgeEnabled = false;
  bool acknowledged = false;
  std::string acknowledgeSubtitle;
  // review
  std::string notice;
  std::string modeReviewTitle;
  // recovery
  std::string recoveryText;
  bool recoverySpinner = false;
  // completion
  std::string completionButton;
  bool showAddPlayer = false;
  bool operator==(const HostSetupPageView&) const = default;
};

struct HostSetupView {
  std::string title;
  HostSetupPage page = HostSetupPage::welcome;
  HostSetupProgressView progress;
  std::optional<std::string> issue;
  bool showCancel = false;
  bool cancelEnabled = false;
  // On the completion page cancelling opens the completed destination.
  bool cancelOpensDestination = false;
  bool showActions = false;
  bool showBack = false;
  bool backEnabled = false;
  std::optional<std::string> primaryLabel;
  HostSetupPrimaryAction primaryAction = HostSetupPrimaryAction::none;
  bool primaryEnabled = false;
  bool primaryBusy = false;
  HostSetupPageView body;
  bool operator==(const HostSetupView&) const = default;
};

std::string hostSetupIssueText(HostSetupIssue issue, const i18n::AppLocalizations& l10n);
HostSetupProgressView presentHostSetupProgress(const HostSetupState& state, const i18n::AppLocalizations& l10n);
HostSetupView presentHostSetup(const HostSetupState& state, const i18n::AppLocalizations& l10n);

// Where the wizard goes once done: the player list for several players or
// without a completion, else the completed player's channels.
std::string hostSetupCompletedDestination(const HostSetupState& state);

inline constexpr const char* kHostRoute = "/host";
inline constexpr const char* kHostAddDeviceRoute = "/host/setup?purpose=add";

}  // namespace yosk::playback_host
