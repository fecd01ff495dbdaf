#pragma once
// A player's own transports: each wraps a Connect transport, carries the
// credential generation it was built for, and can be closed, which fails
// every call in flight and every later one with `canceled`.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/network/identity/device_runtime_credential.h"
#include "core/network/http/http_client.h"
#include "gen/service_clients.h"
#include "core/network/rpc/connect_interceptor.h"
#include "gen/rpc/transport.h"

namespace yosk::network {

class DeviceRuntimeTransport : public rpc::Transport {
 public:
  // Throws ArgumentError("credentialGeneration") for a generation below 1.
  DeviceRuntimeTransport(std::int64_t credentialGeneration, std::shared_ptr<rpc::Transport> inner);

  std::int64_t credentialGeneration() const { return credentialGeneration_; }
  bool isClosed() const { return closed_; }

  async::Future<std::string> unary(const rpc::MethodInfo& method, std::string request,
                                   rpc::CallOptions options) override;
  async::Future<rpc::StreamResponse> stream(const rpc::MethodInfo& method, std::string request,
                                            rpc::CallOptions options) override;
  async::Future<void> close();

 private:
  rpc::CallOptions combine(rpc::CallOptions options) const;

  std::int64_t credentialGeneration_;
  std::shared_ptr<rpc::Transport> inner_;
  bool closed_ = false;
  rpc::AbortController runtime_;
};

// Presents the credential's current token under "Device" and, when the
// service rejects a token that was sent, clears that generation of the
// credential and tells the runtime.
std::shared_ptr<Interceptor> deviceRuntimeAuthInterceptor(std::shared_ptr<DeviceRuntimeCredential> credential,
                                                          std::function<void()> onUnauthenticated = {});

// Validates the token's form on every call (before anything is sent), then
// presents it under "Device".
std::shared_ptr<Interceptor> legacyDeviceProofInterceptor(std::string deviceToken);
// Presents a setup proof under "Bearer" on every call.
std::shared_ptr<Interceptor> setupProofInterceptor(std::string proof);

// Throws ArgumentError("baseUrl", "must be an absolute URL").
const std::string& requireBaseUrl(const std::string& baseUrl);

struct DeviceRuntimeTransports {
  std::shared_ptr<DeviceRuntimeTransport> main;
  std::shared_ptr<DeviceRuntimeTransport> gateway;
};

// One player's transports and the clients on them; the runtime closes the
// transports when it ends.
struct DeviceRuntimeClientBundle {
  std::shared_ptr<DeviceRuntimeTransport> main;
  std::shared_ptr<DeviceRuntimeTransport> gateway;
  music::v1::CatalogServiceClient catalog;
  music::v1::ChannelServiceClient channel;
  music::v1::DeviceServiceClient device;
  music::v1::PlaybackServiceClient playback;
  music::v1::ScheduleServiceClient schedule;
  music::v1::StationServiceClient station;
  music::v1::DeviceGatewayServiceClient deviceGateway;
};

class DeviceRuntimeConnectClientFactory {
 public:
  using HttpClientMaker = std::function<std::shared_ptr<HttpClient>()>;

  // Every player's transports on the one client `http`.
  DeviceRuntimeConnectClientFactory(std::shared_ptr<HttpClient> http, std::string baseUrl);
  // Each createTransports gets a client of its own from `makeHttp`, which its
  // two transports share and which goes with them. Over HTTP/1.1 a client
  // keeps at most six connections to a host: one client for many players
  // would give their long-lived gateway streams every connection, and no
  // player's calls would get through.
  DeviceRuntimeConnectClientFactory(HttpClientMaker makeHttp, std::string baseUrl);
  // Two independent transports at the credential's current generation.
  DeviceRuntimeTransports createTransports(const std::shared_ptr<DeviceRuntimeCredential>& credential,
                                           std::function<void()> onUnauthenticated = {}) const;
  DeviceRuntimeClientBundle create(const std::shared_ptr<DeviceRuntimeCredential>& credential,
                                   std::function<void()> onUnauthenticated = {}) const;

 private:
  HttpClientMaker makeHttp_;
  std::string baseUrl_;
};

class LegacyDeviceConnectTransportFactory {
 public:
  LegacyDeviceConnectTransportFactory(std::shared_ptr<HttpClient> http, std::string baseUrl);
  std::shared_ptr<rpc::Transport> create(std::string deviceToken) const;

 private:
  std::shared_ptr<HttpClient> http_;
  std::string baseUrl_;
};

}  // namespace yosk::network
