/*
 * Runs the launch as one coroutine that awaits each asynchronous operation before it starts the
 * next, so an exception from a step other than the identity ends the launch there. The wipe
 * outcome and the identity failure are carried forward to the later steps that report them.
 */
#include "features/playback_host/lifecycle/windows_host_launch.h"

#include <memory>
#include <utility>

#include "core/async/attempt.h"
#include "features/playback_host/lifecycle/windows_host_start.h"

namespace yosk::playback_host {

WindowsHostLaunch::WindowsHostLaunch(WindowsStartupSteps& steps, Operations operations)
    : steps_(steps), ops_(std::move(operations)) {}

async::Future<void> WindowsHostLaunch::run() {
  auto drawn = ops_.showStartupScreen();
  co_await drawn;
  auto shown = ops_.showWindow();
  co_await shown;
  const auto appSupport = ops_.applicationSupport();
  auto wiping = ops_.runRequestedWipe(appSupport);
  const auto wiped = co_await wiping;
  ops_.prepareSecureStorage();

  // Shared with the continuation that fills it. A failed read leaves it empty, so logging gets
  // kUnidentifiedHost while the report gets no id.
  auto hostId = std::make_shared<std::optional<std::string>>();
  auto read = ops_.readInstallationId;
  auto identifying = async::attempt([&] {
    return runHostIdentityStep(steps_, [read, hostId] {
      return read().then([hostId](const std::string& id) { *hostId = id; });
    });
  });
  const auto identified = co_await identifying;
  const std::exception_ptr identityFailure = identified.failed() ? identified.error() : nullptr;

  auto logging = ops_.installLogging(hostId->value_or(kUnidentifiedHost));
  co_await logging;
  ops_.logWipeOutcome(wiped);
  ops_.discardWipedCopies();
  ops_.routeSecureStorageRestores();
  auto preferences = ops_.openPreferences();
  co_await preferences;
  ops_.initTimeZones();
  ops_.buildStartupReporting(*hostId);
  auto recovering = ops_.runStartupRecovery(identityFailure);
  co_await recovering;
}

}  // namespace yosk::playback_host
