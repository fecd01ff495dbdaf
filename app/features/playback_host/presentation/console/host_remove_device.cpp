/*
 * Runs the removal of one player as a small state machine over the port: sign in, review, remove,
 * then removed or pending. Each step starts an asynchronous port call and returns at once; its
 * completion moves step_, sets or clears failure_ and reports through changed_. The authorization
 * id from the sign-in is what remove() needs, and it is kept after a failed removal so that a
 * retry can use it. Completions hold a copy of the alive_ flag and do nothing to the object once
 * its destructor has cleared that flag.
 */
#include "features/playback_host/presentation/console/host_remove_device.h"

#include "core/async/attempt.h"
#include "features/playback_host/application/host_presentation_failure.h"
#include "features/playback_host/presentation/console/host_device_status.h"

namespace yosk::playback_host {
namespace {

// Rethrowing is the way to learn the type behind an exception_ptr. The pointer must not be null,
// as std::rethrow_exception requires. Exceptions of other types fall through to the general
// message.
const char* failureKey(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const HostPresentationFailure& e) {
    switch (e.kind()) {
      case HostPresentationFailureKind::authenticationDenied: return "hostFailureDenied";
      case HostPresentationFailureKind::networkUnavailable: return "hostFailureNetwork";
      case HostPresentationFailureKind::rateLimited: return "hostFailureRateLimited";
      case HostPresentationFailureKind::customerMismatch: return "hostFailureCustomerMismatch";
      case HostPresentationFailureKind::quotaExceeded: return "hostFailureQuota";
      case HostPresentationFailureKind::unsupported: return "hostFailureUnsupported";
      case HostPresentationFailureKind::recoveryRequired: return "hostFailureRecovery";
      case HostPresentationFailureKind::outputUnavailable:
      case HostPresentationFailureKind::unknown: return "hostRemoveFailed";
    }
  } catch (...) {
  }
  return "hostRemoveFailed";
}

// For two blanks, "ab" and one blank, begin is 2 and the last non-blank is at 3, so the length is
// 3 - 2 + 1 = 2. Text of blanks only returns early, so the second search always finds something.
std::string trimmed(const std::string& text) {
  const auto blank = " \t\n\r\f\v";
  const auto begin = text.find_first_not_of(blank);
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(blank) - begin + 1);
}

}  // namespace

std::string hostRemovalFailureMessage(const i18n::AppLocalizations& l10n, const std::exception_ptr& failure) {
  return l10n.text(failureKey(failure));
}

HostRemoveDevice::HostRemoveDevice(std::shared_ptr<HostPresentationPort> port, std::string deviceId,
                                   std::function<void()> changed, std::function<void()> leave)
    : port_(std::move(port)), deviceId_(std::move(deviceId)), changed_(std::move(changed)), leave_(std::move(leave)) {}

HostRemoveDevice::~HostRemoveDevice() {
  *alive_ = false;
  // The lambda holds its own port pointer because the members are about to go. Nobody is left to
  // hear of an error, so the result is ignored.
  async::futureOf([port = port_] { return port->cancelSetupSession(); }).ignore();
}

void HostRemoveDevice::snapshot(const HostPresentationSnapshot& snapshot) {
  // The first row found wins. Later snapshots, even those without the player, leave the subject as
  // it is.
  if (subject_) return;
  const auto* row = snapshotDevice(snapshot, deviceId_);
  if (!row) return;
  subject_ = RemovalSubject{row->deviceName, row->zoneName, row->outputLabel};
  changed_();
}

void HostRemoveDevice::signIn(const std::string& email, const std::string& password) {
  // A second call while one is under way, or after a successful sign-in, does nothing.
  if (step_ != RemoveStep::authenticate || signingIn_) return;
  signingIn_ = true;
  changed_();
  // Only the email is trimmed, since blanks can be part of a password.
  auto signing = async::futureOf([&] { return port_->authenticate(trimmed(email), password); });
  signing.onComplete([this, alive = alive_](const async::Future<HostAuthorization>& done) {
    // Must come before any member access: the object may be gone, while the copied flag still
    // exists.
    if (!*alive) return;
    signingIn_ = false;
    if (done.hasError()) {
      // step_ stays at authenticate, so the form can be sent again.
      failure_ = done.errorPtr();
    } else {
      authorizationId_ = done.get().authorizationId;
      step_ = RemoveStep::review;
      failure_ = nullptr;
    }
    changed_();
  });
}

void HostRemoveDevice::remove() {
  if (!authorizationId_ || step_ != RemoveStep::review) return;
  step_ = RemoveStep::removing;
  failure_ = nullptr;
  changed_();
  // A coroutine lambda without captures: its parameters are copied into the coroutine frame,
  // whereas captures would vanish with the lambda when remove() returns. The sequence can
  // therefore finish even if the screen is destroyed meanwhile.
  auto removing = [](std::shared_ptr<HostPresentationPort> port, std::string authorizationId,
                     std::string deviceId) -> async::Future<HostDeviceRemovalResult> {
    auto removal = port->removeDevice(std::move(authorizationId), std::move(deviceId));
    const HostDeviceRemovalResult result = co_await removal;
    auto cancelling = port->cancelSetupSession();
    // A failure here fails the whole sequence although removeDevice has already answered, so the
    // step goes back to review.
    co_await cancelling;
    co_return result;
  };
  auto done = async::futureOf([&] { return removing(port_, *authorizationId_, deviceId_); });
  done.onComplete([this, alive = alive_](const async::Future<HostDeviceRemovalResult>& finished) {
    if (!*alive) return;
    if (finished.hasError()) {
      step_ = RemoveStep::review;
      failure_ = finished.errorPtr();
    } else {
      step_ = finished.get().state == HostDeviceRemovalState::removed ? RemoveStep::removed
                                                                         : RemoveStep::pendingNetwork;
    }
    changed_();
  });
}

void HostRemoveDevice::cancel() {
  auto cancelling = async::futureOf([&] { return port_->cancelSetupSession(); });
  cancelling.onComplete([this, alive = alive_](const async::Future<void>& done) {
    done.ignore();
    // Leaves whether or not the port's cancel succeeded, but not before it has finished.
    if (*alive && leave_) leave_();
  });
}

}  // namespace yosk::playback_host
