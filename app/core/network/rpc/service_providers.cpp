/*
 * Declares the providers that build the app's HTTP client, its Connect transports and the
 * transport handed to each service client. The transports differ in the credential they present:
 * an onboarding session or else the device token, the device token alone, or the revoke session.
 * Tokens are read by resolvers when a call needs them, not when a transport is built, so a changed
 * token does not rebuild the transport. Service providers forward one of these transports and so
 * share it.
 */
#include "core/network/rpc/service_providers.h"

#include "core/network/rpc/auth_interceptor.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/identity/device_identity.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/http/service_address.h"
#include "gen/service_clients.h"

namespace yosk::network {
namespace {

// Reads a session's token through a build's Ref; none once that build ended.
std::optional<std::string> sessionToken(const di::Ref& ref, const di::NotifierProvider<OnboardingSession>& provider) {
  return ref.mounted() ? ref.read(provider) : std::nullopt;
}

// The device token of the moment; reading the provider first applies a
// pending rebuild of the controller.
std::optional<std::string> deviceToken(const di::Ref& ref) {
  // A resolver can outlive the build that made it, so `mounted` is checked before the ref is used.
  if (!ref.mounted()) return std::nullopt;
  ref.read(deviceTokenControllerProvider);
  return ref.read(deviceTokenControllerProvider.notifier())->currentToken();
}

// An empty token counts as none, which lets a caller fall back to another credential instead of
// sending a bare scheme.
std::optional<Credential> credentialOf(const char* scheme, const std::optional<std::string>& token) {
  if (!token || token->empty()) return std::nullopt;
  return Credential{scheme, *token};
}

// A rejected device token is cleared unless it has been replaced meanwhile.
RejectionHandler clearRejectedDeviceToken(di::Ref ref) {
  return [ref](const Credential& rejected) {
    // The main transport may also present a Bearer session; its rejection must not touch the
    // device token.
    if (rejected.scheme != kDeviceScheme || !ref.mounted()) return;
    // Detached because the handler returns nothing that could be awaited. The rejected token goes
    // along so that a newer one is kept.
    async::detach(ref.read(deviceTokenControllerProvider.notifier())->clearIfCurrent(rejected.token));
  };
}

// Watching the HTTP client rebuilds the transport when that client is replaced, so it does not
// keep using a closed one.
TransportPtr transport(const di::Ref& ref, CredentialResolver resolver, RejectionHandler onRejected) {
  return std::make_shared<ConnectTransport>(apiBaseUri().text(), ref.watch(connectHttpClientProvider),
                                            std::vector{authInterceptor(std::move(resolver), std::move(onRejected))});
}

// The lambda keeps a reference to the provider, so pass only objects that live as long as the
// result, such as the namespace-scope ones below; a temporary would dangle.
di::Provider<TransportPtr> on(const char* name, const di::Provider<TransportPtr>& transportProvider) {
  return di::Provider<TransportPtr>(name, [&transportProvider](di::Ref ref) { return ref.watch(transportProvider); });
}

}  // namespace

const di::Provider<std::shared_ptr<HttpClient>> connectHttpClientProvider(
    "connectHttpClientProvider", [](di::Ref ref) {
      auto client = createServiceHttpClient();
      // The client belongs to this provider, and transports built on it stop working once it is
      // disposed.
      ref.onDispose([client] { client->close(); });
      return client;
    });

// Provides a function and not a client: each call of it makes a new one, with no dispose hook
// attached here.
const di::Provider<std::function<std::shared_ptr<HttpClient>()>> serviceHttpClientMakerProvider(
    "serviceHttpClientMakerProvider",
    [](di::Ref) -> std::function<std::shared_ptr<HttpClient>()> { return [] { return createServiceHttpClient(); }; });

const di::Provider<TransportPtr> connectTransportProvider("connectTransportProvider", [](di::Ref ref) {
  return transport(
      ref,
      [ref]() -> std::optional<Credential> {
        // The onboarding session goes first. With both tokens present the call carries Bearer; the
        // device token is used when the session has none or an empty one.
        if (auto onboarding = credentialOf(kBearerScheme, sessionToken(ref, onboardingSessionProvider))) {
          return onboarding;
        }
        return credentialOf(kDeviceScheme, deviceToken(ref));
      },
      clearRejectedDeviceToken(ref));
});

// Never falls back to a session: without a device token its calls carry no credential.
const di::Provider<TransportPtr> deviceGatewayTransportProvider("deviceGatewayTransportProvider", [](di::Ref ref) {
  return transport(
      ref, [ref] { return credentialOf(kDeviceScheme, deviceToken(ref)); }, clearRejectedDeviceToken(ref));
});

// Presents the revoke session alone and passes no rejection handler, so a refused revoke leaves
// the device token untouched.
const di::Provider<TransportPtr> revokeTransportProvider("revokeTransportProvider", [](di::Ref ref) {
  return transport(
      ref,
      [ref]() -> std::optional<Credential> {
        if (!ref.mounted()) return std::nullopt;
        return credentialOf(kBearerScheme, ref.read(revokeSessionProvider));
      },
      {});
});

const di::Provider<TransportPtr> authServiceClientProvider = on("authServiceClientProvider", connectTransportProvider);
const di::Provider<TransportPtr> branchServiceClientProvider = on("branchServiceClientProvider", connectTransportProvider);
const di::Provider<TransportPtr> catalogServiceClientProvider = on("catalogServiceClientProvider", connectTransportProvider);
const di::Provider<TransportPtr> channelServiceClientProvider = on("channelServiceClientProvider", connectTransportProvider);
const di::Provider<TransportPtr> deviceServiceClientProvider = on("deviceServiceClientProvider", connectTransportProvider);
const di::Provider<TransportPtr> playbackServiceClientProvider =
    on("playbackServiceClientProvider", connectTransportProvider);
const di::Provider<TransportPtr> scheduleServiceClientProvider =
    on("scheduleServiceClientProvider", connectTransportProvider);
const di::Provider<TransportPtr> stationServiceClientProvider = on("stationServiceClientProvider", connectTransportProvider);
const di::Provider<TransportPtr> zoneServiceClientProvider = on("zoneServiceClientProvider", connectTransportProvider);
const di::Provider<TransportPtr> deviceGatewayServiceClientProvider =
    on("deviceGatewayServiceClientProvider", deviceGatewayTransportProvider);
const di::Provider<TransportPtr> revokeDeviceServiceClientProvider =
    on("revokeDeviceServiceClientProvider", revokeTransportProvider);

// Sends one pending revoke with the token stored in its record. The transport is built per record,
// so the call works after the device token has been replaced or cleared, and a rejection clears
// nothing.
const di::Provider<PendingDeviceRevokeSender> pendingDeviceRevokeSenderProvider(
    "pendingDeviceRevokeSenderProvider", [](di::Ref ref) -> PendingDeviceRevokeSender {
      auto http = ref.watch(connectHttpClientProvider);
      return [http](const PendingDeviceRevoke& record) -> async::Future<void> {
        auto transport = std::make_shared<ConnectTransport>(
            apiBaseUri().text(), http,
            std::vector{authInterceptor([token = record.token()] { return Credential{kDeviceScheme, token}; })});
        music::v1::RevokeDeviceRequest request;
        request.set_device_id(record.deviceId());
        // The timeout bounds the wait for an answer; the last step drops the response, since the
        // sender promises only completion.
        return music::v1::DeviceServiceClient(transport)
            .revokeDevice(request)
            .timeout(kRevokeTimeout)
            .then([](const music::v1::RevokeDeviceResponse&) {});
      };
    });

}  // namespace yosk::network
