/*
 * Drives the launch with fake operations that record their names in one list, so the order of the
 * steps can be compared as a whole. The fakes complete at once, and the manual loop runs whatever
 * continuations remain. One test covers the normal launch, the other an identity that cannot be
 * read.
 */
#include "features/playback_host/lifecycle/windows_host_launch.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {
namespace {

using async::Future;
using Calls = std::vector<std::string>;

class WindowsHostLaunchTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  WindowsStartupSteps steps;
  Calls calls;
  bool identityFails = false;
  std::string loggedAs;
  // Starts as a value neither test expects, so a reporting step that never ran cannot pass for one
  // that got a host id or none.
  std::optional<std::string> reportedHost = "unset";
  std::exception_ptr heldFailure;

  Future<void> done(const std::string& name) {
    calls.push_back(name);
    return Future<void>::value();
  }

  // Declared after steps because the launch keeps a reference to it and members are initialised in
  // order. The fakes capture the fixture and read identityFails when they run, so a test can set
  // it beforehand.
  WindowsHostLaunch launch{steps, {
      .showStartupScreen = [this] { return done("start-up screen"); },
      .showWindow = [this] { return done("show window"); },
      .applicationSupport =
          [this] {
            calls.push_back("app folder");
            return std::filesystem::path("/data/yosk-zuv");
          },
      .runRequestedWipe =
          [this](const std::filesystem::path&) {
            calls.push_back("wipe");
            return Future<WindowsAppDataWipeOutcome>::value(WindowsAppDataWiped{});
          },
      .prepareSecureStorage = [this] { calls.push_back("secure storage"); },
      .readInstallationId =
          [this] {
            calls.push_back("identity");
            // Fails through the returned future and not by throwing, as an asynchronous read
            // would.
            if (identityFails) return Future<std::string>::error(StateError("sealed store unreadable"));
            return Future<std::string>::value("host-7");
          },
      .installLogging =
          [this](const std::string& hostId) {
            loggedAs = hostId;
            return done("logging");
          },
      .logWipeOutcome =
          [this](const WindowsAppDataWipeOutcome& outcome) {
            calls.push_back(std::holds_alternative<WindowsAppDataWiped>(outcome) ? "log wiped" : "log wipe?");
          },
      .discardWipedCopies = [this] { calls.push_back("discard copies"); },
      .routeSecureStorageRestores = [this] { calls.push_back("restore reports"); },
      .openPreferences = [this] { return done("preferences"); },
      .initTimeZones = [this] { calls.push_back("time zones"); },
      .buildStartupReporting =
          [this](const std::optional<std::string>& hostId) {
            reportedHost = hostId;
            calls.push_back("reporting");
          },
      .runStartupRecovery =
          [this](std::exception_ptr failure) {
            heldFailure = failure;
            return done("recovery");
          },
  }};
};

TEST_F(WindowsHostLaunchTest, RunsTheLaunchStepsInOrder) {
  auto running = launch.run();
  loop.runUntilIdle();
  ASSERT_TRUE(running.isCompleted());
  // Rethrows a failure of the launch, so the checks below only run after a launch that succeeded.
  running.get();
  EXPECT_EQ(calls, (Calls{"start-up screen", "show window", "app folder", "wipe", "secure storage", "identity",
                          "logging", "log wiped", "discard copies", "restore reports", "preferences", "time zones",
                          "reporting", "recovery"}));
  EXPECT_EQ(loggedAs, "host-7");
  EXPECT_EQ(reportedHost, "host-7");
  EXPECT_EQ(heldFailure, nullptr);
}

TEST_F(WindowsHostLaunchTest, AnUnreadableIdentityLogsUnidentifiedAndIsShownBeforeAnyAttempt) {
  identityFails = true;
  auto running = launch.run();
  loop.runUntilIdle();
  ASSERT_TRUE(running.isCompleted());
  running.get();
  EXPECT_EQ(loggedAs, "unidentified-windows-host");
  EXPECT_EQ(reportedHost, std::nullopt) << "the report goes without a host id";
  ASSERT_NE(heldFailure, nullptr);
  try {
    // The step wraps the fake's StateError in a WindowsStartupFailure. An exception of another
    // type would escape this handler and fail the test.
    std::rethrow_exception(heldFailure);
  } catch (const WindowsStartupFailure& failure) {
    EXPECT_EQ(failure.step(), WindowsStartupStep::hostIdentity);
  }
  // The held failure did not stop the launch: the remaining steps ran up to the recovery.
  EXPECT_EQ(calls.back(), "recovery");
}

}  // namespace
}  // namespace yosk::playback_host
