#pragma once
// The connection state of a player's gateway stream, published by the
// gateway client as immutable snapshots.
#include <optional>
#include <string>
#include <string_view>

#include <chrono>

namespace yosk::gateway {

enum class GatewayConnectionState { connecting, connected, reconnecting };

// Why the last connection ended; `none` while frames arrive.
enum class GatewayDisconnectCategory { none, timeout, authRejected, network, unknown };

std::string_view gatewayConnectionStateName(GatewayConnectionState state);
std::string_view gatewayDisconnectCategoryName(GatewayDisconnectCategory category);

struct GatewayConnectionSnapshot {
  GatewayConnectionState state = GatewayConnectionState::connecting;
  std::string clientInstanceId;
  std::optional<std::chrono::system_clock::time_point> lastFrameAt;
  std::optional<std::chrono::system_clock::time_point> lastCommandAt;
  std::optional<std::chrono::system_clock::time_point> lastKeepaliveAt;
  GatewayDisconnectCategory lastDisconnectCategory = GatewayDisconnectCategory::none;
  bool periodicHealthEnabled = false;

  // A client's first snapshot: connecting, no times, category none.
  static GatewayConnectionSnapshot initial(std::string clientInstanceId);

  struct Changes {
    std::optional<GatewayConnectionState> state = std::nullopt;
    std::optional<std::string> clientInstanceId = std::nullopt;
    std::optional<std::chrono::system_clock::time_point> lastFrameAt = std::nullopt;
    std::optional<std::chrono::system_clock::time_point> lastCommandAt = std::nullopt;
    std::optional<std::chrono::system_clock::time_point> lastKeepaliveAt = std::nullopt;
    std::optional<GatewayDisconnectCategory> lastDisconnectCategory = std::nullopt;
    std::optional<bool> periodicHealthEnabled = std::nullopt;
  };
  // An absent change keeps the current value, so a time is never set back to none.
  GatewayConnectionSnapshot copyWith(const Changes& changes) const;

  bool operator==(const GatewayConnectionSnapshot&) const = default;
};

}  // namespace yosk::gateway
