// The main window as a person sees it: hidden at first, then the splash, then
// the start-up screen; closing it runs the close hand-shake. Screenshots of
// both stages are saved in the build folder.
#include "host/app_window.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QQuickWindow>
#include <QTimer>
#include <deque>

#include "core/platform/channels/in_process_messenger.h"
#include "host/host_entry.h"
#include "host/host_shutdown_controller.h"
#include "host/splash_overlay.h"
#include "host/window_readiness_handler.h"
#include "testing/time_scale.h"

namespace yosk::host {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodReply;

// Polls done() between batches of Qt events. The test runs on the UI thread, so blocking here
// would also stop the window under test. done() is asked before the clock, so a condition that
// already holds passes without handling a single event.
bool waitFor(const std::function<bool()>& done, int ms = 10000) {
  const auto limit = yosk::testing::scaled(std::chrono::milliseconds(ms)).count();
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limit) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

QImage grab(QQuickWindow* window, const char* name) {
  QImage image = window->grabWindow();
  image.save(QString(YOSK_SCREENSHOT_DIR) + "/" + name);
  return image;
}

// Share of pixels in a region that are (close to) the given colour.
double share(const QImage& image, QRect region, QColor colour) {
  // Every second pixel in both directions is enough: a 100 x 100 region gives 50 x 50 = 2500
  // samples. QRect's bottom() and right() are the last pixels inside, hence the <=.
  int hits = 0, all = 0;
  for (int y = region.top(); y <= region.bottom(); y += 2) {
    for (int x = region.left(); x <= region.right(); x += 2) {
      QColor c = image.pixelColor(x, y);
      ++all;
      if (std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12 &&
          std::abs(c.blue() - colour.blue()) < 12) {
        ++hits;
      }
    }
  }
  // An empty region has no samples and counts as 0, which avoids dividing by zero.
  return all ? double(hits) / all : 0;
}

// A 60 % black wash leaves 40 % of each channel, so 28, 37, 54 become about 11, 15, 22. The two
// colours lie 17, 22 and 32 apart, beyond the tolerance of 12 in share(), so one pixel never
// counts for both.
const QColor kBrand(28, 37, 54);
// The brand under a modal question's wash (60 % black): the start-up failure
// screen here asks at once whether to send a report.
const QColor kBrandUnderWash(11, 15, 22);
const QColor kInk(0x8f, 0xd3, 0xc5);  // the splash mark

// For 1280 x 720 the smaller side is 720, so the mark is 360 square and starts at ((1280 - 360) /
// 2, (720 - 360) / 2) = (460, 180).
TEST(SplashImageRect, CentresHalfTheSmallerSide) {
  EXPECT_EQ(splashImageRect(500, 500), QRect(125, 125, 250, 250));
  EXPECT_EQ(splashImageRect(1280, 720), QRect(460, 180, 360, 360));
}

// The stages share one window because each is reached only from the one before it. The ASSERTs
// stop the test where a later stage would have nothing to look at.
TEST(AppWindow, StartsHiddenShowsSplashThenStartupScreenAndClosesThroughTheHandShake) {
  EngineProject project = buildProjectPaths(YOSK_TEST_DATA_DIR);
  project.entrypointArguments = {"--flag", "value"};
  AppWindow window(project);
  ASSERT_TRUE(window.Create(kProductName, QPoint(10, 10), QSize(1280, 720))) << window.lastError();
  QQuickWindow* w = window.GetHandle();
  EXPECT_FALSE(w->isVisible()) << "hidden until the app asks";
  EXPECT_EQ(w->title(), "YOSK ZUV");
  EXPECT_EQ(w->size(), QSize(1280, 720));

  ASSERT_TRUE(waitFor([&] { return w->isVisible(); })) << "showSynchronously";
  // The first frames after showing may not have reached the screen yet: look
  // at the splash for as long as it is up.
  QImage splash;
  bool sawSplash = false;
  // The result is ignored on purpose: the wait also ends when the splash is already gone, which a
  // quick start may cause. Only a splash that is still up without its mark having been seen fails,
  // in the check below.
  waitFor([&] {
    if (!window.hasSplash()) return true;
    splash = w->grabWindow();
    sawSplash = share(splash, splashImageRect(splash.width(), splash.height()), kInk) > 0.05;
    return sawSplash;
  });
  if (window.hasSplash()) {
    EXPECT_TRUE(sawSplash) << "the splash image is drawn";
    splash.save(QString(YOSK_SCREENSHOT_DIR) + "/window_splash.png");
    // The top left 100 x 100 pixels lie outside the centred mark, so only the background shows
    // there.
    EXPECT_GT(share(splash, QRect(0, 0, 100, 100), kBrand), 0.95);
  }

  ASSERT_TRUE(waitFor([&] { return !window.hasSplash(); })) << "repairRenderSurface";
  QImage shot;
  // Waits until more than 1 % of the middle third differs from the brand colour. The splash being
  // gone does not yet mean that the first start-up frame has been drawn.
  ASSERT_TRUE(waitFor([&] {
    QCoreApplication::processEvents();
    shot = w->grabWindow();
    // The wordmark is drawn over the brand background in the middle third.
    return 1.0 - share(shot, QRect(shot.width() / 3, shot.height() / 3, shot.width() / 3, shot.height() / 3),
                       kBrand) >
           0.01;
  }));
  shot = grab(w, "window_startup.png");
  const QRect corner(0, 0, 200, 200);
  // The larger of the two shares is taken, not their sum: the corner must be nearly all plain or
  // nearly all washed.
  EXPECT_GT(std::max(share(shot, corner, kBrand), share(shot, corner, kBrandUnderWash)), 0.95) << "brand background";
  QRect mark = splashImageRect(shot.width(), shot.height());
  EXPECT_LT(share(shot, mark, kInk), 0.2) << "no splash mark over the start-up screen";

  // Closing sends requestClose; this app answers beginClose then completeClose.
  window.SetQuitOnClose(true);
  // The close is queued so that it happens inside exec(); a quit asked for before the loop runs
  // would be lost. If the hand-shake never ends, the second timer leaves the loop with code 2 and
  // the check for 0 fails instead of hanging.
  QTimer::singleShot(0, w, [w] { w->close(); });
  QTimer::singleShot(8000, [] { QCoreApplication::exit(2); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  // The native window is gone while the AppWindow object still lives, so its controller can still
  // be asked how the close ended.
  EXPECT_EQ(window.GetHandle(), nullptr);
  EXPECT_EQ(window.shutdownController()->state(), HostShutdownState::closeCompleted);
}

// Tests the readiness handler without an AppWindow. Messages wait in queue_ and run only inside
// call(), so everything happens on the test's thread in a fixed order.
class ReadinessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QQuickWindow>();
    engine_ = std::make_unique<QQmlEngine>();
    splash_ = new SplashOverlay(window_->contentItem(), QImage());
    handler_ = std::make_unique<WindowReadinessHandler>(messenger_.hostEnd(), engine_.get(), window_.get(), splash_);
  }
  MethodReply call(const std::string& method, EncodableValue args = {}) {
    MethodReply reply;
    channels::MethodChannel(messenger_.appEnd(), kWindowReadinessChannel)
        .invokeMethod(method, std::move(args), [&](MethodReply r) { reply = std::move(r); });
    // A task may queue another one, such as the reply, so the loop runs until nothing is left.
    // Each task is taken out before it runs, as it may change the queue.
    while (!queue_.empty()) {
      auto t = std::move(queue_.front());
      queue_.pop_front();
      t();
    }
    return reply;
  }
  static void expectError(const MethodReply& r, const char* code, const char* message) {
    ASSERT_EQ(r.kind, MethodReply::Kind::error);
    EXPECT_EQ(r.error.code, code);
    EXPECT_EQ(r.error.message, message);
    EXPECT_TRUE(r.error.details.isNull());
  }

  std::deque<channels::InProcessMessenger::Task> queue_;
  channels::InProcessMessenger messenger_{[this](channels::InProcessMessenger::Task t) { queue_.push_back(std::move(t)); }};
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQmlEngine> engine_;
  // A QPointer turns null when the overlay is deleted, which is how the tests see that the splash
  // was removed.
  QPointer<SplashOverlay> splash_;
  std::unique_ptr<WindowReadinessHandler> handler_;
};

TEST_F(ReadinessTest, ShowKeepsTheSplashAndRepairRemovesIt) {
  // Even an empty map counts as arguments; only a null value, the default of call(), is accepted.
  // The refused call must leave the window hidden.
  expectError(call("showSynchronously", EncodableMap{}), "invalid_arguments",
              "Window readiness methods take no arguments.");
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(call("showSynchronously").kind, MethodReply::Kind::success);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(splash_);
  EXPECT_EQ(call("repairRenderSurface").kind, MethodReply::Kind::success);
  EXPECT_FALSE(splash_);
  EXPECT_EQ(call("repairRenderSurface").kind, MethodReply::Kind::success) << "again, without a splash";
  EXPECT_EQ(call("hide").kind, MethodReply::Kind::notImplemented);
}

// The handler outlives the engine and the window here and must notice both losses itself. Showing
// needs no engine. Once both are gone the error names the window, so the window is checked first.
TEST_F(ReadinessTest, GoneWindowOrEngineIsReported) {
  engine_.reset();
  expectError(call("repairRenderSurface"), "window_unavailable", "The application render surface is unavailable.");
  EXPECT_EQ(call("showSynchronously").kind, MethodReply::Kind::success);
  window_.reset();
  expectError(call("showSynchronously"), "window_unavailable", "The application window is unavailable.");
  expectError(call("repairRenderSurface"), "window_unavailable", "The application window is unavailable.");
}

}  // namespace
}  // namespace yosk::host

// The environment is set before QApplication exists, so that nothing reads the user's real folders
// first. The process id keeps test processes running at the same time apart.
int main(int argc, char** argv) {
  // Keep the test away from the user's folders.
  QString root = QDir::tempPath() + "/yosk-window-test-" + QString::number(getpid());
  QDir().mkpath(root + "/run");
  // The XDG rules require a runtime folder that only its owner can access.
  QFile::setPermissions(root + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setenv("XDG_DATA_HOME", (root + "/data").toUtf8().constData(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").toUtf8().constData(), 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  QDir(root).removeRecursively();
  return rc;
}
