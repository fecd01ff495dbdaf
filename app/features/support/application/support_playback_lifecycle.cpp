/*
 * Keeps the schedule from changing playback while support has the player, and decides whether the
 * earlier playback is restored or its snapshot discarded. Holds begin before the first wait on the
 * restorer, and failures are caught so that the boundaries are resumed before the error goes on.
 * Two flags steer the rest: one refuses new work after a local override until support is reopened,
 * the other leaves the resume to a discard in progress.
 */
#include "features/support/application/support_playback_lifecycle.h"

#include "core/async/attempt.h"

namespace yosk::support {

SupportPlaybackLifecycle::SupportPlaybackLifecycle(SupportPlaybackLifecycleBindings bindings)
    : b_(std::move(bindings)) {}

// No session counts as permitted, so a phase without one still follows the hold and resume rules.
// A session approved for diagnostics only gives false.
bool SupportPlaybackLifecycle::permitsPlaybackHandling(const std::optional<SupportSession>& session) {
  return !session || session->approvedScopes.contains(SupportSessionScope::playbackControl);
}

void SupportPlaybackLifecycle::hold() {
  // A missing getter and a null evaluator both mean there is no schedule to hold, and the call
  // does nothing.
  if (auto evaluator = b_.evaluator ? b_.evaluator() : nullptr) evaluator->holdBoundaryApplication();
}

void SupportPlaybackLifecycle::resume() {
  if (auto evaluator = b_.evaluator ? b_.evaluator() : nullptr) evaluator->resumeBoundaryApplication();
}

void SupportPlaybackLifecycle::synchronizeSessionPhase(SupportSessionPhase phase,
                                                       const std::optional<SupportSession>& session) {
  if (permitsPlaybackHandling(session)) {
    if (phase == SupportSessionPhase::active || phase == SupportSessionPhase::restoring) {
      hold();
      return;
    }
    // Leaves the boundaries as they are, since the discard resumes them when it finishes. The end
    // reason is checked as well as the flag, so an ended phase that arrives before the discard has
    // set the flag does not resume early.
    if (discarding_ || (session && session->endReason == SupportSessionEndReason::localOverride)) return;
  }
  resume();
}

async::Future<bool> SupportPlaybackLifecycle::captureBeforeActivation(const SupportSession& session) {
  // Holds a reference to itself across the awaits, as the other coroutines here do, so the object
  // outlives a caller that lets go.
  auto self = shared_from_this();
  if (!admissionOpen_) co_return false;
  // True without a snapshot: support that cannot touch playback leaves nothing to restore.
  if (!permitsPlaybackHandling(session)) co_return true;
  const auto pairing = b_.pairingId();
  const auto client = b_.clientInstanceId();
  if (pairing.empty() || client.empty() || session.deviceId != pairing) co_return false;
  hold();
  auto capturing = async::attempt([&]() -> async::Future<bool> {
    auto reopening = b_.restorer->reopenAdmissionAfterDrain();
    co_await reopening;
    // Taken only once the restorer has reopened, with the boundaries already held, so no slot
    // change can fall between this snapshot and the session.
    auto snap = b_.snapshot(session.id, client);
    auto saving = b_.restorer->capture(std::move(snap));
    co_return co_await saving;
  });
  auto captured = co_await capturing;
  // Returns with the hold still in place; a later phase change or the restore releases it. A
  // failure or a false capture goes on to resume, because the session will not start.
  if (!captured.failed() && captured.value()) co_return true;
  resume();
  co_return false;
}

async::Future<SupportPlaybackRestoreResult> SupportPlaybackLifecycle::heldRestore(std::string pairingId,
                                                                                 std::string sessionId) {
  auto self = shared_from_this();
  hold();
  auto restoring = async::attempt([&] { return b_.restorer->restore(pairingId, sessionId); });
  auto restored = co_await restoring;
  resume();
  co_return restored.value();  // rethrows the restorer's failure
}

async::Future<SupportSessionRestorationOutcome> SupportPlaybackLifecycle::restore(const music::v1::DeviceCommand& command,
                                                                                  const SupportSession& session) {
  using Outcome = SupportSessionRestorationOutcome;
  auto self = shared_from_this();
  if (!admissionOpen_ || command.command_id().empty()) co_return Outcome::failed;
  if (command.support_session_id() != session.id) co_return Outcome::failed;
  // Nothing was captured for such a session, so there is nothing to undo and the restoration
  // counts as done.
  if (!permitsPlaybackHandling(session)) co_return Outcome::restored;
  // After these ends the player must keep what it has now, so the snapshot is thrown away and the
  // outcome is still restored.
  if (session.endReason == SupportSessionEndReason::localOverride ||
      session.endReason == SupportSessionEndReason::deviceUnpaired) {
    auto discarding = discardForLocalOverride(session);
    co_await discarding;
    co_return Outcome::restored;
  }
  auto restoring = heldRestore(b_.pairingId(), session.id);
  const auto result = co_await restoring;
  switch (result.status) {
    case SupportPlaybackRestoreStatus::restored:
      co_return Outcome::restored;
    case SupportPlaybackRestoreStatus::partial:
      co_return Outcome::partial;
    // Covers noSnapshot, staleSnapshot and superseded, for instance, which the command's sender
    // all sees as failed.
    default:
      co_return Outcome::failed;
  }
}

async::Future<SupportPlaybackRestoreResult> SupportPlaybackLifecycle::recoverAfterProcessRestart(
    const std::string& clientInstanceId, FetchSession fetch) {
  using Status = SupportPlaybackRestoreStatus;
  auto self = shared_from_this();
  if (!admissionOpen_) co_return SupportPlaybackRestoreResult{Status::superseded};
  const auto pairing = b_.pairingId();
  if (pairing.empty() || clientInstanceId.empty()) co_return SupportPlaybackRestoreResult{Status::noSnapshot};
  auto reading = b_.restorer->store()->read(pairing);
  const auto snap = co_await reading;
  // A snapshot with the current client id was taken by this running instance, so it is left in the
  // store for the normal restore.
  if (!snap || snap->clientInstanceId() == clientInstanceId) co_return SupportPlaybackRestoreResult{Status::noSnapshot};
  auto fetching = fetch(snap->supportSessionId());
  // If the fetch fails, the error leaves from here and the snapshot survives for another attempt;
  // only an answer can lead to the discard below.
  const auto session = co_await fetching;
  // The session must be over or restoring: one that ended for another reason is restored, while
  // one still active, or not found, has its snapshot discarded as stale.
  const bool recoverable =
      session && session->id == snap->supportSessionId() && session->deviceId == pairing &&
      session->approvedScopes.contains(SupportSessionScope::playbackControl) &&
      (session->phase == SupportSessionPhase::restoring || session->phase == SupportSessionPhase::ended) &&
      session->endReason != SupportSessionEndReason::localOverride &&
      session->endReason != SupportSessionEndReason::deviceUnpaired;
  if (!recoverable) {
    auto discarding = discardSnapshot(pairing, snap->supportSessionId());
    co_await discarding;
    co_return SupportPlaybackRestoreResult{Status::staleSnapshot};
  }
  auto restoring = heldRestore(pairing, snap->supportSessionId());
  co_return co_await restoring;
}

async::Future<void> SupportPlaybackLifecycle::discardForLocalOverride(const SupportSession& session) {
  if (!permitsPlaybackHandling(session)) return async::Future<void>::value();
  auto pairing = b_.pairingId();
  // With the pairing already gone, the session's own device id still names the snapshot to
  // discard.
  if (pairing.empty()) pairing = session.deviceId;
  return discardSnapshot(pairing, session.id);
}

async::Future<void> SupportPlaybackLifecycle::discardSnapshot(std::string pairingId, std::string sessionId) {
  auto self = shared_from_this();
  discarding_ = true;
  hold();
  auto discarding = async::attempt([&] { return b_.restorer->closeAdmissionAndDiscard(pairingId, sessionId); });
  auto discarded = co_await discarding;
  // Cleared before resuming and on failure too; left set, it would make later phase changes skip
  // their resume.
  discarding_ = false;
  resume();
  discarded.rethrowIfFailed();
}

async::Future<bool> SupportPlaybackLifecycle::closeAndDrainForLocalOverride() {
  auto self = shared_from_this();
  // Closed before the wait, so captures and restores that arrive during the drain are refused, and
  // stay refused until reopenForFutureSessions().
  admissionOpen_ = false;
  discarding_ = true;
  hold();
  const auto pairing = b_.pairingId();
  auto draining = async::attempt([&] { return b_.restorer->closeAdmissionAndDiscardForPairing(pairing); });
  auto drained = co_await draining;
  discarding_ = false;
  resume();
  // Read before the pairing is considered, so a failed drain throws even for an unpaired player;
  // otherwise an empty pairing answers true.
  const bool answer = drained.value();
  co_return pairing.empty() ? true : answer;
}

// Opens both gates, this object's and the restorer's, since the drain closed both.
void SupportPlaybackLifecycle::reopenForFutureSessions() {
  admissionOpen_ = true;
  b_.restorer->reopenAdmission();
}

}  // namespace yosk::support
