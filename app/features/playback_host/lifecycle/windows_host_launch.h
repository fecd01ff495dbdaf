#pragma once
// The launch, from an empty window to a running host, strictly in this
// order: the start-up screen (drawn once), the window shown, the app-data
// wipe that "sign in again" asked for, the secure storage, the log identity,
// logging (which then hears of the wipe and of restored secure stores), the
// preferences, the time zones, the start-up report, the recovery and the
// host start; then the host start runs under the recovery. Only the log
// identity turns its failure into a start-up failure: it is held and shown
// before the first attempt.
//
// Loop thread only. The operations are the platform's; tests pass fakes.
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "features/playback_host/lifecycle/windows_app_data_wipe.h"
#include "features/playback_host/lifecycle/windows_startup_steps.h"

namespace yosk::playback_host {

class WindowsHostLaunch {
 public:
  static constexpr const char* kUnidentifiedHost = "unidentified-windows-host";

  struct Operations {
    // Shows the start-up screen and completes after its first frame.
    std::function<async::Future<void>()> showStartupScreen;
    std::function<async::Future<void>()> showWindow;
    std::function<std::filesystem::path()> applicationSupport;
    std::function<async::Future<WindowsAppDataWipeOutcome>(const std::filesystem::path&)> runRequestedWipe;
    // The backed-up secure storage, the identity store and the computer name.
    std::function<void()> prepareSecureStorage;
    // The installation identity's id (its secret forgotten at once).
    std::function<async::Future<std::string>()> readInstallationId;
    std::function<async::Future<void>(const std::string& hostId)> installLogging;
    std::function<void(const WindowsAppDataWipeOutcome&)> logWipeOutcome;
    std::function<void()> discardWipedCopies;
    std::function<void()> routeSecureStorageRestores;
    std::function<async::Future<void>()> openPreferences;
    std::function<void()> initTimeZones;
    // The report's export and upload; the host id is none when step 7 failed.
    std::function<void(const std::optional<std::string>& hostId)> buildStartupReporting;
    // Creates the recovery and the host start, then runs the recovery with
    // the failure held from the identity (null when there was none).
    std::function<async::Future<void>(std::exception_ptr identityFailure)> runStartupRecovery;
  };

  WindowsHostLaunch(WindowsStartupSteps& steps, Operations operations);

  // Completes when the host start succeeded; a failure of the steps before
  // the recovery is raised.
  async::Future<void> run();

 private:
  WindowsStartupSteps& steps_;
  Operations ops_;
};

}  // namespace yosk::playback_host
