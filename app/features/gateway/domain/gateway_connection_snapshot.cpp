/*
 * Gives the connection enums their text names and builds snapshots: initial() makes the first one,
 * and copyWith() derives later ones without touching the snapshot it is called on.
 */
#include "features/gateway/domain/gateway_connection_snapshot.h"

namespace yosk::gateway {

std::string_view gatewayConnectionStateName(GatewayConnectionState state) {
  switch (state) {
    case GatewayConnectionState::connecting: return "connecting";
    case GatewayConnectionState::connected: return "connected";
    case GatewayConnectionState::reconnecting: return "reconnecting";
  }
  // Reached just for a value outside the named enumerators, for instance one cast from an integer;
  // it reads as the default state.
  return "connecting";
}

std::string_view gatewayDisconnectCategoryName(GatewayDisconnectCategory category) {
  switch (category) {
    case GatewayDisconnectCategory::none: return "none";
    case GatewayDisconnectCategory::timeout: return "timeout";
    case GatewayDisconnectCategory::authRejected: return "authRejected";
    case GatewayDisconnectCategory::network: return "network";
    case GatewayDisconnectCategory::unknown: return "unknown";
  }
  return "unknown";
}

GatewayConnectionSnapshot GatewayConnectionSnapshot::initial(std::string clientInstanceId) {
  GatewayConnectionSnapshot snapshot;
  snapshot.clientInstanceId = std::move(clientInstanceId);
  return snapshot;
}

GatewayConnectionSnapshot GatewayConnectionSnapshot::copyWith(const Changes& changes) const {
  GatewayConnectionSnapshot next = *this;
  // Each test asks whether a change was given, not what it holds. So periodicHealthEnabled = false
  // does switch the flag off, and lastDisconnectCategory = none does clear an earlier category.
  if (changes.state) next.state = *changes.state;
  if (changes.clientInstanceId) next.clientInstanceId = *changes.clientInstanceId;
  // The times are optional in the snapshot too, so the whole optional is assigned without
  // unwrapping it.
  if (changes.lastFrameAt) next.lastFrameAt = changes.lastFrameAt;
  if (changes.lastCommandAt) next.lastCommandAt = changes.lastCommandAt;
  if (changes.lastKeepaliveAt) next.lastKeepaliveAt = changes.lastKeepaliveAt;
  if (changes.lastDisconnectCategory) next.lastDisconnectCategory = *changes.lastDisconnectCategory;
  if (changes.periodicHealthEnabled) next.periodicHealthEnabled = *changes.periodicHealthEnabled;
  return next;
}

}  // namespace yosk::gateway
