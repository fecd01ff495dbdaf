/*
 * Tests HostRemoveDevice against a scripted port and a manually driven event loop, so that each
 * asynchronous answer arrives at a chosen moment. The port records its calls as strings and can
 * hold, fail or answer an operation as told. The tests follow the full removal, the pending
 * outcome, failures with retry, and cancelling, and finally check the message of each failure
 * kind.
 */
#include "features/playback_host/presentation/console/host_remove_device.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/utils/errors.h"
#include "features/playback_host/application/host_presentation_failure.h"
#include "features/playback_host/presentation/console/testing/host_console_rows.h"
#include "features/playback_host/presentation/port/testing/scripted_host_presentation_port.h"

namespace yosk::playback_host {
namespace {

using testing::ScriptedHostPresentationPort;
using K = HostPresentationFailureKind;

std::exception_ptr failure(K kind) { return std::make_exception_ptr(HostPresentationFailure(kind)); }

// The members are destroyed in reverse order, so the screen goes first, while the port and loop
// that its destructor uses still exist.
class HostRemoveDeviceTest : public ::testing::Test {
 protected:
  // Runs after the member initializers, so screen is ready and already has its subject when a test
  // body begins.
  HostRemoveDeviceTest() { screen->snapshot(testing::twoPlayerSnapshot()); }

  // The blanks around both values are deliberate: the recorded call shows that the email is
  // trimmed and the password is not.
  void signIn() {
    screen->signIn("  owner@example.com ", " pass word ");
    loop.runUntilIdle();
  }

