/*
 * Sends support operations through the gateway client and turns the protocol answers into domain
 * values. Outgoing values are converted before the client call, answers in a continuation on its
 * future. A FormatError from mapping an answer therefore fails the returned future and is not
 * thrown at the call. The continuations capture nothing, so they do not need this object to be
 * alive when the answer arrives.
 */
#include "features/support/data/gateway_support_session_gateway.h"

#include "features/support/data/support_session_mapping.h"

namespace yosk::support {

namespace v1 = music::v1;

GatewaySupportSessionGateway::GatewaySupportSessionGateway(std::shared_ptr<gateway::GatewayClient> client)
    : client_(std::move(client)) {}

async::Future<std::optional<SupportSession>> GatewaySupportSessionGateway::get(const std::string& sessionId) {
  return client_->getSupportSession(sessionId).then(
      [](const std::optional<v1::SupportSession>& message) -> std::optional<SupportSession> {
        // No session is a valid answer and stays empty; a session that is present but malformed is
        // an error.
        if (!message) return std::nullopt;
        return supportSessionFromMessage(*message);
      });
}

async::Future<SupportSession> GatewaySupportSessionGateway::respond(bool approve,
                                                                    const SupportSessionScopes& approvedScopes,
                                                                    const std::string& sessionId) {
  std::vector<v1::SupportSessionScope> scopes;
  for (auto scope : approvedScopes) scopes.push_back(scopeToProtocol(scope));
  return client_->respondSupportSession(approve, scopes, sessionId)
      .then([](const v1::SupportSession& message) { return supportSessionFromMessage(message); });
}

async::Future<SupportSession> GatewaySupportSessionGateway::end(SupportSessionEndReason reason,
                                                                const std::string& sessionId) {
  return client_->endSupportSession(endReasonToProtocol(reason), sessionId)
      .then([](const v1::SupportSession& message) { return supportSessionFromMessage(message); });
}

async::Future<SupportSessionReconciliation> GatewaySupportSessionGateway::reconcile() {
  return client_->reconcileSupportSession().then([](const gateway::GatewaySupportSessionReconciliation& answer) {
    SupportSessionReconciliation rec;
    // Both times are cut to whole microseconds, rounding down even before the epoch: 12.3456789 s
    // becomes 12.345678 s.
    rec.serverTime = std::chrono::floor<std::chrono::microseconds>(answer.serverTime);
    rec.localTime = std::chrono::floor<std::chrono::microseconds>(answer.localTime);
    if (answer.session) rec.session = supportSessionFromMessage(*answer.session);
    return rec;
  });
}

async::Future<SupportCommandResult> GatewaySupportSessionGateway::publishResult(const SupportCommandResult& result) {
  // The echo passes the same checks as any answer, so one without a session id fails the publish.
  return client_->publishCommandResult(commandResultToMessage(result))
      .then([](const v1::CommandResult& echo) { return commandResultFromMessage(echo); });
}

}  // namespace yosk::support
