#pragma once
// How the support feature talks to the service about sessions and command
// results. Loop thread only; every failure (a failed call or an answer that
// does not map) reaches the caller as the future's error.
#include <optional>
#include <string>

#include "core/async/future.h"
#include "features/support/domain/support_session.h"

namespace yosk::support {

class SupportSessionGateway {
 public:
  virtual ~SupportSessionGateway() = default;
  virtual async::Future<std::optional<SupportSession>> get(const std::string& sessionId) = 0;
  virtual async::Future<SupportSession> respond(bool approve, const SupportSessionScopes& approvedScopes,
                                                const std::string& sessionId) = 0;
  virtual async::Future<SupportSession> end(SupportSessionEndReason reason, const std::string& sessionId) = 0;
  virtual async::Future<SupportSessionReconciliation> reconcile() = 0;
  // The service's echo.
  virtual async::Future<SupportCommandResult> publishResult(const SupportCommandResult& result) = 0;
};

}  // namespace yosk::support
