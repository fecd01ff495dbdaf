// The launch-at-login controller over a scripted gateway: what it shows
// before, during and after a change, the rollback of a failed change, and
// the latest request winning over an older one's late answer.
#include "features/settings/application/os_autostart_controller.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/testing/recording_log_sink.h"

namespace yosk::settings {
namespace {

using async::testing::settle;
using async::testing::settleError;
using enum OsAutostartStatus;

// Plays the desktop: desktop is the status it reports, and the switches make reads or writes fail.
// Its answers are completed futures, apart from the reads a test holds back.
class ScriptedGateway final : public OsAutostartGateway {
 public:
  async::Future<OsAutostartCapability> capability() override { return async::Future<OsAutostartCapability>::value(can); }
  async::Future<OsAutostartStatus> status() override {
    ++reads;
    // A held read uses up one of holdReads and stays open until the test completes its promise;
    // neither readFails nor desktop has a say in it.
    if (holdReads > 0) {
      --holdReads;
      heldReads.emplace_back();
      return heldReads.back().future();
    }
    if (readFails) return async::Future<OsAutostartStatus>::error(std::runtime_error("permission denied"));
    return async::Future<OsAutostartStatus>::value(desktop);
  }
  async::Future<void> setEnabled(bool enabled) override {
    // Recorded before the failure switches are looked at, so writes lists refused changes too. A
    // refused change leaves desktop as it was.
    writes.push_back(enabled);
    if (writeFails) {
      return async::Future<void>::error(
          std::make_exception_ptr(OsAutostartFailure(enabled, std::make_exception_ptr(std::runtime_error("io")))));
    }
    if (otherFailure) return async::Future<void>::error(std::runtime_error("not an autostart failure"));
    desktop = enabled ? enabledAs : disabled;
    return async::Future<void>::value();
  }
  bool offersSystemLoginItems() const override { return true; }
  async::Future<bool> openSystemLoginItems() override { return async::Future<bool>::value(true); }

  OsAutostartCapability can;
  OsAutostartStatus desktop = disabled;
  OsAutostartStatus enabledAs = enabled;  // what the desktop reports after switching on
  bool readFails = false;
  bool writeFails = false;
  bool otherFailure = false;
  int reads = 0;
  std::vector<bool> writes;
  int holdReads = 0;  // the next reads wait for the test
  std::deque<async::Promise<OsAutostartStatus>> heldReads;
};

class OsAutostartControllerTest : public ::testing::Test {
 protected:
  // Runs the loop until the first build has finished, so a test begins with a value or an error,
  // not with loading.
  void start(std::shared_ptr<OsAutostartGateway> with) {
    container = std::make_unique<di::ProviderContainer>(
        std::vector<di::Override>{osAutostartGatewayProvider.overrideWithValue(std::move(with))});
    watching = container->listen(osAutostartControllerProvider, [](const auto&, const auto&) {});
    loop.runUntilIdle();
  }
  di::AsyncValue<OsAutostartState> state() { return container->read(osAutostartControllerProvider); }
  // None stands for a state without a value, such as a first build that failed.
  std::optional<OsAutostartStatus> shown() {
    const auto current = state();
    if (!current.hasValue()) return std::nullopt;
    return current.value()->status;
  }
  std::shared_ptr<OsAutostartController> controller() { return container->read(osAutostartControllerProvider.notifier()); }

