#pragma once
// The player's live log session and the seam through which support sessions
// admit temporary live logs. In a player's runtime container the session
// carries that player's provenance and sends through that player's gateway
// client. Loop thread only.
#include <functional>
#include <memory>
#include <string>

#include "core/di/di.h"
#include "features/gateway/application/live_log_session.h"

namespace yosk::gateway {

// Whether the support session of that id may run a live log now.
using SupportLiveLogPermit = std::function<bool(const std::string& supportSessionId)>;

// Support sessions override it with their lease check, rebuilt on every
// change of the support state so that the live log session re-checks a
// temporary log then; without one no support session exists, so nothing is
// permitted.
inline const auto supportLiveLogPermitProvider = di::Provider<SupportLiveLogPermit>(
    "supportLiveLogPermitProvider",
    [](di::Ref) -> SupportLiveLogPermit { return [](const std::string&) { return false; }; });

// Rebuilt when the player's provenance changes. Standing consent, the
// support permit, the gateway client and the logger are read when used.
// Consent turning false stops a standing session; a support state under
// which the temporary session's permit no longer holds stops that one;
// disposal stops any.
std::shared_ptr<LiveLogSession> buildLiveLogSession(di::Ref ref);

inline const auto liveLogSessionProvider =
    di::Provider<std::shared_ptr<LiveLogSession>>("liveLogSessionProvider", buildLiveLogSession);

}  // namespace yosk::gateway
