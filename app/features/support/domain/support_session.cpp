/*
 * Implements the permission check of a lease and the two copying helpers, which leave the original
 * value untouched.
 */
#include "features/support/domain/support_session.h"

namespace yosk::support {

SupportSession SupportSession::copyWith(SupportSessionPhase newPhase, std::optional<Instant> newEndedAt,
                                        std::optional<SupportSessionEndReason> newEndReason) const {
  SupportSession copy = *this;
  copy.phase = newPhase;
  // An omitted argument keeps the old value, so this method cannot clear an end field.
  if (newEndedAt) copy.endedAt = newEndedAt;
  if (newEndReason) copy.endReason = newEndReason;
  return copy;
}

bool SupportSessionLease::permits(SupportSessionScope scope, const std::string& clientInstanceId,
                                  Instant now) const {
  // The parameter hides the member of the same name, so this-> is needed; without it the
  // comparison would always be true.
  return this->clientInstanceId == clientInstanceId && session.phase == SupportSessionPhase::active &&
         now < session.expiresAt && session.approvedScopes.contains(scope);
}

SupportCommandResult SupportCommandResult::asDuplicate() const {
  SupportCommandResult copy = *this;
  copy.status = SupportCommandResultStatus::duplicate;
  return copy;
}

}  // namespace yosk::support
