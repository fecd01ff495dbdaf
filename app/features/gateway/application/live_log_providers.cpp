#include "features/gateway/application/live_log_providers.h"

#include "core/logging/logging_providers.h"
#include "features/gateway/application/gateway_providers.h"
#include "features/settings/application/telemetry_consent_providers.h"

namespace yosk::gateway {

std::shared_ptr<LiveLogSession> buildLiveLogSession(di::Ref ref) {
  auto provenance = ref.watch(logging::telemetryDeviceProvenanceProvider);
  // No provider of an owned host binding exists: this system never makes one.
  auto session = std::make_shared<LiveLogSession>(
      std::move(provenance), std::nullopt,
      [ref](const std::vector<music::v1::LogLine>& lines, std::int32_t dropped) {
        return ref.read(gatewayClientProvider)->publishLogs(lines, dropped);
      },
      [ref] { return ref.mounted() && ref.read(settings::telemetryAutoShipProvider); },
      [ref](const std::string& supportSessionId) {
        return ref.mounted() && ref.read(supportLiveLogPermitProvider)(supportSessionId);
      },
      [] { return logging::AppLogger::installed(); });
  std::weak_ptr<LiveLogSession> weak = session;
  ref.listen(settings::telemetryAutoShipProvider, [weak](const std::optional<bool>&, const bool& granted) {
    auto live = weak.lock();
    if (!granted && live && live->usesStandingTelemetry()) live->stop();
  });
  ref.listen(supportLiveLogPermitProvider,
             [weak](const std::optional<SupportLiveLogPermit>&, const SupportLiveLogPermit& permit) {
               auto live = weak.lock();
               if (!live || !live->authorization()) return;
               const auto& authorization = *live->authorization();
               if (authorization.basis() != LiveLogAuthorizationBasis::temporarySupportSession) return;
               const auto id = authorization.supportSessionId();
               if (!live->isTemporarySession(id) || permit(id)) return;
               live->stopTemporary(id);
             });
  ref.onDispose([session] { session->stop(); });
  return session;
}

}  // namespace yosk::gateway
