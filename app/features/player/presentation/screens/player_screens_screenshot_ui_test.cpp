// The player bar, the full player page and the queue panel with a playing
// track, rendered in English and Vietnamese and saved as PNGs for review
// (in $YOSK_SCREENSHOT_DIR, else the working folder).
#include "core/widgets/testing/screenshot.h"
#include "features/player/presentation/screens/testing/player_screens_ui_fixture.h"

namespace yosk::player {
namespace {

using widgets::testing::saveScreenshot;

using testing::PlayerScreensUiFixture;

struct Shot {
  const char* name;
  const char* qml;
  QSize size;
};

class PlayerScreensScreenshot : public PlayerScreensUiFixture {};

TEST_F(PlayerScreensScreenshot, PlayingTrackInBothLanguages) {
  const std::vector<Shot> shots = {
      {"player-bar",
       R"(PlayerBar { anchors.bottom: parent.bottom; width: parent.width; player: win.player
                      openPlayerAction: () => {}; toggleQueueAction: () => {} })",
       {1200, 88}},
      {"player-page",
       R"(PlayerRouteFullPage { anchors.fill: parent; player: win.player; closeAction: () => {} })",
       {1200, 800}},
      {"player-queue-panel",
       R"(QueueSidebarPanel { height: parent.height; player: win.player; closeAction: () => {} })",
       {340, 560}},
  };
  for (const char* locale : {"en", "vi"}) {
    widgets::qmlLocalizations().setLocale({locale});
    for (const auto& shot : shots) {
      SCOPED_TRACE(std::string(shot.name) + " " + locale);
      ASSERT_TRUE(show(shot.qml, shot.size));
      saveScreenshot(*window_, shot.size, shot.name, locale, 50u);
      TearDown();
    }
  }
  widgets::qmlLocalizations().setLocale({"en"});
}

}  // namespace
}  // namespace yosk::player
