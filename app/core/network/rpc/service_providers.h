#pragma once
// The service transports of an application-wide container and one provider
// per service client. A client provider's value is the transport that
// service's generated client calls on (`DeviceServiceClient(ref.watch(
// deviceServiceClientProvider))`), so any of them can be overridden with any
// transport; a player's runtime container overrides them with the player's own.
#include <functional>
#include <memory>

#include "core/di/di.h"
#include "core/network/http/http_client.h"
#include "core/network/identity/pending_device_revoke.h"
#include "gen/rpc/transport.h"

namespace yosk::network {

using TransportPtr = std::shared_ptr<rpc::Transport>;

// The one HTTP client of every RPC transport (15-second connection time-out).
extern const di::Provider<std::shared_ptr<HttpClient>> connectHttpClientProvider;
// Makes a new client like it: the host's players each get their own
// (DeviceRuntimeConnectClientFactory says why).
extern const di::Provider<std::function<std::shared_ptr<HttpClient>()>> serviceHttpClientMakerProvider;

// Onboarding token under "Bearer", else the device token under "Device", else
// nothing; a rejected device token is cleared if it is still the current one.
extern const di::Provider<TransportPtr> connectTransportProvider;
// The device token only.
extern const di::Provider<TransportPtr> deviceGatewayTransportProvider;
// The revoke session's token under "Bearer"; a rejection changes nothing.
extern const di::Provider<TransportPtr> revokeTransportProvider;

extern const di::Provider<TransportPtr> authServiceClientProvider;
extern const di::Provider<TransportPtr> branchServiceClientProvider;
extern const di::Provider<TransportPtr> catalogServiceClientProvider;
extern const di::Provider<TransportPtr> channelServiceClientProvider;
extern const di::Provider<TransportPtr> deviceServiceClientProvider;
extern const di::Provider<TransportPtr> playbackServiceClientProvider;
extern const di::Provider<TransportPtr> scheduleServiceClientProvider;
extern const di::Provider<TransportPtr> stationServiceClientProvider;
extern const di::Provider<TransportPtr> zoneServiceClientProvider;
extern const di::Provider<TransportPtr> deviceGatewayServiceClientProvider;
extern const di::Provider<TransportPtr> revokeDeviceServiceClientProvider;

// Sends one pending revoke: RevokeDevice with the record's device id, on a
// transport of its own authorised with the record's token under "Device"
// (a rejection changes nothing), failing with TimeoutError after 5 seconds.
// Never touches the store and never retries.
using PendingDeviceRevokeSender = std::function<async::Future<void>(const PendingDeviceRevoke&)>;
inline constexpr std::chrono::seconds kRevokeTimeout{5};
extern const di::Provider<PendingDeviceRevokeSender> pendingDeviceRevokeSenderProvider;

}  // namespace yosk::network
