#pragma once
// Values of the output routing: who plays where, at which routing generation.
#include <chrono>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace yosk::playback_host {

// A player's id in the routing layer.
class PlaybackHostDeviceId {
 public:
  // Throws FormatError "invalid device identifier".
  static PlaybackHostDeviceId parse(const std::string& text);
  const std::string& value() const { return value_; }
  auto operator<=>(const PlaybackHostDeviceId&) const = default;

 private:
  explicit PlaybackHostDeviceId(std::string v) : value_(std::move(v)) {}
  std::string value_;
};

// One output endpoint ("pulse/<sink name>"), never a default or automatic one.
class WindowsEndpointId {
 public:
  // Throws FormatError "invalid Windows endpoint identifier" or
  // "default or automatic endpoint is not allowed".
  static WindowsEndpointId parse(const std::string& text);
  const std::string& value() const { return value_; }
  // The form for logs and messages: an endpoint id is never printed.
  std::string toString() const { return "WindowsEndpointId(<redacted>)"; }
  auto operator<=>(const WindowsEndpointId&) const = default;

 private:
  explicit WindowsEndpointId(std::string v) : value_(std::move(v)) {}
  std::string value_;
};

// The routing ids' rule, looser than utils::isOpaqueId: not empty, no
// surrounding white space, no control character. Throws FormatError
// "invalid " + description.
void requireTrimmedWithoutControls(const std::string& text, const std::string& description);

enum class WindowsEndpointPresence { present, missing };

struct RoutingGeneration {
  std::int64_t value = 0;
  auto operator<=>(const RoutingGeneration&) const = default;
};

struct OutputBinding {
  PlaybackHostDeviceId deviceId;
  WindowsEndpointId endpointId;
  bool operator==(const OutputBinding&) const = default;
};

struct EndpointAvailability {
  WindowsEndpointId endpointId;
  WindowsEndpointPresence presence;
  bool operator==(const EndpointAvailability&) const = default;
};

struct EndpointVerification {
  WindowsEndpointId endpointId;
  bool operator==(const EndpointVerification&) const = default;
};

struct WindowsActivationRequest {
  OutputBinding binding;
  RoutingGeneration generation;
  bool operator==(const WindowsActivationRequest&) const = default;
};

// A fresh object compared by identity.
struct RoutingToken {};
using RoutingTokenRef = std::shared_ptr<const RoutingToken>;

struct CandidateReservation {
  RoutingTokenRef token;
  OutputBinding binding;
  RoutingGeneration generation;
  bool operator==(const CandidateReservation& o) const {
    return token == o.token && binding == o.binding && generation == o.generation;
  }
};

struct OutputRouteState {
  OutputBinding binding;
  RoutingGeneration generation;
  EndpointAvailability availability;
  std::optional<EndpointVerification> verification;
  std::optional<WindowsActivationRequest> activationRequest;
  std::optional<CandidateReservation> candidate;
  bool operator==(const OutputRouteState&) const = default;
};

class OutputRoutingSnapshot {
 public:
  // Sorts the bindings by device id text; throws ArgumentError on a
  // negative generation.
  OutputRoutingSnapshot(std::int64_t generation, std::vector<OutputBinding> bindings);
  std::int64_t generation() const { return generation_; }
  const std::vector<OutputBinding>& bindings() const { return bindings_; }
  bool operator==(const OutputRoutingSnapshot&) const = default;

 private:
  std::int64_t generation_;
  std::vector<OutputBinding> bindings_;
};

struct PreparedCandidateCommit {
  CandidateReservation reservation;
  WindowsActivationRequest request;
  OutputRoutingSnapshot snapshot;
};

struct PreparedRouteRemoval {
  PlaybackHostDeviceId deviceId;
  OutputRoutingSnapshot snapshot;
  RoutingTokenRef token;
};

struct DiagnosticReservation {
  RoutingTokenRef token;
  WindowsEndpointId endpointId;
  std::chrono::system_clock::time_point expiresAt;
};

}  // namespace yosk::playback_host
