// The overview, the player list and the remove page over a host with two
// players, in English and Vietnamese, at 1280x800 and 800x600, saved as
// PNGs for review (in $YOSK_SCREENSHOT_DIR, else the working folder).
#include "core/widgets/testing/screenshot.h"
#include "features/playback_host/presentation/console/host_remove_device_model.h"
#include "features/playback_host/presentation/console/testing/host_console_ui_fixture.h"

namespace yosk::playback_host {
namespace {

using widgets::testing::saveScreenshot;
using widgets::testing::waitUntil;

class HostConsoleScreenshot : public testing::HostConsoleUiFixture {
 protected:
  // Draws the same QML in two locales and two sizes, so one call saves four images; the name
  // "host-overview" at 1280x800 becomes "host-overview-1280x800". The ASSERT needs a void
  // function, as it leaves through a bare return.
  void shoot(const char* name, const QString& qml, QObject* model) {
    for (const char* locale : {"en", "vi"}) {
      widgets::qmlLocalizations().setLocale({locale});
      for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        const std::string shot = std::string(name) + "-" + std::to_string(size.width()) + "x" +
                                 std::to_string(size.height());
        SCOPED_TRACE(shot + " " + locale);
        ASSERT_TRUE(show(qml, model, size));
        saveScreenshot(*window_, size, shot, locale, 20u);
        // The window goes before the next one is shown and, after the last round, before the
        // caller's model leaves scope, since the QML still reads it through win.model.
        window_.reset();
      }
    }
    // The locale outlives this test, and tests that compare English text depend on it being put
    // back.
    widgets::qmlLocalizations().setLocale({"en"});
  }
};

TEST_F(HostConsoleScreenshot, OverviewWithTwoPlayers) {
  HostOverviewModel overview(context);
  ASSERT_TRUE(waitUntil([&] { return overview.deviceList().count() == 2; }));
  shoot("host-overview", "HostOverviewScreen { anchors.fill: parent; overview: win.model }", &overview);
}

TEST_F(HostConsoleScreenshot, DeviceListInItsStatuses) {
  auto snapshot = testing::twoPlayerSnapshot();
  auto lost = testing::rowIn(HostDeviceStatus::outputMissing,
                             testing::consoleRow("d3", "Kitchen", "Harbour", "Back Room", "Line Out"));
  auto pending = testing::rowIn(HostDeviceStatus::revokePending,
                                testing::consoleRow("d4", "Lobby", "Harbour", "Entrance", "Front Speakers"));
  snapshot.rows.push_back(lost);
  snapshot.rows.push_back(pending);
  // Assigned and not published, because no model listens yet; the one built next has to arrive at
  // four rows by itself.
  port->current = snapshot;
  HostOverviewModel overview(context);
  ASSERT_TRUE(waitUntil([&] { return overview.deviceList().count() == 4; }));
  shoot("host-device-list",
        "HostDeviceList { anchors.fill: parent; anchors.margins: 24; list: win.model.devices }", &overview);
}

TEST_F(HostConsoleScreenshot, RemoveScreenInReview) {
  HostRemoveDeviceModel screen(context, "d2");
  ASSERT_TRUE(waitUntil([&] { return screen.hasSubject(); }));
  // Signing in moves the model on to the review step, which is the page to be drawn; nothing is
  // removed here.
  screen.signIn("owner@example.com", "pw");
  ASSERT_TRUE(waitUntil([&] { return screen.step() == "review"; }));
  shoot("host-remove", "HostRemoveDeviceScreen { anchors.fill: parent; screen: win.model }", &screen);
}

}  // namespace
}  // namespace yosk::playback_host
