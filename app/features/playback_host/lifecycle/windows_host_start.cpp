/*
 * Runs one start-up attempt as a coroutine that waits for each step to end before it begins the
 * next, so the first error ends the attempt there. The vault, the audio handler and two flags are
 * members, checked before their steps and set only once those have succeeded. The identity, window
 * manager, window placement, host building and account restore run again on every attempt that
 * reaches them.
 */
#include "features/playback_host/lifecycle/windows_host_start.h"

#include <utility>

#include "core/async/attempt.h"
#include "features/playback_host/lifecycle/windows_startup_launcher.h"

namespace yosk::playback_host {

async::Future<void> runHostIdentityStep(WindowsStartupSteps& steps, std::function<async::Future<void>()> readIdentity) {
  auto reading = async::attempt(
      [&] { return steps.run<void>(WindowsStartupStep::hostIdentity, "host identity", std::move(readIdentity)); });
  auto read = co_await reading;
  if (read.failed()) std::rethrow_exception(asStartupFailure(read.error(), WindowsStartupStep::hostIdentity));
}

WindowsHostStart::WindowsHostStart(WindowsStartupSteps& steps, Operations operations)
    : steps_(steps), ops_(std::move(operations)) {}

async::Future<void> WindowsHostStart::call() { return attempt(); }

async::Future<void> WindowsHostStart::attempt() {
  auto identifying = runHostIdentityStep(steps_, ops_.readIdentity);
  co_await identifying;
  // The optional records that the step completed: a null vault pointer still counts as opened and
  // is not asked for again.
  if (!vault_) {
    auto opening = step<Vault>("content key vault", ops_.openVault);
    vault_ = co_await opening;
  }
  auto windowManager = step<void>("window manager", ops_.initWindowManager);
  co_await windowManager;
  if (!audioComponentInitialised_) {
    ops_.initAudioComponent();
    audioComponentInitialised_ = true;
  }
  if (!audioHandler_) {
    auto initialising = step<AudioHandler>("audio service", ops_.initAudioService);
    audioHandler_ = co_await initialising;
  }
  if (!audioSessionConfigured_) {
    auto configuring = step<void>("audio session", ops_.configureAudioSession);
    co_await configuring;
    audioSessionConfigured_ = true;
  }
  auto placing = step<void>("window", ops_.placeWindow);
  co_await placing;
  auto vault = *vault_;
  auto handler = *audioHandler_;
  // The action owns copies of the function and both pointers, so it needs nothing from this frame
  // if the step outlives its deadline.
  auto bootstrap = ops_.bootstrapHost;
  auto building = step<WindowsHostApplication>("host state", [bootstrap, vault, handler] { return bootstrap(vault, handler); });
  auto application = co_await building;
  // Called directly and not through step(), so steps_ sets no deadline here.
  auto restoring = ops_.restoreAccount(application);
  co_await restoring;
  application_ = application;
  ops_.mountApp(application);
  ops_.startPlayersAfterFirstFrame(application);
}

}  // namespace yosk::playback_host
