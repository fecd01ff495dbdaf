#pragma once
// A one-shot audio player for one listen test: it issues its own one-time
// route activation (owner "diagnostic") for exactly one endpoint, loads the
// listen-test chime with it and starts playing. New → activated → disposed,
// never reused. Virtual so that tests can stand in for the sound.
//
// Loop thread only. A playback that fails after the load is kept and
// surfaces at the disposal.
#include <exception>
#include <memory>
#include <optional>

#include "core/async/future.h"
#include "features/playback_host/routing/output_routing_types.h"
#include "quenza/audio_player.h"
#include "quenza_mpvlink/windows_route_registry.h"

namespace yosk::playback_host {

class QuenzaWindowsDiagnosticPlayer {
 public:
  static constexpr const char* kOwner = "diagnostic";
  static constexpr const char* kAudioSessionName = "YOSK ZUV — Output test";
  static constexpr const char* kSound = "assets/diagnostics/output-listen-test.wav";

  explicit QuenzaWindowsDiagnosticPlayer(
      quenza_mpvlink::WindowsRouteRegistry& registry = quenza_mpvlink::WindowsRouteRegistry::instance());
  virtual ~QuenzaWindowsDiagnosticPlayer() = default;

  // StateError "diagnostic player cannot be activated again" after the first
  // call or the disposal.
  virtual async::Future<void> activateAndPlay(WindowsEndpointId endpointId, RoutingGeneration generation);
  // Only the first call acts; fails with the first error of the stop, the
  // disposal or the playback.
  virtual async::Future<void> dispose();

 protected:
  QuenzaWindowsDiagnosticPlayer(quenza_mpvlink::WindowsRouteRegistry& registry, std::nullptr_t);

 private:
  async::Future<void> disposeOnce();

  quenza_mpvlink::WindowsRouteRegistry& registry_;
  std::shared_ptr<quenza::AudioPlayer> player_;
  bool activated_ = false;
  bool disposed_ = false;
  std::optional<async::Future<void>> pendingPlayback_;
  std::exception_ptr playbackError_;
  std::optional<async::Future<void>> disposal_;
};

}  // namespace yosk::playback_host
