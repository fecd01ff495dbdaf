#pragma once
// Between the service's support messages and the support feature's values.
// Answers that break the rules raise FormatError with fixed messages.
#include "features/support/domain/support_session.h"
#include "gen/service_descriptors.h"

namespace yosk::support {

SupportSession supportSessionFromMessage(const music::v1::SupportSession& message);
music::v1::SupportSessionScope scopeToProtocol(SupportSessionScope scope);
// None for a value outside the three scopes.
std::optional<SupportSessionScope> scopeFromProtocol(int value);
music::v1::SupportSessionEndReason endReasonToProtocol(SupportSessionEndReason reason);
music::v1::CommandResult commandResultToMessage(const SupportCommandResult& result);
SupportCommandResult commandResultFromMessage(const music::v1::CommandResult& message);

}  // namespace yosk::support
