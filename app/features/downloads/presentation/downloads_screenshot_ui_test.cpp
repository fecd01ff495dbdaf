// The downloads screen with a running, a finished and a failed download,
// and the storage card over its limit, rendered in English and Vietnamese
// and saved as PNGs for review (in $YOSK_SCREENSHOT_DIR, else the working
// folder).
#include <QDir>
#include <QImage>

#include <set>

#include "features/downloads/presentation/testing/downloads_ui_fixture.h"

namespace yosk::downloads {
namespace {

using testing::DownloadsUiFixture;

struct Shot {
  const char* name;
  const char* qml;
  QSize size;
};

class DownloadsScreenshot : public DownloadsUiFixture {
 protected:
  static QString folder() {
    const QString dir = qEnvironmentVariable("YOSK_SCREENSHOT_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    return dir;
  }
};

TEST_F(DownloadsScreenshot, DownloadsAndStorageInBothLanguages) {
  storage.set({settings::CacheCapacity::mib512, false, false, 187'000'000, true});
  const std::vector<Shot> shots = {
      {"downloads-screen",
       R"(DownloadsScreen { anchors.fill: parent; downloads: win.downloads; backAction: () => {} })",
       {900, 640}},
      {"downloads-storage-card", R"(StorageCard { x: 16; y: 16; width: 608; downloads: win.downloads })",
       {640, 300}},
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
      std::set<QRgb> colours;
      for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
      }
      EXPECT_GT(colours.size(), 20u);
      const QString path = folder() + "/" + shot.name + "-" + locale + ".png";
      EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
      TearDown();
    }
  }
  widgets::qmlLocalizations().setLocale({"en"});
}

}  // namespace
}  // namespace yosk::downloads
