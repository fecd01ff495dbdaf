#pragma once
// Here a "Windows route" is one PulseAudio sink, endpoint "pulse/<sink>" (names from the design).
// The process-wide meeting point of route activations: the output-routing side
// issues a one-time activation for one audio player, endpoint and routing
// generation; the libmpv adapter consumes it when it creates that player's
// native player. A consumed key never works again while it is remembered.
//
// Loop thread only. Traces are delivered asynchronously, in emission order,
// to listeners that subscribed before the emission.
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/async/stream.h"
#include "quenza_platform_interface/messages.h"

namespace yosk::quenza_mpvlink {

struct WindowsRouteActivation {
  std::string owner;
  std::string playerId;
  std::string activationKey;
  std::string outputEndpointId;
  std::int64_t routingGeneration = 0;
  std::string audioSessionName;

  // Throws ArgumentError; the first failing rule wins.
  void validate() const;
  bool operator==(const WindowsRouteActivation&) const = default;
};

struct WindowsRouteTrace {
  std::chrono::system_clock::time_point at;
  std::string stage;
  std::string owner;
  std::string activationKey;
  std::int64_t generation = 0;
  std::optional<std::string> playerId;
  std::optional<std::string> detail;

  // Keys in order: at, stage, activationKey, generation, playerId, detail.
  nlohmann::ordered_json toJson() const;
};

class WindowsRouteRegistry {
 public:
  static constexpr std::size_t kMaxPending = 256;
  static constexpr std::size_t kMaxRemembered = 512;

  // The one registry of the process, created on first use, never destroyed.
  static WindowsRouteRegistry& instance();

  WindowsRouteRegistry();
  WindowsRouteRegistry(const WindowsRouteRegistry&) = delete;
  WindowsRouteRegistry& operator=(const WindowsRouteRegistry&) = delete;

  void issue(const WindowsRouteActivation& activation);
  // Throws PlatformError ("windows_route_missing", "windows_route_consumed",
  // "windows_route_mismatch") after a "rejected" trace.
  WindowsRouteActivation consume(const quenza::InitRequest& request);
  void acknowledged(const WindowsRouteActivation& activation, const std::string& playerId);
  void rejected(const WindowsRouteActivation& activation, const std::string& playerId,
                std::exception_ptr error);
  void invalidated(const WindowsRouteActivation& activation, const std::string& playerId,
                   const std::string& detail);
  // Takes back an activation whose load ended without consuming it, so an
  // abandoned load does not hold one of the pending places for ever. Does
  // nothing when the key is not pending (consumed or never issued).
  void withdraw(const WindowsRouteActivation& activation);

  async::Stream<WindowsRouteTrace> traces();

  std::size_t pendingCount() const { return pending_.size(); }
  bool isConsumed(const std::string& key) const { return consumed_.contains(key); }

  // The name of a failure's kind, as written in a "rejected" trace.
  static std::string failureKind(std::exception_ptr error);

 private:
  void emit(std::string stage, const std::string& owner, const std::string& key,
            std::int64_t generation, std::optional<std::string> playerId,
            std::optional<std::string> detail);
  [[noreturn]] void refuse(const quenza::InitRequest& request, const std::string& code,
                           const std::string& message);

  std::map<std::string, WindowsRouteActivation> pending_;
  std::map<std::string, WindowsRouteActivation> issued_;
  std::set<std::string> consumed_;
  std::deque<std::string> consumptionOrder_;
  async::StreamController<WindowsRouteTrace> traces_;
};

}  // namespace yosk::quenza_mpvlink
