// The app library's entry point: the host program calls yosk_app_main (see
// app_entry.h) once its hidden window and engine exist. Until the app root
// takes over, the app mounts the start-up screen, asks the host to show the
// window, and removes the splash once the screen has been drawn.
#include "app_entry.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <chrono>
#include <cstdio>
#include <memory>

#include "core/async/future.h"
#include "core/async/qt_event_loop.h"
#include "core/platform/platform_channels.h"

namespace {

using yosk::async::Future;
using yosk::channels::EncodableValue;

constexpr const char* kWindowReadinessChannel = "co.yosk.music/window_readiness";
constexpr const char* kHostShutdownChannel = "co.yosk.music/host_shutdown";

struct App {
  std::unique_ptr<yosk::async::QtEventLoop> loop;
  std::unique_ptr<QObject> context;  // owns the app's Qt connections
  QPointer<QQuickWindow> window;
  QPointer<QQuickItem> root;
};
std::unique_ptr<App> gApp;

// Completes after the window's next frame, or after a second without one.
Future<void> nextFrame() {
  auto promise = std::make_shared<yosk::async::Promise<void>>();
  auto future = promise->future();
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(
      gApp->window, &QQuickWindow::frameSwapped, gApp->context.get(),
      [promise, connection] {
        QObject::disconnect(*connection);
        yosk::async::QtEventLoop::dispatch([promise] { promise->complete(); });
      },
      Qt::QueuedConnection);
  return future.timeout(std::chrono::seconds(1)).catchError([](std::exception_ptr) {});
}

Future<void> launch() {
  co_await yosk::platform::invokeMethod(kWindowReadinessChannel, "showSynchronously");
  co_await nextFrame();
  co_await yosk::async::delay(std::chrono::milliseconds(250));
  co_await yosk::platform::invokeMethod(kWindowReadinessChannel, "repairRenderSurface");
}

// Until the playback host coordinates the shutdown, every close goes ahead at once.
Future<EncodableValue> onHostShutdownCall(const std::string& method, const EncodableValue&) {
  using yosk::platform::invokeMethod;
  if (method == "requestClose") {
    yosk::async::detach(invokeMethod(kHostShutdownChannel, "beginClose").then([](const EncodableValue&) {
      return invokeMethod(kHostShutdownChannel, "completeClose");
    }));
  } else if (method == "beginClose") {
    yosk::async::detach(invokeMethod(kHostShutdownChannel, "completeClose"));
  }
  return Future<EncodableValue>::value(EncodableValue());
}

bool mountStartupScreen(YoskAppHost* host) {
  QQmlComponent component(host->engine, QUrl("qrc:/yosk/startup/WindowsStartupScreen.qml"));
  QObject* object = component.create();
  auto* item = qobject_cast<QQuickItem*>(object);
  if (!item) {
    std::fprintf(stderr, "yosk app: %s\n", component.errorString().toUtf8().constData());
    delete object;
    return false;
  }
  QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
  QQuickItem* content = host->window->contentItem();
  item->setParentItem(content);
  auto follow = [item, content] { item->setSize(content->size()); };
  QObject::connect(content, &QQuickItem::widthChanged, item, follow);
  QObject::connect(content, &QQuickItem::heightChanged, item, follow);
  follow();
  gApp->root = item;
  return true;
}

void shutdownApp() {
  if (!gApp) return;
  yosk::platform::setAppMethodHandler(kHostShutdownChannel, nullptr);
  yosk::platform::setPlatformMessenger(nullptr, {});
  delete gApp->root.data();
  gApp->context.reset();
  gApp.reset();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int yosk_app_main(YoskAppHost* host) {
  if (!host || host->abiVersion != kYoskAppAbiVersion || !host->messenger || !host->engine || !host->window) return 1;
  if (gApp) return 1;
  gApp = std::make_unique<App>();
  gApp->loop = std::make_unique<yosk::async::QtEventLoop>();
  gApp->context = std::make_unique<QObject>();
  gApp->window = host->window;
  yosk::platform::setPlatformMessenger(host->messenger,
                                       [](const std::function<void()>& fn) { yosk::async::QtEventLoop::dispatch(fn); });
  yosk::platform::setAppMethodHandler(kHostShutdownChannel, onHostShutdownCall);
  if (!mountStartupScreen(host)) {
    shutdownApp();
    return 1;
  }
  host->shutdown = &shutdownApp;
  yosk::async::QtEventLoop::dispatch([] { yosk::async::detach(launch()); });
  return 0;
}
