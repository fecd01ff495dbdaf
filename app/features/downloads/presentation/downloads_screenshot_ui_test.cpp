// The downloads screen with a running, a finished and a failed download,
// and the storage card over its limit, rendered in English and Vietnamese
// and saved as PNGs for review (in $YOSK_SCREENSHOT_DIR, else the working
// folder).
#include "core/widgets/testing/screenshot.h"
#include "features/downloads/presentation/testing/downloads_ui_fixture.h"

namespace yosk::downloads {
namespace {

using widgets::testing::saveScreenshot;

using testing::DownloadsUiFixture;

struct Shot {
  const char* name;
  const char* qml;
  QSize size;
};

class DownloadsScreenshot : public DownloadsUiFixture {};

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
      saveScreenshot(*window_, shot.size, shot.name, locale, 20u);
      TearDown();
    }
  }
  widgets::qmlLocalizations().setLocale({"en"});
}

}  // namespace
}  // namespace yosk::downloads
