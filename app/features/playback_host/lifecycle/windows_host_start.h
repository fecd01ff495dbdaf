#pragma once
// One attempt to start the host, in a fixed order: the installation
// identity, the content keys, the window manager, the audio-player
// component (once per process), the audio service and session, the window,
// the host itself; then the account is restored and the app mounted, and the
// players start shortly after its first frame. Steps that may hang run under
// the start-up deadlines; what an earlier attempt opened or configured (the
// content keys, the audio service, the audio session) is kept for the next.
//
// Loop thread only. The operations are the platform's; tests pass fakes.
#include <functional>
#include <memory>
#include <optional>

#include "core/async/future.h"
#include "features/playback_host/lifecycle/windows_host_bootstrap.h"
#include "features/playback_host/lifecycle/windows_startup_steps.h"

namespace yosk::player {
class YoskAudioHandler;
}
namespace yosk::player::cache {
class ContentKeyVault;
}

namespace yosk::playback_host {

class WindowsHostStart {
 public:
  using Vault = std::shared_ptr<player::cache::ContentKeyVault>;
  using AudioHandler = std::shared_ptr<player::YoskAudioHandler>;

  struct Operations {
    // Reads or creates the identity and forgets its secret.
    std::function<async::Future<void>()> readIdentity;
    std::function<async::Future<Vault>()> openVault;
    std::function<async::Future<void>()> initWindowManager;
    // The audio-player component's title and initialisation; not a step.
    std::function<void()> initAudioComponent;
    std::function<async::Future<AudioHandler>()> initAudioService;
    std::function<async::Future<void>()> configureAudioSession;
    // Minimum and initial size, centred, shown and focused.
    std::function<async::Future<void>()> placeWindow;
    std::function<async::Future<WindowsHostApplication>(Vault, AudioHandler)> bootstrapHost;
    std::function<async::Future<void>(const WindowsHostApplication&)> restoreAccount;
    // Replaces the whole UI with the app.
    std::function<void(const WindowsHostApplication&)> mountApp;
    // After the app's next frame and 250 ms: the render surface is repaired
    // and the players start. Not awaited; its failures are not the start's.
    std::function<void(const WindowsHostApplication&)> startPlayersAfterFirstFrame;
  };

  WindowsHostStart(WindowsStartupSteps& steps, Operations operations);

  // Completes once the app is mounted; raises a WindowsStartupFailure (an
  // identity failure, an overrun step) or the step's own error.
  async::Future<void> call();

  const std::optional<WindowsHostApplication>& application() const { return application_; }

 private:
  template <class T>
  async::Future<T> step(const std::string& name, std::function<async::Future<T>()> action) {
    return steps_.run<T>(WindowsStartupStep::hostLaunch, name, std::move(action));
  }
  async::Future<void> attempt();

  WindowsStartupSteps& steps_;
  Operations ops_;
  std::optional<Vault> vault_;
  std::optional<AudioHandler> audioHandler_;
  bool audioComponentInitialised_ = false;
  bool audioSessionConfigured_ = false;
  std::optional<WindowsHostApplication> application_;
};

// The identity step as the launch and every attempt run it: a
// WindowsStartupFailure unchanged, any other error as one of hostIdentity.
async::Future<void> runHostIdentityStep(WindowsStartupSteps& steps, std::function<async::Future<void>()> readIdentity);

}  // namespace yosk::playback_host
