/*
 * Drives the setup wizard as a state machine: user actions and timers call the port, and the
 * results become changes to one HostSetupState. Most longer operations run through guard(), which
 * owns the busy flag and turns a thrown error into an issue on the screen; the "...Now" coroutines
 * inside it just throw. After an await the code checks disposed_ before touching the state,
 * because the wizard may have closed meanwhile. Recovery can also start from a timer, which
 * retries an upgrade with growing pauses until a limit is reached.
 */
#include "features/playback_host/presentation/setup/host_setup_controller.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"
#include "core/utils/utf16.h"

namespace yosk::playback_host {

namespace {

using logging::Log;
using Change = HostSetupState::Change;

// True for the two surfaces that make initialState() open the wizard on the recovery step,
// whatever its purpose.
bool isRecovering(const HostSurface& surface) {
  return std::holds_alternative<HostSurfaceUpgradeResuming>(surface) ||
         std::holds_alternative<HostSurfaceRecoveryRequired>(surface);
}

bool requiresRecovery(const HostSurface& surface, HostRecoveryReason reason) {
  const auto* required = std::get_if<HostSurfaceRecoveryRequired>(&surface);
  return required && required->reason == reason;
}

// Text for the log only. The last return covers the remaining cases, among them a recovery for the
// routing reason.
std::string recoveryReasonText(const HostSurface& surface) {
  if (std::holds_alternative<HostSurfaceUpgradeResuming>(surface)) {
    return "the Customer asked for another attempt at the upgrade of the existing player";
  }
  if (requiresRecovery(surface, HostRecoveryReason::upgrade)) {
    return "the Customer asked to verify the player carried over from an earlier version";
  }
  if (requiresRecovery(surface, HostRecoveryReason::manifest)) {
    return "the Customer asked to rebuild the setup saved on this computer";
  }
  return "the Customer asked to continue the unfinished setup";
}

}  // namespace

HostSetupController::~HostSetupController() = default;

HostSetupState HostSetupController::build() {
  // Only the first call subscribes and computes a starting state. A later call returns the present
  // state, so a rebuild neither adds a second subscription nor throws away the user's progress.
  if (!built_) {
    built_ = true;
    port_ = ref().read(hostPresentationPortProvider);
    ref().onDispose([this] { dispose(); });
    changes_ = port_->changes().listen(
        [this](const HostPresentationSnapshot& snapshot) {
          // Only the surface follows the port. Step, usage mode and player count stay as they
          // were, so a snapshot arriving midway does not move the user to another step.
          if (!disposed_) update({.surface = snapshot.surface});
        },
        nullptr, nullptr);
    const auto snapshot = port_->snapshot();
    // An upgrade found unfinished at the start is resumed without a click, after the first delay.
    if (std::holds_alternative<HostSurfaceUpgradeResuming>(snapshot.surface)) scheduleLegacyUpgradeResume();
    return initialState(snapshot, purpose_, port_->authorization());
  }
  return state();
}

HostSetupState HostSetupController::initialState(const HostPresentationSnapshot& snapshot, HostSetupPurpose purpose,
                                                 const std::optional<HostAuthorization>& given) {
  const bool recovering = isRecovering(snapshot.surface);
  // An existing authorization is taken over only when adding a device, which then starts at the
  // location step. A mode change drops it and asks for a new sign-in.
  const auto authorization = purpose == HostSetupPurpose::addDevice ? given : std::nullopt;
  HostSetupState state{.surface = snapshot.surface, .purpose = purpose};
  if (recovering) {
    state.step = HostSetupStep::recovery;
  } else if (!authorization) {
    state.step = purpose == HostSetupPurpose::changeMode ? HostSetupStep::authorize : HostSetupStep::welcome;
  } else {
    state.step = HostSetupStep::location;
  }
  // The preselected mode depends on the purpose: a first setup starts with single, a further
  // device implies multi, and a mode change starts from the mode in force.
  switch (purpose) {
    case HostSetupPurpose::initial:
      state.selectedUsageMode = UsageMode::single;
      break;
    case HostSetupPurpose::addDevice:
      state.selectedUsageMode = UsageMode::multi;
      break;
    case HostSetupPurpose::changeMode:
      state.selectedUsageMode = snapshot.usageMode;
      break;
  }
  state.currentUsageMode = snapshot.usageMode;
  // Taken once, from the rows of this snapshot; the rule that single mode needs exactly one player
  // is checked against this number.
  state.configuredPlayerCount = static_cast<std::int64_t>(snapshot.rows.size());
  state.authorization = authorization;
  if (authorization) {
    state.selectedLocationId = preferredLocationId(*authorization);
    state.deviceName = authorization->fixedDeviceName.value_or(std::string());
  }
  return state;
}

// A location fixed by the authorization wins, then the only one on offer. With none or several the
// result is empty and the user has to choose.
std::optional<std::string> HostSetupController::preferredLocationId(const HostAuthorization& authorization) {
  if (authorization.fixedLocationId) return authorization.fixedLocationId;
  if (authorization.locations.size() == 1) return authorization.locations.front().id;
  return std::nullopt;
}

// Doubles from 15 seconds for each attempt made: 0 gives 15, 1 gives 30, 2 gives 60, 3 gives 120,
// and 4 or more give 240. The loop ends once the longest delay is reached, so a large count cannot
// overflow.
std::chrono::seconds HostSetupController::legacyUpgradeResumeDelay(int attemptsMade) {
  constexpr std::chrono::seconds kLongest{240};
  std::chrono::seconds delay{15};
  for (int i = 0; i < attemptsMade && delay < kLongest; ++i) delay *= 2;
  return std::min(delay, kLongest);
}

std::string HostSetupController::singleDeviceName() const {
  return "YOSK Player (" + port_->snapshot().hostName + ")";
}

// Does nothing after disposal, so late callbacks may call it without a check of their own.
void HostSetupController::update(const Change& change) {
  if (disposed_) return;
  setState(state().copyWith(change));
}

// Runs one operation at a time: a call made while another is busy is dropped without a message.
// The operation must not call guard() again, since busy is already set and the inner call would do
// nothing.
async::Future<void> HostSetupController::guard(std::function<async::Future<void>()> operation) {
  if (disposed_ || state().busy) co_return;
  // Keeps the controller alive while the coroutine is suspended, even if its provider lets go of
  // it. The closures passed in capture a bare `this` and depend on this.
  auto keep = shared_from_this();
  update({.busy = true, .clearIssue = true});
  // attempt() turns an error into an outcome, so busy is reset on failure as well as on success.
  auto running = async::attempt([&] { return operation(); });
  auto outcome = co_await running;
  if (disposed_) co_return;
  if (outcome.failed()) {
    update({.busy = false, .issue = hostSetupIssueFor(outcome.error())});
  } else {
    // Leaves the issue alone, because an operation may end normally after reporting one itself, as
    // continueLocationNow() does when no output is free.
    update({.busy = false});
  }
}

// --- Welcome and pairing ---

void HostSetupController::beginAccountAuthentication() {
  update({.step = HostSetupStep::authorize,
          .selectedUsageMode = UsageMode::single,
          .clearIssue = true,
          .clearPairingChallenge = true});
}

void HostSetupController::beginMultiDeviceAuthentication() {
  update({.step = HostSetupStep::authorize,
          .selectedUsageMode = UsageMode::multi,
          .clearIssue = true,
          .clearPairingChallenge = true});
}

async::Future<void> HostSetupController::beginPairing() {
  // Busy is tested here as well as in guard(), because the update below would otherwise change the
  // usage mode of an operation already running.
  if (disposed_ || state().busy || purpose_ == HostSetupPurpose::changeMode) return async::Future<void>::value();
  update({.selectedUsageMode = UsageMode::single});
  return guard([this] { return beginPairingNow(); });
}

async::Future<void> HostSetupController::beginPairingNow() {
  auto asking = port_->beginPairing();
  auto challenge = co_await asking;
  if (disposed_) co_return;
  update({.step = HostSetupStep::pairing, .pairingChallenge = challenge, .pairingOnsiteConfirmed = false});
  // The old timer is stopped before a new one takes its place, so a second pairing does not leave
  // two timers polling.
  pollTimer_.cancel();
  pollTimer_ = async::Timer::periodic(kPairingPollInterval, [this] { async::detach(pollPairing()); });
}

async::Future<void> HostSetupController::pollPairing() {
  // A tick without a code on show, or during a guarded operation, is skipped; the periodic timer
  // brings the next one.
  if (disposed_ || !state().pairingChallenge || state().busy) co_return;
  auto keep = shared_from_this();
  // Copied before the await, to tell afterwards whether the answer still belongs to the code on
  // show.
  const std::string sessionId = state().pairingChallenge->pairingSessionId;
  auto asking = async::attempt([&] { return port_->pollPairing(sessionId); });
  auto answer = co_await asking;
  if (disposed_) co_return;
  const auto& shown = state().pairingChallenge;
  if (!shown || shown->pairingSessionId != sessionId) co_return;  // an answer for an earlier code
  if (answer.failed()) {
    // The timer keeps running, so a failed poll shows its issue and the next tick tries again.
    update({.issue = hostSetupIssueFor(answer.error())});
    co_return;
  }
  const auto& result = answer.value();
  switch (result.state) {
    case HostPairingPollState::waiting:
      break;
    case HostPairingPollState::approved:
      // An approval without its data cannot be used: the user sees an issue, and polling goes on.
      if (!result.approval) {
        update({.issue = HostSetupIssue::unknown});
        break;
      }
      // Approval ends the polling but leaves the step as it is. The user moves on through
      // confirmPairingOnsite() and then continuePairing().
      pollTimer_.cancel();
      update({.authorization = result.approval->authorization,
              .selectedLocationId = result.approval->fixedLocationId,
              .deviceName = result.approval->fixedDeviceName,
              .clearIssue = true});
      break;
    case HostPairingPollState::expired:
      pollTimer_.cancel();
      update({.issue = HostSetupIssue::pairingExpired});
      break;
  }
}

// Has an effect only once a poll has brought the authorization for a displayed code. Passing false
// withdraws the confirmation and blocks continuePairing() again.
void HostSetupController::confirmPairingOnsite(bool confirmed) {
  if (!state().authorization || !state().pairingChallenge) return;
  update({.pairingOnsiteConfirmed = confirmed, .clearIssue = true});
}

void HostSetupController::continuePairing() {
  if (!state().authorization || !state().pairingOnsiteConfirmed) return;
  update({.step = HostSetupStep::location, .clearIssue = true});
}

// --- Sign-in and location ---

async::Future<void> HostSetupController::authenticate(std::string email, std::string password) {
  // Only the email is trimmed; spaces in a password are kept, as they may belong to it. If either
  // is empty, nothing is sent and no issue is shown.
  auto trimmed = utils::trim(email);
  if (trimmed.empty() || password.empty() || state().busy) return async::Future<void>::value();
  return guard([this, trimmed = std::move(trimmed), password = std::move(password)] {
    return authenticateNow(trimmed, password);
  });
}

async::Future<void> HostSetupController::authenticateNow(std::string email, std::string password) {
  auto signingIn = port_->authenticate(std::move(email), std::move(password));
  auto authorization = co_await signingIn;
  if (disposed_) co_return;
  Change change{.step = purpose_ == HostSetupPurpose::changeMode ? HostSetupStep::mode : HostSetupStep::location,
                .authorization = authorization,
                .deviceName = authorization.fixedDeviceName.value_or(std::string())};
  auto next = state().copyWith(change);
  // Written straight into the copied state, so that an empty result replaces a location chosen
  // under an earlier sign-in. Both parts reach the listeners in one setState().
  next.selectedLocationId = preferredLocationId(authorization);
  setState(std::move(next));
}

void HostSetupController::selectLocation(const std::string& locationId) {
  const auto& authorization = state().authorization;
  if (!authorization) return;
  const auto* location = authorization->location(locationId);
  if (!location) return;
  std::string name = state().deviceName;
  // The location's suggestion fills an empty name only; a name already in the state is kept.
  if (name.empty()) name = location->suggestedPlayerName.value_or(std::string());
  update({.selectedLocationId = locationId, .deviceName = std::move(name), .clearIssue = true});
}

// Checks the mode, the location, the name and the quota in that order and reports the first that
// fails, before the port is asked for anything.
async::Future<void> HostSetupController::continueLocation(std::string typedName) {
  const auto& current = state();
  if (!current.selectedUsageMode) {
    update({.issue = HostSetupIssue::selectUsageMode});
    return async::Future<void>::value();
  }
  const auto* location = current.selectedLocation();
  if (!location) {
    update({.issue = HostSetupIssue::selectLocation});
    return async::Future<void>::value();
  }
  std::string name;
  // A name fixed by the authorization beats the others. Otherwise single mode builds one from the
  // host name, such as "YOSK Player (FRONT)" for the host FRONT, and ignores the typed text, which
  // counts in multi mode only.
  if (current.authorization->fixedDeviceName) {
    name = *current.authorization->fixedDeviceName;
  } else if (current.selectedUsageMode == UsageMode::single) {
    name = singleDeviceName();
  } else {
    name = utils::trim(typedName);
  }
  if (name.empty()) {
    update({.issue = HostSetupIssue::enterDeviceName});
    return async::Future<void>::value();
  }
  if (isFull(*location)) {
    update({.issue = HostSetupIssue::quotaExceeded});
    return async::Future<void>::value();
  }
  return guard([this, name = std::move(name)] { return continueLocationNow(name); });
}

async::Future<void> HostSetupController::continueLocationNow(std::string name) {
  auto listing = port_->listEndpoints();
  auto endpoints = co_await listing;
  if (disposed_) co_return;
  // In multi mode the user picks the output, so the flow stops at the output step with the earlier
  // choice and listen test cleared. In single mode the code below picks it and registers at once.
  if (state().selectedUsageMode != UsageMode::single) {
    update({.step = HostSetupStep::output,
            .deviceName = name,
            .endpoints = endpoints,
            .listenTestPassed = false,
            .listenTestAcknowledged = false,
            .clearSelectedEndpoint = true});
    co_return;
  }
  // These pointers refer to elements of `endpoints`, which must stay unchanged while they are in
  // use.
  std::vector<const HostAudioEndpoint*> defaults;
  std::vector<const HostAudioEndpoint*> free;
  for (const auto& endpoint : endpoints) {
    if (!endpoint.isDefault) continue;
    defaults.push_back(&endpoint);
    if (!endpoint.ownerDeviceId) free.push_back(&endpoint);
  }
  // Exactly one default output without an owner is required. Two defaults with one owned leave one
  // free and setup goes on; no free default, or two, stops it, since the choice would be
  // impossible or arbitrary.
  if (free.size() != 1) {
    std::string owners;
    for (const auto* endpoint : defaults) {
      if (!owners.empty()) owners += ", ";
      owners += endpoint->ownerDeviceId.value_or("none");
    }
    Log::warn(kProvisioningTag, "setup stopped before registering: " + std::to_string(defaults.size()) +
                                    " system default output(s), " + std::to_string(free.size()) + " free, owners " +
                                    owners);
    update({.issue = HostSetupIssue::outputUnavailable});
    co_return;
  }
  const HostAudioEndpoint chosen = *free.front();
  update({.deviceName = name,
          .endpoints = endpoints,
          .selectedEndpointId = chosen.selectionId,
          .listenTestPassed = false,
          .listenTestAcknowledged = false,
          .clearIssue = true});
  // Called directly, not through commitSetup(): this already runs inside guard(), so a nested
  // guard would see busy and skip the registration. A failure travels up to the outer guard.
  auto committing = commitNewSetup(chosen);
  co_await committing;
}

// --- Output and review ---

void HostSetupController::selectEndpoint(const std::string& selectionId) {
  const auto& current = state();
  // After a recovery the device already exists. Its id is passed to availableTo() so that the
  // check is made on behalf of that device.
  const std::optional<std::string> finishing =
      current.completion ? std::optional<std::string>(current.completion->deviceId) : std::nullopt;
  const auto found = std::find_if(current.endpoints.begin(), current.endpoints.end(), [&](const auto& endpoint) {
    return endpoint.selectionId == selectionId && endpoint.availableTo(finishing);
  });
  // A listen test counts for one output only, so each selection resets it. An id that is unknown
  // or unavailable also clears the previous choice.
  Change change{.listenTestPassed = false, .listenTestAcknowledged = false, .clearIssue = true};
  if (found != current.endpoints.end()) {
    change.selectedEndpointId = selectionId;
  } else {
    change.clearSelectedEndpoint = true;
  }
  update(change);
}

// Uses its own testingOutput flag in place of guard(), so busy stays unset and the user can pick
// another output while the sound plays.
async::Future<void> HostSetupController::runListenTest() {
  const auto& current = state();
  const auto* endpoint = current.selectedEndpoint();
  const std::optional<std::string> finishing =
      current.completion ? std::optional<std::string>(current.completion->deviceId) : std::nullopt;
  if (!endpoint || !endpoint->availableTo(finishing) || current.testingOutput) {
    update({.issue = HostSetupIssue::outputUnavailable});
    co_return;
  }
  auto keep = shared_from_this();
  // Copied so that the id outlives the update below and can be compared with the choice after the
  // await.
  const std::string selectionId = endpoint->selectionId;
  update({.testingOutput = true, .listenTestPassed = false, .listenTestAcknowledged = false, .clearIssue = true});
  auto playing = async::attempt([&] { return port_->playListenTest(selectionId); });
  auto played = co_await playing;
  if (disposed_) co_return;
  if (played.failed()) {
    update({.testingOutput = false, .listenTestPassed = false, .issue = hostSetupIssueFor(played.error())});
    co_return;
  }
  // Passed only for the output that is still the chosen one.
  update({.testingOutput = false, .listenTestPassed = state().selectedEndpointId == selectionId});
}

void HostSetupController::acknowledgeListenTest(bool heard) {
  if (!state().listenTestPassed) return;
  update({.listenTestAcknowledged = heard, .clearIssue = true});
}

void HostSetupController::reviewSetup() {
  if (!state().selectedEndpoint() || state().testingOutput) return;
  update({.step = HostSetupStep::review, .clearIssue = true});
}

void HostSetupController::reviewModeChange() {
  if (!state().selectedUsageMode) return;
  update({.step = HostSetupStep::review, .clearIssue = true});
}

// Expects to run inside guard(), which handles busy and errors. If the authorization, mode or
// location is missing it returns quietly and the step does not change.
async::Future<void> HostSetupController::commitNewSetup(HostAudioEndpoint endpoint) {
  const auto& current = state();
  const auto* location = current.selectedLocation();
  if (!current.authorization || !current.selectedUsageMode || !location) co_return;
  HostSetupCommitRequest request{
      .authorizationId = current.authorization->authorizationId,
      .pairingSessionId = current.pairingChallenge
                              ? std::optional<std::string>(current.pairingChallenge->pairingSessionId)
                              : std::nullopt,
      .usageMode = *current.selectedUsageMode,
      .location = *location,
      .deviceName = current.deviceName,
      .endpointId = endpoint.selectionId,
  };
  auto committing = port_->commitSetup(std::move(request));
  auto completion = co_await committing;
  if (disposed_) co_return;
  update({.step = HostSetupStep::complete, .completion = completion, .clearIssue = true});
}

async::Future<void> HostSetupController::commitSetup() {
  const auto* endpoint = state().selectedEndpoint();
  if (!endpoint) return async::Future<void>::value();
  // Without a completion the device is still to be registered. With one, as after a recovery, it
  // is already registered, and only its output is bound; a second registration is avoided.
  if (!state().completion) {
    return guard([this, endpoint = *endpoint] { return commitNewSetup(endpoint); });
  }
  return guard([this, deviceId = state().completion->deviceId, selectionId = endpoint->selectionId] {
    return rebindCompletion(deviceId, selectionId);
  });
}

async::Future<void> HostSetupController::rebindCompletion(std::string deviceId, std::string selectionId) {
  auto rebinding = port_->rebindOutput(std::move(deviceId), std::move(selectionId));
  co_await rebinding;
  if (disposed_) co_return;
  update({.step = HostSetupStep::complete, .clearIssue = true});
}

// --- Usage mode ---

void HostSetupController::selectUsageMode(UsageMode mode) {
  // Outside a mode change the player count does not matter. Within one, single needs exactly one
  // player: with 0 or 2 the choice is refused and the earlier one stays.
  if (mode == UsageMode::single && purpose_ == HostSetupPurpose::changeMode && state().configuredPlayerCount != 1) {
    update({.issue = HostSetupIssue::singleRequiresOneDevice});
    return;
  }
  update({.selectedUsageMode = mode, .clearIssue = true});
}

async::Future<void> HostSetupController::commitModeChange() {
  const auto& current = state();
  if (!current.authorization || !current.selectedUsageMode) return async::Future<void>::value();
  // Repeated here because initialState() preselects the current mode, so single can be selected
  // without passing through selectUsageMode().
  if (current.selectedUsageMode == UsageMode::single && current.configuredPlayerCount != 1) {
    update({.issue = HostSetupIssue::singleRequiresOneDevice});
    return async::Future<void>::value();
  }
  return guard([this, id = current.authorization->authorizationId, mode = *current.selectedUsageMode] {
    return changeModeNow(id, mode);
  });
}

async::Future<void> HostSetupController::changeModeNow(std::string authorizationId, UsageMode mode) {
  auto changing = port_->changeUsageMode(std::move(authorizationId), mode);
  co_await changing;
  if (disposed_) co_return;
  // The setup session is ended only after the mode change has succeeded, and the step becomes
  // complete after both.
  auto cancelling = port_->cancelSetupSession();
  co_await cancelling;
  if (disposed_) co_return;
  update({.step = HostSetupStep::complete, .clearIssue = true});
}

// --- Back, cancel, the end of the session ---

void HostSetupController::back() {
  const auto& current = state();
  HostSetupStep to = current.step;
  switch (current.step) {
    case HostSetupStep::review:
      to = purpose_ == HostSetupPurpose::changeMode ? HostSetupStep::mode : HostSetupStep::output;
      break;
    case HostSetupStep::output:
      // With a completion the output step was reached from recovery, not from the location step,
      // so back returns there.
      to = current.completion ? HostSetupStep::recovery : HostSetupStep::location;
      break;
    case HostSetupStep::location:
      // A pairing code in the state shows which way the user came; without one it was the sign-in.
      to = current.pairingChallenge ? HostSetupStep::pairing : HostSetupStep::authorize;
      break;
    case HostSetupStep::pairing:
    case HostSetupStep::authorize:
      to = HostSetupStep::welcome;
      break;
    // The other steps have no way back: the step stays the same, and only the issue is cleared.
    default:
      break;
  }
  update({.step = to, .clearIssue = true});
}

// Builds a new state from the port's snapshot, dropping choices, completion and authorization, so
// even an added device starts without its earlier sign-in. `keepStalled` carries over the one flag
// that says the automatic upgrade attempts have ended.
void HostSetupController::resetToInitial(bool keepStalled) {
  if (disposed_) return;
  pollTimer_.cancel();
  auto next = initialState(port_->snapshot(), purpose_, std::nullopt);
  if (keepStalled) next.legacyUpgradeStalled = state().legacyUpgradeStalled;
  setState(std::move(next));
}

// Does not go through guard(), so it also works while another operation is busy; an error from the
// port reaches the caller instead of becoming an issue. The result tells the caller whether to
// close the wizard.
async::Future<HostSetupCancelExit> HostSetupController::cancel() {
  auto keep = shared_from_this();
  auto cancelling = port_->cancelSetupSession();
  co_await cancelling;
  if (disposed_) co_return HostSetupCancelExit::stay;
  if (purpose_ != HostSetupPurpose::initial) co_return HostSetupCancelExit::leaveSetup;
  if (state().step == HostSetupStep::recovery && requiresRecovery(state().surface, HostRecoveryReason::routing)) {
    // With players already configured there is somewhere to return to, so the wizard closes; with
    // none it starts over.
    if (!port_->snapshot().rows.empty()) co_return HostSetupCancelExit::leaveSetup;
    resetToInitial(false);
    // The surface may still ask for recovery, and initialState() would then lead back to that
    // step. Setting welcome afterwards lets the user leave it.
    update({.step = HostSetupStep::welcome});
    co_return HostSetupCancelExit::stay;
  }
  resetToInitial(true);
  co_return HostSetupCancelExit::stay;
}

async::Future<void> HostSetupController::finishSetupSession() { return port_->cancelSetupSession(); }

void HostSetupController::dispose() {
  if (disposed_) return;
  // Set first, so that anything the cancellations below trigger already finds the controller
  // closed. It also makes a second call harmless.
  disposed_ = true;
  changes_.cancel();
  pollTimer_.cancel();
  resumeTimer_.cancel();
  // Not awaited: the wizard is gone; a failed wipe has nobody to tell.
  if (port_) port_->cancelSetupSession().ignore();
}

// --- Recovery and the upgrade's resumption ---

async::Future<void> HostSetupController::recover() {
  Log::info(kStartupTag, recoveryReasonText(port_->snapshot().surface));
  return guard([this] { return recoverNow(); });
}

// Called by guard() and by resumeLegacyUpgrade(), which both set busy beforehand, so it leaves
// that flag to them. It returns normally when the setup has reached a usable end and throws
// otherwise.
async::Future<void> HostSetupController::recoverNow() {
  auto keep = shared_from_this();
  // Read before the call, because recovery may change the surface and the kind of recovery decides
  // what follows.
  const auto surface = port_->snapshot().surface;
  const bool withoutOutput = std::holds_alternative<HostSurfaceUpgradeResuming>(surface) ||
                             requiresRecovery(surface, HostRecoveryReason::manifest);
  auto recovering = async::attempt([&] { return port_->recoverProvisioning(); });
  auto recovered = co_await recovering;
  if (disposed_) co_return;
  if (recovered.failed()) {
    // A failed call may still have changed the host, so the surface is read again. Unconfigured
    // means there is nothing left to recover and setup starts over; running means the player works
    // and the wizard is complete. Any other surface passes the error on.
    const auto now = port_->snapshot().surface;
    if (std::holds_alternative<HostSurfaceUnconfigured>(now)) {
      resetToInitial(false);
      co_return;
    }
    if (std::holds_alternative<HostSurfaceRunning>(now)) {
      update({.step = HostSetupStep::complete, .upgradeFinished = true, .clearIssue = true});
      co_return;
    }
    recovered.rethrowIfFailed();
  }
  const auto completion = recovered.value();
  // A resumed upgrade or a rebuilt manifest ends here without asking for an output. The other
  // recoveries continue at the output step, where commitSetup() finds the completion and rebinds.
  if (withoutOutput) {
    update({.step = HostSetupStep::complete,
            .selectedUsageMode = port_->snapshot().usageMode,
            .deviceName = completion.deviceName,
            .completion = completion,
            .legacyUpgradeStalled = false,
            .upgradeFinished = true,
            .clearIssue = true});
    co_return;
  }
  auto listing = port_->listEndpoints();
  auto endpoints = co_await listing;
  if (disposed_) co_return;
  update({.step = HostSetupStep::output,
          .deviceName = completion.deviceName,
          .endpoints = endpoints,
          .listenTestPassed = false,
          .listenTestAcknowledged = false,
          .completion = completion,
          .legacyUpgradeStalled = false,
          .clearIssue = true,
          .clearSelectedEndpoint = true});
}

// Replaces a pending timer, so at most one resumption is waiting. The delay depends on the
// attempts already counted.
void HostSetupController::scheduleLegacyUpgradeResume() {
  resumeTimer_.cancel();
  resumeTimer_ = async::Timer::oneShot(legacyUpgradeResumeDelay(upgradeAttempts_),
                                       [this] { async::detach(resumeLegacyUpgrade()); });
}

async::Future<void> HostSetupController::resumeLegacyUpgrade() {
  if (disposed_) co_return;
  // The user, or a recovery started by hand, has moved the wizard on, so no further attempt is
  // scheduled.
  if (state().step != HostSetupStep::recovery) {
    resumeTimer_.cancel();
    co_return;
  }
  // Something else is running: wait once more without counting an attempt, so the delay stays the
  // same.
  if (state().busy) {
    scheduleLegacyUpgradeResume();
    co_return;
  }
  auto keep = shared_from_this();
  // Counted before the run, so the pause after a failure already includes it: when the first
  // attempt fails, the next wait is 30 seconds, not 15.
  const int attempt = ++upgradeAttempts_;
  Log::info(kStartupTag, "resuming the upgrade of the existing player (attempt " + std::to_string(attempt) + " of " +
                             std::to_string(kLegacyUpgradeAttempts) + ")");
  update({.busy = true, .clearIssue = true});
  auto running = async::attempt([&] { return recoverNow(); });
  auto outcome = co_await running;
  if (disposed_) co_return;
  // Also true when recoverNow() handled a failed call itself because the host turned out to be
  // unconfigured or running.
  if (!outcome.failed()) {
    update({.busy = false});
    resumeTimer_.cancel();
    Log::info(kStartupTag,
              "the upgrade of the existing player finished after " + std::to_string(attempt) + " attempt(s)");
    co_return;
  }
  // A failure with attempts left goes to the log only; unlike in guard(), no issue is set, and the
  // next try follows by itself.
  if (attempt < kLegacyUpgradeAttempts) {
    update({.busy = false});
    Log::warn(kStartupTag,
              "upgrade attempt " + std::to_string(attempt) + " did not finish; trying again in " +
                  std::to_string(legacyUpgradeResumeDelay(upgradeAttempts_).count()) + "s",
              outcome.error());
    scheduleLegacyUpgradeResume();
    co_return;
  }
  Log::warn(kStartupTag,
            "gave up resuming the upgrade after " + std::to_string(attempt) +
                " attempts; the Customer is now asked to start the next one",
            outcome.error());
  resumeTimer_.cancel();
  // No new timer is set from here on. The flag records that automatic attempts are over, and the
  // next one comes from recover().
  update({.busy = false, .legacyUpgradeStalled = true});
}

// Controllers are kept per purpose, so a first setup and a mode change do not share state. They
// must be made with make_shared, because the coroutines call shared_from_this().
const di::ProviderFamily<di::NotifierProvider<HostSetupController>, HostSetupPurpose> hostSetupControllerProvider(
    "hostSetupControllerProvider",
    [](const HostSetupPurpose& purpose) { return std::make_shared<HostSetupController>(purpose); },
    di::Disposal::autoDispose);

}  // namespace yosk::playback_host
