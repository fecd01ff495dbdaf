#pragma once
// A player's one link to the device gateway service: the long-lived Subscribe
// stream, turned into a plain stream of commands that reconnects on its own,
// the connection snapshots it publishes, and the gateway's unary calls.
//
// Loop thread only. The client owns at most one open Subscribe stream. Stream
// failures never reach the command stream's listener: they are categorised,
// published in a snapshot, logged under "gateway.client" (all but a plain end
// by the service) and followed by a reconnect after the back-off.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/logging/app_logger.h"
#include "features/gateway/domain/gateway_connection_snapshot.h"
#include "features/gateway/domain/reconnect_backoff.h"
#include "gen/rpc/transport.h"
#include "gen/service_descriptors.h"

namespace yosk::gateway {

using music::v1::DeviceCommand;

// A stream that the service ended normally.
class GatewayConnectionClosed : public std::runtime_error {
 public:
  GatewayConnectionClosed() : std::runtime_error("gateway stream closed by the service") {}
};

struct GatewaySupportSessionReconciliation {
  std::chrono::system_clock::time_point serverTime;  // the service's clock
  std::chrono::system_clock::time_point localTime;   // ours, when the answer arrived
  std::optional<music::v1::SupportSession> session;
};

struct GatewayLogPublishResult {
  bool delivered = false;
  bool live = false;
  bool operator==(const GatewayLogPublishResult&) const = default;
};

struct GatewayClientOptions {
  std::chrono::milliseconds idleTimeLimit{25'000};
  std::chrono::milliseconds logPublishTimeLimit{10'000};
  std::chrono::milliseconds backoffBase = ReconnectBackoff::kDefaultBase;
  std::chrono::milliseconds backoffMaximum = ReconnectBackoff::kDefaultMaximum;
  ReconnectBackoff::RandomSource random = {};  // default: a fresh pseudo-random generator
};

class GatewayClient {
 public:
  static constexpr std::chrono::seconds kIdleTimeLimit{25};
  static constexpr std::chrono::seconds kLogPublishTimeLimit{10};

  using Options = GatewayClientOptions;

  GatewayClient(std::shared_ptr<rpc::Transport> transport, logging::ScopedAppLogger logger,
                std::string clientInstanceId, Options options = {});
  // Stops a running connection loop.
  ~GatewayClient();
  GatewayClient(const GatewayClient&) = delete;
  GatewayClient& operator=(const GatewayClient&) = delete;

  // A single-subscription stream of the commands of the service. Listening
  // starts the connection loop (and stops one that an earlier stream runs);
  // cancelling stops it. `onConnected` is called while the first frame of
  // every connection is handled, before that frame's command. The stream
  // never fails and never ends on its own.
  async::Stream<DeviceCommand> commands(std::function<void()> onConnected);

  // Broadcast, delivered synchronously; closed by dispose.
  async::Stream<GatewayConnectionSnapshot> connectionSnapshots() const;
  // The current snapshot first, then every later one (ends at dispose).
  async::Stream<GatewayConnectionSnapshot> currentAndLaterSnapshots() const;
  const GatewayConnectionSnapshot& snapshot() const;
  const std::string& clientInstanceId() const;
  const logging::ScopedAppLogger& logger() const;

  // Closes the snapshot stream; later snapshots are kept but not delivered.
  async::Future<void> dispose();

  // Never fails: an error is logged and swallowed (the next heartbeat retries).
  async::Future<void> publishState(const music::v1::DeviceState& state);
  // The result the service echoes; errors propagate.
  async::Future<music::v1::CommandResult> publishCommandResult(const music::v1::CommandResult& result);
  // Never fails; bounded by the log publish time limit. Not delivered gives
  // {false, true}, so that the live log keeps running.
  async::Future<GatewayLogPublishResult> publishLogs(const std::vector<music::v1::LogLine>& lines,
                                                     std::int32_t dropped);
  // Never fails: true when the service took it.
  async::Future<bool> reportTelemetryConsent(std::int64_t revision, music::v1::DeviceTelemetryConsentState state);
  async::Future<std::optional<music::v1::SupportSession>> getSupportSession(const std::string& sessionId);
  async::Future<music::v1::SupportSession> respondSupportSession(
      bool approve, const std::vector<music::v1::SupportSessionScope>& approvedScopes, const std::string& sessionId);
  async::Future<music::v1::SupportSession> endSupportSession(music::v1::SupportSessionEndReason reason,
                                                             const std::string& sessionId);
  async::Future<GatewaySupportSessionReconciliation> reconcileSupportSession();

  struct Shared;
  class ConnectionLoop;

 private:
  std::shared_ptr<Shared> shared_;
};

// "no stream event within 0:00:25.000000": hours:minutes:seconds.microseconds.
std::string gatewayIdleMessage(std::chrono::microseconds limit);

}  // namespace yosk::gateway
