#pragma once
// The support gateway over the player's gateway client: one client call per
// operation, its answer mapped. Stateless beyond the client.
#include <memory>

#include "features/gateway/application/gateway_client.h"
#include "features/support/application/support_session_gateway.h"

namespace yosk::support {

class GatewaySupportSessionGateway final : public SupportSessionGateway {
 public:
  explicit GatewaySupportSessionGateway(std::shared_ptr<gateway::GatewayClient> client);

  async::Future<std::optional<SupportSession>> get(const std::string& sessionId) override;
  async::Future<SupportSession> respond(bool approve, const SupportSessionScopes& approvedScopes,
                                        const std::string& sessionId) override;
  async::Future<SupportSession> end(SupportSessionEndReason reason, const std::string& sessionId) override;
  async::Future<SupportSessionReconciliation> reconcile() override;
  async::Future<SupportCommandResult> publishResult(const SupportCommandResult& result) override;

 private:
  std::shared_ptr<gateway::GatewayClient> client_;
};

}  // namespace yosk::support
