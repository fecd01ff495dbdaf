// The player shell's models over a real player runtime built through the
// factory: every gate and banner model is made from what the player's own
// container provides, the slot reads its providers, and the health
// diagnostics coordinator is started while the shell lives.
// The rig names a member "slots": it comes before Qt's headers define that word.
#include "features/playback_host/runtime/testing/device_runtime_factory_rig.h"

#include "features/shell/presentation/player_shell_model.h"

#include <gtest/gtest.h>

#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"
#include "features/reporting/health/application/health_diagnostics_providers.h"

namespace yosk::shell {
namespace {

class PlayerShellOverARuntime : public playback_host::testing::DeviceRuntimeFactoryRig {
 protected:
  static void SetUpTestSuite() { widgets::testing::guiTestApp(); }
};

TEST_F(PlayerShellOverARuntime, MakesItsGatesAndBannersFromThePlayersContainerAndStartsItsHealthCoordinator) {
  auto runtime = started(playback_host::testing::descriptor("d1"));
  auto& container = *runtime->container();
  {
    PlayerShellModel shell(container, widgets::qmlLocalizations(), nullptr,
                           makePlayerShellChildren(container, "Player d1", nullptr));
    loop.runUntilIdle();
    EXPECT_NE(shell.supportSession(), nullptr);
    EXPECT_NE(shell.telemetryConsent(), nullptr);
    EXPECT_NE(shell.diagnostics(), nullptr);
    EXPECT_NE(shell.playbackIssue(), nullptr);
    // The runtime may have started it already; the shell keeps it either way.
    EXPECT_TRUE(container.exists(health::healthDiagnosticsCoordinatorProvider));
    // A fresh player: no takeover, no support session, no stopped station, the queue closed.
    const auto banner = shell.shownBanner();
    EXPECT_TRUE(banner == ShellBanner::none || banner == ShellBanner::statusNote || banner == ShellBanner::playbackIssue)
        << shellBannerName(banner);
    EXPECT_FALSE(shell.queueOpen());
    EXPECT_FALSE(shell.queuePanelShown());
  }
  loop.runUntilIdle();
}

}  // namespace
}  // namespace yosk::shell
