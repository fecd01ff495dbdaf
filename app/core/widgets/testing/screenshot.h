#pragma once
// Screenshot tests: grab what a window shows once it has painted, check that
// something is drawn (many colours, not a flat background) and save it as
// "<name>-<locale>.png" in YOSK_SCREENSHOT_DIR (the current folder if unset).
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <set>
#include <string>

namespace yosk::widgets::testing {

inline QString screenshotFolder() {
  const QString dir = qEnvironmentVariable("YOSK_SCREENSHOT_DIR", QDir::currentPath());
  QDir().mkpath(dir);
  return dir;
}

inline void saveScreenshot(QQuickWindow& window, const QSize& size, const std::string& name, const char* locale,
                           std::size_t minColours) {
  QTest::qWait(150);  // covers paint on the next frame
  const QImage image = window.grabWindow();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), size);
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
  }
  EXPECT_GT(colours.size(), minColours);
  const QString path = screenshotFolder() + "/" + QString::fromStdString(name) + "-" + locale + ".png";
  EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

}  // namespace yosk::widgets::testing
