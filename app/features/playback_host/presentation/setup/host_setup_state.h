#pragma once
// The setup wizard's one immutable state value, its enumerations and the
// failure-to-issue rule. Plain values: the controller publishes a new state on
// every change and the screens render it.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/playback_host/application/host_account_operations.h"
#include "features/playback_host/application/host_presentation_snapshot.h"
#include "features/playback_host/application/windows_host_coordinator.h"
#include "features/playback_host/domain/host_manifest.h"
#include "features/playback_host/presentation/port/host_presentation_port.h"

namespace yosk::playback_host {

enum class HostSetupPurpose { initial, addDevice, changeMode };
enum class HostSetupStep { welcome, authorize, pairing, location, mode, output, review, recovery, complete };
enum class HostSetupCancelExit { stay, leaveSetup };
// The first eight follow HostPresentationFailureKind's order.
enum class HostSetupIssue {
  authenticationDenied,
  networkUnavailable,
  rateLimited,
  quotaExceeded,
  outputUnavailable,
  recoveryRequired,
  customerMismatch,
  unsupported,
  pairingExpired,
  selectUsageMode,
  selectLocation,
  enterDeviceName,
  singleRequiresOneDevice,
  unknown,
};

// "HostSetupStep.review" and the like, for logs.
std::string hostSetupPurposeName(HostSetupPurpose value);
std::string hostSetupStepName(HostSetupStep value);
std::string hostSetupCancelExitName(HostSetupCancelExit value);
std::string hostSetupIssueName(HostSetupIssue value);

// The route's `purpose` query: "add", "mode", anything else the first setup.
HostSetupPurpose hostSetupPurposeFromQuery(std::string_view query);

// A HostPresentationFailure becomes the issue of its kind; its kind unknown
// and every other error become unknown.
HostSetupIssue hostSetupIssueFor(const std::exception_ptr& error) noexcept;

inline bool isFull(const HostLocationOption& location) {
  return location.registeredPlayers >= location.maximumPlayers;
}

struct HostSetupState {
  // What copyWith replaces: an absent member keeps the current value; the
  // clear flags empty their field and win over a value given with them.
  struct Change {
    std::optional<HostSurface> surface{};
    std::optional<HostSetupStep> step{};
    std::optional<UsageMode> selectedUsageMode{};
    std::optional<bool> busy{};
    std::optional<bool> testingOutput{};
    std::optional<HostAuthorization> authorization{};
    std::optional<HostPairingChallenge> pairingChallenge{};
    std::optional<std::string> selectedLocationId{};
    std::optional<std::string> deviceName{};
    std::optional<std::vector<HostAudioEndpoint>> endpoints{};
    std::optional<bool> pairingOnsiteConfirmed{};
    std::optional<std::string> selectedEndpointId{};
    std::optional<bool> listenTestPassed{};
    std::optional<bool> listenTestAcknowledged{};
    std::optional<HostSetupCompletion> completion{};
    std::optional<HostSetupIssue> issue{};
    std::optional<bool> legacyUpgradeStalled{};
    std::optional<bool> upgradeFinished{};
    bool clearIssue = false;
    bool clearPairingChallenge = false;
    bool clearSelectedEndpoint = false;
  };

  HostSurface surface{};
  HostSetupPurpose purpose = HostSetupPurpose::initial;
  HostSetupStep step = HostSetupStep::welcome;
  std::optional<UsageMode> currentUsageMode{};
  std::optional<UsageMode> selectedUsageMode{};
  std::int64_t configuredPlayerCount = 0;
  bool busy = false;
  bool testingOutput = false;
  std::optional<HostAuthorization> authorization{};
  std::optional<HostPairingChallenge> pairingChallenge{};
  std::optional<std::string> selectedLocationId{};
  std::string deviceName{};
  std::vector<HostAudioEndpoint> endpoints{};
  bool pairingOnsiteConfirmed = false;
  std::optional<std::string> selectedEndpointId{};
  bool listenTestPassed = false;
  bool listenTestAcknowledged = false;
  std::optional<HostSetupCompletion> completion{};
  std::optional<HostSetupIssue> issue{};
  bool legacyUpgradeStalled = false;
  bool upgradeFinished = false;

  // Purpose, current usage mode and player count stay fixed.
  HostSetupState copyWith(const Change& change) const;
  // None without an authorization, or when the id matches no location.
  const HostLocationOption* selectedLocation() const;
  const HostAudioEndpoint* selectedEndpoint() const;

  bool operator==(const HostSetupState&) const = default;
};

}  // namespace yosk::playback_host