  async::ManualEventLoop loop;
  std::shared_ptr<ScriptedGateway> gateway = std::make_shared<ScriptedGateway>();
  std::unique_ptr<di::ProviderContainer> container;
  di::ProviderSubscription watching;
};

TEST_F(OsAutostartControllerTest, WithoutAGatewayTheSettingIsUnavailableAndInert) {
  start(nullptr);
  EXPECT_FALSE(container->read(osAutostartOfferedProvider));
  EXPECT_EQ(*state().settled(),
            (OsAutostartState{{OsAutostartUnavailableReason::mobileHost}, disabled}));
  // With no gateway, setEnabled completes without an error and without showing the asked state.
  settle(loop, controller()->setEnabled(true));
  EXPECT_EQ(shown(), disabled);
  EXPECT_FALSE(settle(loop, controller()->openSystemLoginItems()));
}

TEST_F(OsAutostartControllerTest, AChangeIsShownAtOnceThenWhatTheDesktopConfirms) {
  gateway->desktop = requiresApproval;
  start(gateway);
  EXPECT_TRUE(container->read(osAutostartOfferedProvider));
  EXPECT_EQ(shown(), requiresApproval);

  gateway->enabledAs = requiresApproval;  // the desktop keeps it switched off
  auto changing = controller()->setEnabled(true);
  // The loop has not run yet, so this is the asked state. The status goes from requiresApproval to
  // enabled here, and back to requiresApproval once the confirming read has answered.
  EXPECT_EQ(shown(), enabled) << "at once";
  settle(loop, std::move(changing));
  EXPECT_EQ(shown(), requiresApproval) << "confirmed by reading back";
  EXPECT_EQ(gateway->writes, std::vector<bool>{true});
}

TEST_F(OsAutostartControllerTest, AFailedChangeShowsWhatTheDesktopThenReports) {
  start(gateway);
  gateway->writeFails = true;
  const auto error = settleError(loop, controller()->setEnabled(true));
  EXPECT_THROW(std::rethrow_exception(error), OsAutostartFailure);
  // The refused write left the desktop at disabled, and the rollback's read reports that.
  EXPECT_EQ(shown(), disabled);

  gateway->readFails = true;  // the rollback's read fails too: the previous state stays
  EXPECT_NE(settleError(loop, controller()->setEnabled(true)), nullptr);
  EXPECT_EQ(shown(), disabled);
}

TEST_F(OsAutostartControllerTest, AnotherFailureKeepsTheAskedStateAndIsPassedOn) {
  start(gateway);
  gateway->otherFailure = true;
  const auto error = settleError(loop, controller()->setEnabled(true));
  EXPECT_THROW(std::rethrow_exception(error), std::runtime_error);
  // This failure skips the read back, so enabled stays shown although the scripted desktop is
  // still disabled.
  EXPECT_EQ(shown(), enabled);
}

TEST_F(OsAutostartControllerTest, AnOlderRequestsLateReadNeverOverwritesANewerState) {
  start(gateway);
  // Only one read is held, so the second change's confirming read is answered straight from
  // desktop, which is disabled by then.
  gateway->holdReads = 1;  // the first change's confirm read waits
  auto first = controller()->setEnabled(true);
  loop.runUntilIdle();
  auto second = controller()->setEnabled(false);
  settle(loop, std::move(second));
  EXPECT_EQ(shown(), disabled);
  // The late answer says enabled, but it belongs to the first change's token, and publish drops
  // it.
  gateway->heldReads.front().complete(enabled);
  settle(loop, std::move(first));
  EXPECT_EQ(shown(), disabled);
}

TEST_F(OsAutostartControllerTest, RefreshShowsAChangeMadeInTheDesktop) {
  start(gateway);
  gateway->desktop = requiresApproval;
  settle(loop, controller()->refresh());
  EXPECT_EQ(shown(), requiresApproval);
  // readStatus takes the error and gives none, so refresh completes normally and publishes
  // nothing.
  gateway->readFails = true;
  settle(loop, controller()->refresh());
  EXPECT_EQ(shown(), requiresApproval) << "a failed read keeps the state";
}

TEST_F(OsAutostartControllerTest, AFailedFirstReadFailsTheBuildAndRefreshRaisesIt) {
  // The capability is available by default, so the build gets as far as the status read and fails
  // there.
  gateway->readFails = true;
  start(gateway);
  EXPECT_TRUE(state().hasError());
  // There is no earlier value to fall back on, so currentValue rethrows the build's error and
  // refresh ends before it reads again.
  EXPECT_NE(settleError(loop, controller()->refresh()), nullptr);
  EXPECT_TRUE(gateway->writes.empty());
}

}  // namespace
}  // namespace yosk::settings
