/*
 * Runs the host start against fake operations on an event loop that the test moves by hand. Each
 * fake adds its name to one shared list, from which a test reads the order of the steps and which
 * of them a retry left out. The flags that make a step fail or take long are read when the fake
 * runs, so a test may change them between two attempts.
 */
#include "features/playback_host/lifecycle/windows_host_start.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {
namespace {

using async::Future;
using std::chrono::seconds;
using Calls = std::vector<std::string>;

class WindowsHostStartTest : public ::testing::Test {
 protected:
  // Declared first, so it exists before steps and start are built and outlives both.
  async::ManualEventLoop loop;
  WindowsStartupSteps steps;
  Calls calls;
  std::optional<seconds> vaultTakes;  // the vault opens after this long
  bool hostStateFails = false;
  bool identityFails = false;

  Future<void> done(const std::string& name) {
    calls.push_back(name);
    return Future<void>::value();
  }

  WindowsHostStart start{steps, {
      .readIdentity =
          [this] {
            calls.push_back("identity");
            if (identityFails) return Future<void>::error(StateError("sealed store unreadable"));
            return Future<void>::value();
          },
      .openVault =
          [this] {
            calls.push_back("vault");
            // A null vault is enough: the start only passes it on, and the filled optional around
            // it counts as opened.
            if (!vaultTakes) return Future<WindowsHostStart::Vault>::value(nullptr);
            return async::delay(*vaultTakes).then([] { return WindowsHostStart::Vault(); });
          },
      .initWindowManager = [this] { return done("window manager"); },
      .initAudioComponent = [this] { calls.push_back("audio component"); },
      .initAudioService =
          [this] {
            calls.push_back("audio service");
            // An empty owner and a null pointer make an empty handler without the class's
            // definition, which the header only forward-declares.
            return Future<WindowsHostStart::AudioHandler>::value(
                std::shared_ptr<player::YoskAudioHandler>(std::shared_ptr<void>(), nullptr));
          },
      .configureAudioSession = [this] { return done("audio session"); },
      .placeWindow = [this] { return done("window"); },
      .bootstrapHost =
          [this](WindowsHostStart::Vault, WindowsHostStart::AudioHandler) {
            calls.push_back("host state");
            if (hostStateFails) return Future<WindowsHostApplication>::error(StateError("manifest unreadable"));
            return Future<WindowsHostApplication>::value(WindowsHostApplication{});
          },
      .restoreAccount = [this](const WindowsHostApplication&) { return done("restore account"); },
      .mountApp = [this](const WindowsHostApplication&) { calls.push_back("mount app"); },
      .startPlayersAfterFirstFrame = [this](const WindowsHostApplication&) { calls.push_back("start players"); },
  }};
};

TEST_F(WindowsHostStartTest, RunsTheStepsInOrder) {
  auto starting = start.call();
  loop.runUntilIdle();
  ASSERT_TRUE(starting.isCompleted());
  starting.get();
  EXPECT_EQ(calls, (Calls{"identity", "vault", "window manager", "audio component", "audio service", "audio session",
                          "window", "host state", "restore account", "mount app", "start players"}));
  EXPECT_TRUE(start.application());
}

TEST_F(WindowsHostStartTest, ARetryKeepsWhatTheFailedAttemptOpenedAndConfigured) {
  // The failing step comes after the vault and the audio steps, so those have succeeded when this
  // attempt ends.
  hostStateFails = true;
  auto first = start.call();
  loop.runUntilIdle();
  ASSERT_TRUE(first.hasError());
  EXPECT_THROW(first.get(), StateError) << "raised unchanged; the recovery names the step";
  calls.clear();
  hostStateFails = false;
  auto second = start.call();
  loop.runUntilIdle();
  ASSERT_TRUE(second.isCompleted());
  // The vault, the audio component, the audio service and the audio session are absent because the
  // first attempt completed them.
  EXPECT_EQ(calls, (Calls{"identity", "window manager", "window", "host state", "restore account", "mount app",
                          "start players"}));
}

TEST_F(WindowsHostStartTest, AnOverrunVaultFailsTheAttemptAndTheRetryWaitsForTheSameOpening) {
  // The opening must overrun the deadline yet end within the 10 seconds advanced later, so these
  // numbers need a deadline of at least 30 and under 40 seconds.
  vaultTakes = seconds(40);
  auto first = start.call();
  loop.advance(WindowsStartupSteps::kDeadline);
  ASSERT_TRUE(first.hasError());
  try {
    first.get();
  } catch (const WindowsStartupFailure& failure) {
    EXPECT_EQ(failure.step(), WindowsStartupStep::hostLaunch);
    EXPECT_EQ(errorTypeName(failure.error()), "WindowsStartupStepOverrun");
  }
  auto second = start.call();
  loop.advance(seconds(10));
  ASSERT_TRUE(second.isCompleted());
  second.get();
  // A second call of openVault would have added another entry, so one entry shows that the retry
  // waited for the opening already running.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "vault"), 1);
}

TEST_F(WindowsHostStartTest, AnIdentityErrorIsAStartupFailureOfTheIdentity) {
  identityFails = true;
  auto starting = start.call();
  loop.runUntilIdle();
  ASSERT_TRUE(starting.hasError());
  try {
    starting.get();
    ADD_FAILURE();
  } catch (const WindowsStartupFailure& failure) {
    EXPECT_EQ(failure.step(), WindowsStartupStep::hostIdentity);
    EXPECT_EQ(errorText(failure.error()), "sealed store unreadable");
  }
  // The vault is not reached: the attempt ends at the failed identity.
  EXPECT_EQ(calls, (Calls{"identity"}));
}

}  // namespace
}  // namespace yosk::playback_host
