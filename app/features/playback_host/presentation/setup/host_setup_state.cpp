/*
 * Turns wizard enumerations into log names, route queries into purposes and failures into issues,
 * and derives new states from old ones. Names and issues both rely on enumerator positions, so
 * reordering an enumeration means changing its name table and, for issues, the failure kinds as
 * well. copyWith works on a copy and leaves its source untouched, while the selected location and
 * output are looked up on request and not stored.
 */
#include "features/playback_host/presentation/setup/host_setup_state.h"

#include <array>

#include "features/playback_host/application/host_presentation_failure.h"

namespace yosk::playback_host {

namespace {

// A value beyond the table gives "?" instead of reading past its end; a negative one becomes a
// huge index and ends the same way.
template <class E, std::size_t N>
std::string named(const char* type, E value, const std::array<const char*, N>& names) {
  const auto index = static_cast<std::size_t>(value);
  return std::string(type) + "." + (index < N ? names[index] : "?");
}

constexpr std::array<const char*, 3> kPurposes{"initial", "addDevice", "changeMode"};
// Entries follow the enumerators by position: review is 6, so it reads the seventh name. Raising
// the size without adding a name would leave a null pointer that named cannot append.
constexpr std::array<const char*, 9> kSteps{"welcome", "authorize", "pairing",  "location", "mode",
                                            "output",  "review",    "recovery", "complete"};
constexpr std::array<const char*, 2> kExits{"stay", "leaveSetup"};
constexpr std::array<const char*, 14> kIssues{
    "authenticationDenied", "networkUnavailable", "rateLimited",     "quotaExceeded",
    "outputUnavailable",    "recoveryRequired",   "customerMismatch", "unsupported",
    "pairingExpired",       "selectUsageMode",    "selectLocation",   "enterDeviceName",
    "singleRequiresOneDevice", "unknown"};

}  // namespace

std::string hostSetupPurposeName(HostSetupPurpose value) { return named("HostSetupPurpose", value, kPurposes); }
std::string hostSetupStepName(HostSetupStep value) { return named("HostSetupStep", value, kSteps); }
std::string hostSetupCancelExitName(HostSetupCancelExit value) { return named("HostSetupCancelExit", value, kExits); }
std::string hostSetupIssueName(HostSetupIssue value) { return named("HostSetupIssue", value, kIssues); }

// The comparison is exact and case-sensitive, so "Add" starts the first setup.
HostSetupPurpose hostSetupPurposeFromQuery(std::string_view query) {
  if (query == "add") return HostSetupPurpose::addDevice;
  if (query == "mode") return HostSetupPurpose::changeMode;
  return HostSetupPurpose::initial;
}

// Rethrowing is the way to reach the type behind an exception_ptr. A null pointer throws nothing
// and falls through to unknown.
HostSetupIssue hostSetupIssueFor(const std::exception_ptr& error) noexcept {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const HostPresentationFailure& failure) {
    // Handled before the cast because the issue unknown sits last, at position 13, behind issues
    // that have no failure kind.
    if (failure.kind() == HostPresentationFailureKind::unknown) return HostSetupIssue::unknown;
    // The kinds before unknown share their positions with the issues.
    return static_cast<HostSetupIssue>(static_cast<int>(failure.kind()));
  } catch (...) {
  }
  return HostSetupIssue::unknown;
}

HostSetupState HostSetupState::copyWith(const Change& c) const {
  HostSetupState next = *this;
  if (c.surface) next.surface = *c.surface;
  if (c.step) next.step = *c.step;
  // Fields that are themselves optional are copied whole, so an absent value cannot empty them;
  // that is what the clear flags are for.
  if (c.selectedUsageMode) next.selectedUsageMode = c.selectedUsageMode;
  if (c.busy) next.busy = *c.busy;
  if (c.testingOutput) next.testingOutput = *c.testingOutput;
  if (c.authorization) next.authorization = c.authorization;
  if (c.pairingChallenge) next.pairingChallenge = c.pairingChallenge;
  // Must follow the assignment above so that the flag wins when both are given.
  if (c.clearPairingChallenge) next.pairingChallenge.reset();
  if (c.selectedLocationId) next.selectedLocationId = c.selectedLocationId;
  if (c.deviceName) next.deviceName = *c.deviceName;
  if (c.endpoints) next.endpoints = std::vector<HostAudioEndpoint>(c.endpoints->begin(), c.endpoints->end());
  if (c.pairingOnsiteConfirmed) next.pairingOnsiteConfirmed = *c.pairingOnsiteConfirmed;
  if (c.selectedEndpointId) next.selectedEndpointId = c.selectedEndpointId;
  if (c.clearSelectedEndpoint) next.selectedEndpointId.reset();
  if (c.listenTestPassed) next.listenTestPassed = *c.listenTestPassed;
  if (c.listenTestAcknowledged) next.listenTestAcknowledged = *c.listenTestAcknowledged;
  if (c.completion) next.completion = c.completion;
  if (c.issue) next.issue = c.issue;
  if (c.clearIssue) next.issue.reset();
  if (c.legacyUpgradeStalled) next.legacyUpgradeStalled = *c.legacyUpgradeStalled;
  if (c.upgradeFinished) next.upgradeFinished = *c.upgradeFinished;
  return next;
}

const HostLocationOption* HostSetupState::selectedLocation() const {
  if (!authorization) return nullptr;
  return authorization->location(selectedLocationId.value_or(std::string()));
}

// The pointer refers into this state's own list and is valid only as long as this state. An id
// left over from an earlier listing gives null.
const HostAudioEndpoint* HostSetupState::selectedEndpoint() const {
  if (!selectedEndpointId) return nullptr;
  for (const auto& endpoint : endpoints) {
    if (endpoint.selectionId == *selectedEndpointId) return &endpoint;
  }
  return nullptr;
}

}  // namespace yosk::playback_host
