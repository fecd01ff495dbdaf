// The player bar, the full player page and the queue panel with a playing
// track, rendered in English and Vietnamese and saved as PNGs for review
// (in $YOSK_SCREENSHOT_DIR, else the working folder).
#include <QDir>
#include <QImage>

#include <set>

#include "features/player/presentation/screens/testing/player_screens_ui_fixture.h"

namespace yosk::player {
namespace {

using testing::PlayerScreensUiFixture;

struct Shot {
  const char* name;
  const char* qml;
  QSize size;
};

class PlayerScreensScreenshot : public PlayerScreensUiFixture {
 protected:
  static QString folder() {
    const QString dir = qEnvironmentVariable("YOSK_SCREENSHOT_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    return dir;
  }
};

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
      QTest::qWait(150);  // covers paint on the next frame
      const QImage image = window_->grabWindow();
      ASSERT_FALSE(image.isNull());
      EXPECT_EQ(image.size(), shot.size);
      // Something is drawn: many colours, not a flat background.
      std::set<QRgb> colours;
      for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
      }
      EXPECT_GT(colours.size(), 50u);
      const QString path = folder() + "/" + shot.name + "-" + locale + ".png";
      EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
      TearDown();
    }
  }
  widgets::qmlLocalizations().setLocale({"en"});
}

}  // namespace
}  // namespace yosk::player