  async::ManualEventLoop loop;
  std::shared_ptr<ScriptedHostPresentationPort> port = std::make_shared<ScriptedHostPresentationPort>();
  // Counts how often the screen asked to leave.
  int left = 0;
  std::unique_ptr<HostRemoveDevice> screen =
      std::make_unique<HostRemoveDevice>(port, "d2", [] {}, [this] { ++left; });
};

TEST_F(HostRemoveDeviceTest, SignsInReviewsRemovesAndKeepsNamingThePlayer) {
  ASSERT_TRUE(screen->subject().has_value());
  EXPECT_EQ(*screen->subject(), (RemovalSubject{"Terrace", "Garden", "HDMI Output"}));
  EXPECT_EQ(screen->step(), RemoveStep::authenticate);
  // Had this reached the port, it would appear at the front of the call list compared at the end.
  screen->remove();  // nothing without a sign-in
  signIn();
  EXPECT_EQ(screen->step(), RemoveStep::review);

  // Holds the answer so that the removing step can be observed and a snapshot can arrive in the
  // middle.
  port->holding = {"removeDevice"};
  screen->remove();
  EXPECT_EQ(screen->step(), RemoveStep::removing);
  loop.runUntilIdle();
  // The last row is dropped while the removal is still open, as when the host loses the player
  // before the answer comes.
  auto gone = testing::twoPlayerSnapshot();
  gone.rows.pop_back();
  screen->snapshot(gone);
  port->release("removeDevice");
  loop.runUntilIdle();
  EXPECT_EQ(screen->step(), RemoveStep::removed);
  EXPECT_EQ(screen->subject()->playerName, "Terrace");
  // The two blanks after the email are the separator and the password's own leading blank. The
  // single cancelSetupSession comes from remove(), as the screen has not been destroyed yet.
  EXPECT_EQ(port->calls, (std::vector<std::string>{"authenticate owner@example.com  pass word ",
                                                   "removeDevice auth-1 d2", "cancelSetupSession"}));
}

TEST_F(HostRemoveDeviceTest, AnUnreachableServiceLeavesTheRemovalPending) {
  port->removalAnswer = {HostDeviceRemovalState::pendingNetwork};
  signIn();
  screen->remove();
  loop.runUntilIdle();
  EXPECT_EQ(screen->step(), RemoveStep::pendingNetwork);
}

TEST_F(HostRemoveDeviceTest, AFailedSignInStaysOnTheFormWithItsMessage) {
  // Makes the port's authenticate fail; the step must not advance and the failure must be kept for
  // the message.
  port->failures = {{"authenticate", failure(K::authenticationDenied)}};
  signIn();
  EXPECT_EQ(screen->step(), RemoveStep::authenticate);
  const auto& en = i18n::lookupAppLocalizations({"en"});
  EXPECT_EQ(hostRemovalFailureMessage(en, screen->failure()),
            "Sign-in was denied. Check the account and its setup permission.");
}

TEST_F(HostRemoveDeviceTest, AFailedRemovalReturnsToReviewAndMayBeRetriedWithoutSigningIn) {
  signIn();
  // Fails each half of the removal in turn. In the second round removeDevice succeeds and only the
  // closing cancel fails, yet the step still returns to review.
  for (const char* operation : {"removeDevice", "cancelSetupSession"}) {
    SCOPED_TRACE(operation);
    port->failures = {{operation, failure(K::networkUnavailable)}};
    screen->remove();
    loop.runUntilIdle();
    EXPECT_EQ(screen->step(), RemoveStep::review);
    EXPECT_NE(screen->failure(), nullptr);
  }
  port->failures.clear();
  screen->remove();
  loop.runUntilIdle();
  EXPECT_EQ(screen->step(), RemoveStep::removed);
  // The earlier failure is gone because remove() clears it at the start of each attempt.
  EXPECT_EQ(screen->failure(), nullptr);
  // One sign-in served all three removal attempts, so the authorization id was reused.
  EXPECT_EQ(std::count(port->calls.begin(), port->calls.end(), "authenticate owner@example.com  pass word "), 1);
}

TEST_F(HostRemoveDeviceTest, CancelDropsTheSetupStateThenLeavesAndDisposalDropsItToo) {
  // With the answer held, leaving too early would show up as left being 1 before the release.
  port->holding = {"cancelSetupSession"};
  screen->cancel();
  loop.runUntilIdle();
  EXPECT_EQ(left, 0);
  port->release("cancelSetupSession");
  loop.runUntilIdle();
  EXPECT_EQ(left, 1);
  port->holding.clear();
  // Forgets the call made by cancel(), so that the final check sees only what destruction does.
  port->calls.clear();
  screen.reset();
  loop.runUntilIdle();
  EXPECT_EQ(port->calls, std::vector<std::string>{"cancelSetupSession"});
}

// The snapshot has no player d9, so snapshot() returns without taking a subject.
TEST(HostRemoveDeviceSubject, AnUnknownPlayerHasNoSubject) {
  async::ManualEventLoop loop;
  auto port = std::make_shared<ScriptedHostPresentationPort>();
  HostRemoveDevice screen(port, "d9", [] {}, [] {});
  screen.snapshot(testing::twoPlayerSnapshot());
  EXPECT_FALSE(screen.subject().has_value());
}

// Besides the named kinds the table holds an exception of another type, which must get the same
// general message as unknown and outputUnavailable.
TEST(HostRemovalFailureMessages, EachKindHasItsMessage) {
  const auto& en = i18n::lookupAppLocalizations({"en"});
  const std::vector<std::pair<std::exception_ptr, const char*>> cases = {
      {failure(K::authenticationDenied), "Sign-in was denied. Check the account and its setup permission."},
      {failure(K::networkUnavailable), "Network error. Nothing was changed."},
      {failure(K::rateLimited), "Too many setup attempts. Wait up to 10 minutes, then try again."},
      {failure(K::customerMismatch), "This account belongs to a different customer. Existing players were not changed."},
      {failure(K::quotaExceeded), "This zone is full. Choose another zone, or remove a player first."},
      {failure(K::unsupported), "This server cannot complete this setup. Contact support."},
      {failure(K::recoveryRequired), "Finish the unfinished setup first."},
      {failure(K::outputUnavailable), "The player was not removed. Review its status and try again."},
      {failure(K::unknown), "The player was not removed. Review its status and try again."},
      {std::make_exception_ptr(StateError("other")), "The player was not removed. Review its status and try again."},
  };
  for (const auto& [error, message] : cases) EXPECT_EQ(hostRemovalFailureMessage(en, error), message);
}

}  // namespace
}  // namespace yosk::playback_host
