#include "features/gateway/application/gateway_providers.h"

#include "core/logging/logging_providers.h"
#include "core/network/rpc/service_providers.h"
#include "features/gateway/domain/app_process_identity.h"

namespace yosk::gateway {

const di::Provider<std::shared_ptr<GatewayClient>> gatewayClientProvider(
    "gatewayClientProvider", [](di::Ref ref) {
      auto client = std::make_shared<GatewayClient>(ref.watch(network::deviceGatewayServiceClientProvider),
                                                    ref.watch(logging::deviceRuntimeLoggerProvider),
                                                    appProcessIdentity());
      std::weak_ptr<GatewayClient> weak = client;
      ref.onDispose([weak] {
        auto owner = weak.lock();
        if (!owner) return;
        auto logger = std::make_shared<logging::ScopedAppLogger>(owner->logger());
        owner->dispose().onComplete([logger](const async::Future<void>& done) {
          if (done.hasError()) logger->warn("gateway.client", "gateway client dispose failed",
                                            logging::LoggedError(done.errorPtr()));
        });
      });
      return client;
    });

const di::StreamProvider<GatewayConnectionSnapshot> gatewayConnectionSnapshotProvider(
    "gatewayConnectionSnapshotProvider",
    [](di::Ref ref) { return ref.watch(gatewayClientProvider)->currentAndLaterSnapshots(); });

}  // namespace yosk::gateway
