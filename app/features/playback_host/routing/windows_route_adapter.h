#pragma once
// Here a "Windows route" is a PulseAudio sink that libmpv opens as audio-device=pulse/<sink>.
// Binds every audio player of one player to that player's verified output: it
// turns the current activation request of the output routing into a one-time
// route activation, loads an audio player's first source with it, and follows
// the registry's traces to know which audio players really play on the route.
// When the route stops being current, or a deck's route is rejected or
// invalidated, it raises a route fault; a source that fails to load on a route
// the backend acknowledged is the source's failure, not a fault.
//
// Loop thread only; faults are delivered synchronously.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "features/playback_host/routing/output_routing_store.h"
#include "quenza/audio_player.h"
#include "quenza_mpvlink/windows_route_registry.h"

namespace yosk::playback_host {

enum class WindowsRouteRole { selected, standby, decoderSmoke, diagnostic };

// This player's output route failed.
struct WindowsRouteFault {};

// A rebind that left the player without a working output.
struct DeviceOutputRebindFault {
  PlaybackHostDeviceId playerId;
};

class WindowsRouteAdapter : public std::enable_shared_from_this<WindowsRouteAdapter> {
 public:
  // Follows the player's active route.
  static std::shared_ptr<WindowsRouteAdapter> create(
      std::string audioSessionName, PlaybackHostDeviceId playerId, OutputRoutingStore& store,
      quenza_mpvlink::WindowsRouteRegistry& registry = quenza_mpvlink::WindowsRouteRegistry::instance());
  // Pinned to a verified candidate request of an output rebind.
  static std::shared_ptr<WindowsRouteAdapter> verifiedCandidate(
      std::string audioSessionName, PlaybackHostDeviceId playerId, WindowsActivationRequest request,
      OutputRoutingStore& store,
      quenza_mpvlink::WindowsRouteRegistry& registry = quenza_mpvlink::WindowsRouteRegistry::instance());

  async::Future<std::optional<quenza::Micros>> setSource(std::shared_ptr<quenza::AudioPlayer> player,
                                                         std::shared_ptr<quenza::AudioSource> source,
                                                         WindowsRouteRole role);
  // Throws StateError unless the audio player holds the acknowledged route of
  // the current request.
  void requireCurrentRoute(const quenza::AudioPlayer& player) const;
  bool crossfadeQualified() const;
  // The role the audio player took its route under; none once forgotten.
  std::optional<WindowsRouteRole> roleOf(const quenza::AudioPlayer& player) const;
  void forgetPlayer(const quenza::AudioPlayer& player);
  async::Stream<WindowsRouteFault> faults() const { return faults_.stream(); }
  async::Future<void> dispose();

  bool invalidated() const { return invalidated_; }

 private:
  struct QualifiedRoute {
    std::string activationKey;
    OutputBinding binding;
    RoutingGeneration generation;
  };

  WindowsRouteAdapter(std::string audioSessionName, PlaybackHostDeviceId playerId,
                      std::optional<WindowsActivationRequest> pinned, OutputRoutingStore& store,
                      quenza_mpvlink::WindowsRouteRegistry& registry);
  void subscribe();
  WindowsActivationRequest currentRequest() const;
  std::optional<WindowsActivationRequest> currentRequestOrNone() const;
  void qualifiedCheck(const std::string& audioPlayerId, const WindowsActivationRequest& request) const;
  bool acknowledgedOnCurrentRoute(const std::string& audioPlayerId, const std::string& activationKey) const;
  void onTrace(const quenza_mpvlink::WindowsRouteTrace& trace);
  void onRoute(const OutputRouteState& state);
  void raiseFault();
  void raiseFaultFor(const std::string& activationKey);
  static bool isPlaybackRole(WindowsRouteRole role) {
    return role == WindowsRouteRole::selected || role == WindowsRouteRole::standby;
  }
  async::Future<std::optional<quenza::Micros>> activate(std::shared_ptr<quenza::AudioPlayer> player,
                                                        std::shared_ptr<quenza::AudioSource> source,
                                                        WindowsRouteRole role, WindowsActivationRequest request,
                                                        quenza_mpvlink::WindowsRouteActivation activation);

  std::string audioSessionName_;
  PlaybackHostDeviceId playerId_;
  std::optional<WindowsActivationRequest> pinned_;
  OutputRoutingStore& store_;
  quenza_mpvlink::WindowsRouteRegistry& registry_;
  async::StreamController<WindowsRouteFault> faults_ = async::StreamController<WindowsRouteFault>::broadcast(true);
  std::map<std::string, QualifiedRoute> issued_;
  std::map<std::string, QualifiedRoute> acknowledged_;
  std::map<std::string, WindowsRouteRole> roles_;
  std::set<std::string> faultedKeys_;  // one fault per activation
  async::Subscription traceSubscription_;
  async::Subscription routeSubscription_;
  bool invalidated_ = false;
  bool disposed_ = false;
};

}  // namespace yosk::playback_host
