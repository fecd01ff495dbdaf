// The theme's font: the faces built into the app register as "Montserrat";
// an empty folder registers nothing and the family falls back.
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/theme/app_theme.h"
#include "core/theme/qml_theme.h"

namespace yosk::theme {
namespace {

QGuiApplication& guiApp() {
  static int argc = 1;
  static char name[] = "core_theme_font_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);  // lives as long as the process
  return *app;
}

TEST(AppFontTest, BundledFacesAreTheThemesFamily) {
  guiApp();
  QTemporaryDir empty;
  EXPECT_EQ(loadAppFonts(empty.path()), 0);

  installAppTheme();
  const bool bundled = !QDir(QString::fromLatin1(kBundledFontFolder)).entryList({"*.ttf"}).isEmpty();
  if (!bundled) GTEST_SKIP() << "built without the Montserrat faces (scripts/setup fetches them)";
  EXPECT_TRUE(QFontDatabase::families().contains(QString::fromLatin1(kAppFontFamily)));
  EXPECT_EQ(QFontInfo(QGuiApplication::font()).family(), QString::fromLatin1(kAppFontFamily));
  // Vietnamese texts are drawn in it too.
  const QFontDatabase::WritingSystem vi = QFontDatabase::Vietnamese;
  EXPECT_TRUE(QFontDatabase::writingSystems(QString::fromLatin1(kAppFontFamily)).contains(vi));
}

}  // namespace
}  // namespace yosk::theme

