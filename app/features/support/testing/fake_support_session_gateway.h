/*
 * Calls that take arguments append them to their log first, then let a set hook or the failure
 * flag answer, and only then use the records table. A call therefore shows in its log even when it
 * fails or its answer is held. respond() and end() edit the stored record in place, so a later
 * get() from the table sees the new phase. reconcile() keeps no log and has no table answer.
 */
#pragma once
// A support gateway that answers from a table of service records, records
// every call and can be told to fail or to hold an answer.
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "features/support/application/support_session_gateway.h"

namespace yosk::support::testing {

class FakeSupportSessionGateway final : public SupportSessionGateway {
 public:
  // The service's records by session id.
  std::map<std::string, SupportSession> records;
  // When set, answers get() instead of the table.
  std::function<async::Future<std::optional<SupportSession>>(const std::string&)> onGet;
  // A set hook answers in place of the table step, so the stored record keeps its phase unless the
  // hook edits it.
  std::function<async::Future<SupportSession>(SupportSessionEndReason, const std::string&)> onEnd;
  std::function<async::Future<SupportSessionReconciliation>()> onReconcile;
  std::function<async::Future<SupportCommandResult>(const SupportCommandResult&)> onPublish;
  // Read after the call is logged and before the record is touched, so a failed respond() leaves
  // the phase unchanged.
  bool failRespond = false;

  struct Respond {
    bool approve;
    SupportSessionScopes scopes;
    std::string sessionId;
  };
  std::vector<std::string> gets;
  std::vector<Respond> responds;
  std::vector<std::pair<SupportSessionEndReason, std::string>> ends;
  std::vector<SupportCommandResult> published;

  async::Future<std::optional<SupportSession>> get(const std::string& sessionId) override {
    gets.push_back(sessionId);
    if (onGet) return onGet(sessionId);
    auto it = records.find(sessionId);
    if (it == records.end()) return async::Future<std::optional<SupportSession>>::value(std::nullopt);
    return async::Future<std::optional<SupportSession>>::value(it->second);
  }

  async::Future<SupportSession> respond(bool approve, const SupportSessionScopes& scopes,
                                        const std::string& sessionId) override {
    responds.push_back({approve, scopes, sessionId});
    if (failRespond) return async::Future<SupportSession>::error(std::runtime_error("respond failed"));
    // at() throws std::out_of_range from the call itself, not through the future, so the record
    // must be in the table first.
    auto& record = records.at(sessionId);
    if (approve) {
      record.phase = SupportSessionPhase::approved;
      record.approvedScopes = scopes;
    } else {
      record.phase = SupportSessionPhase::ended;
      record.terminalState = SupportSessionTerminalState::declined;
      record.endReason = SupportSessionEndReason::consentWithdrawn;
    }
    return async::Future<SupportSession>::value(record);
  }

  async::Future<SupportSession> end(SupportSessionEndReason reason, const std::string& sessionId) override {
    ends.emplace_back(reason, sessionId);
    if (onEnd) return onEnd(reason, sessionId);
    auto it = records.find(sessionId);
    if (it == records.end()) return async::Future<SupportSession>::error(std::runtime_error("no such session"));
    // Only the phase and the reason change here; terminalState keeps its earlier value, unlike a
    // declined respond().
    it->second.phase = SupportSessionPhase::ended;
    it->second.endReason = reason;
    return async::Future<SupportSession>::value(it->second);
  }

  async::Future<SupportSessionReconciliation> reconcile() override {
    if (onReconcile) return onReconcile();
    // The table cannot supply this answer, so a test that reaches reconcile() has to set
    // onReconcile.
    return async::Future<SupportSessionReconciliation>::error(std::runtime_error("no reconcile scripted"));
  }

  async::Future<SupportCommandResult> publishResult(const SupportCommandResult& result) override {
    published.push_back(result);
    if (onPublish) return onPublish(result);
    return async::Future<SupportCommandResult>::value(result);
  }
};

}  // namespace yosk::support::testing
