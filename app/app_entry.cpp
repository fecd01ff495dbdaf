// The app library's entry point: the host program calls yosk_app_main (see
// app_entry.h) once its hidden window and engine exist. Until the app root
// takes over, the app mounts the start-up screen, asks the host to show the
// window, removes the splash once the screen has been drawn, and starts
// logging in the application-support folder.
#include "app_entry.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <optional>

#include "core/async/attempt.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/qt_event_loop.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "core/logging/install_app_logging.h"
#include "core/platform/paths/app_folders.h"
#include "core/platform/platform_channels.h"
#include "core/storage/backed_up_windows_secure_storage.h"
#include "core/storage/durable_windows_preferences_store.h"
#include "core/storage/preferences_store_platform.h"
#include "features/pairing/application/pending_device_revoke_retrier.h"
#include "features/playback_host/application/host_first_frame_start.h"
#include "features/playback_host/data/host_installation_identity.h"
#include "features/playback_host/lifecycle/windows_host_bootstrap.h"
#include "features/playback_host/lifecycle/windows_startup_launcher.h"
#include "features/playback_host/lifecycle/windows_startup_steps.h"
#include "features/player/data/cache/content_key_vault.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/platform/media_session/qt_mpris_media_session_service.h"
#include "features/player/platform/media_session/yosk_audio_service.h"
#include "core/theme/qml_theme.h"
#include "quenza/audio_source.h"
#include "core/widgets/qml_module.h"
#include "features/catalog/presentation/catalog_qml.h"
#include "features/library/presentation/library_qml.h"
#include "features/schedule/presentation/schedule_qml.h"
#include "features/station/presentation/station_qml.h"

namespace {

using yosk::async::Future;
using yosk::channels::EncodableValue;

constexpr const char* kHostShutdownChannel = "co.yosk.music/host_shutdown";

struct App {
  std::unique_ptr<yosk::async::QtEventLoop> loop;
  std::unique_ptr<QObject> context;  // owns the app's Qt connections
  QPointer<QQuickWindow> window;
  QPointer<QQuickItem> root;
  bool framed = false;
  yosk::async::Timer frameTimeout;
  // 250 ms after the first frame: the render surface is repaired, and the
  // players start once the host is built.
  std::unique_ptr<yosk::playback_host::HostFirstFrameStart> playersStart;
  // The host built at start: its container holds the host-wide objects
  // (content keys, media session, track cache) for the process, and the
  // coordinator owns every player runtime.
  std::shared_ptr<yosk::di::ProviderContainer> host;
  std::shared_ptr<yosk::playback_host::WindowsHostCoordinator> coordinator;
  // The desktop's media session stays for the process, also when the host
  // could not be built.
  std::shared_ptr<yosk::player::YoskAudioHandler> audioHandler;
  // Retries the self-revocations that failed at sign-out, for the process.
  std::optional<yosk::di::ProviderSubscription> pendingRevokes;
  // The start-up steps' deadlines, for the launch and every retry; the
  // report of a failed start, built before the host starts.
  yosk::playback_host::WindowsStartupSteps steps;
  yosk::playback_host::WindowsStartupReporting reporting;
  std::exception_ptr startupFailure;
};
std::unique_ptr<App> gApp;

// After the first frame of the shown window (or a second without one), wait
// 250 ms and let the host remove the splash.
void afterFirstFrame() {
  if (!gApp || gApp->framed) return;
  gApp->framed = true;
  gApp->frameTimeout = {};
  gApp->playersStart->firstFrame();
}

void watchFirstFrame() {
  QObject::connect(
      gApp->window, &QQuickWindow::frameSwapped, gApp->context.get(),
      [] { yosk::async::QtEventLoop::dispatch(afterFirstFrame); },
      static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
  gApp->frameTimeout = yosk::async::Timer::oneShot(std::chrono::seconds(1), afterFirstFrame);
}

// This computer's name, as the host shows it and the manifest keeps it.
std::string localHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "Yosk host";
  return name;
}

// A start-up step under its deadline (a second attempt waits for one that overran).
template <class T>
Future<T> step(const std::string& name, std::function<Future<T>()> action,
               yosk::playback_host::WindowsStartupStep kind = yosk::playback_host::WindowsStartupStep::hostLaunch) {
  return gApp->steps.run<T>(kind, name, std::move(action));
}

// The host's own steps: the host-wide content keys, the audio service (the
// desktop's media session) and the shared audio session; then the host (its
// container, the shared objects, the roster and the coordinator), and the
// retries of self-revocations left pending at a sign-out.
Future<void> launchHost(std::filesystem::path appSupport, std::shared_ptr<yosk::storage::SecureStoragePlatform> secure,
                        std::shared_ptr<yosk::playback_host::SecureHostInstallationIdentityStore> identity) {
  namespace cache = yosk::player::cache;
  auto opening = step<std::shared_ptr<cache::ContentKeyVault>>("content key vault", [] { return cache::openContentKeyVault(); });
  auto vault = co_await opening;
  if (!gApp) co_return;
  {
    // In a block of its own: once the container holds the handler, this
    // frame keeps nothing of the media session past the container's end.
    namespace player = yosk::player;
    const auto mediaSession = player::connectDesktopMediaSessionService();
    auto initialising = step<std::shared_ptr<player::YoskAudioHandler>>(
        "audio service", [mediaSession] { return player::initYoskAudioService(mediaSession); });
    auto audioHandler = co_await initialising;
    auto configuring = step<void>("audio session", [] { return player::configureAudioSession(); });
    co_await configuring;
    if (!gApp) co_return;
    gApp->audioHandler = audioHandler;
    namespace host = yosk::playback_host;
    host::WindowsHostBootstrapArguments arguments{
        .applicationSupport = appSupport,
        .vault = vault,
        .installationIdentity = identity,
        .hostName = localHostName(),
        .logFileSink = yosk::logging::installedLogFileSink(),
        .audioHandler = audioHandler,
        .secureStorage = secure,
    };
    auto bootstrapping = step<host::WindowsHostApplication>(
        "host state", [arguments = std::move(arguments)]() mutable { return host::bootstrapWindowsHost(arguments); });
    auto application = co_await bootstrapping;
    if (!gApp) co_return;
    gApp->host = application.container;
    gApp->coordinator = application.coordinator;
  }
  // The setup account signed in before stays signed in. Not awaited: a slow
  // service (up to its 30 seconds) must not hold the players back; it never fails.
  yosk::async::detach(gApp->coordinator->restoreAccount());
  gApp->pendingRevokes.emplace(
      gApp->host->listen(yosk::pairing::pendingDeviceRevokeLifecycleProvider, [](const auto&, const auto&) {}));
  gApp->playersStart->hostBuilt([] { return gApp->coordinator->startInitiallyPresentRuntimes(); });
}

// The start-up sequence after the start-up screen is mounted: the window, a
// wipe of the app data that "sign in again" asked for, the secure storage,
// logging (which then hears of a restored secure storage), the preferences
// store, the start-up report's objects; then the host.
Future<void> startUp() {
  namespace host = yosk::playback_host;
  auto shown = step<void>("window", [] { return host::WindowsWindowReadiness().showSynchronously(); });
  co_await shown;
  if (!gApp) co_return;
  watchFirstFrame();
  const std::filesystem::path appSupport = yosk::platform::appSupportDirectory();
  // Before anything opens the folder.
  auto wipe = std::make_shared<host::LocalWindowsAppDataWipe>(
      appSupport, [] { return std::optional<std::filesystem::path>(yosk::platform::xdgDataHome()); });
  auto wiping = wipe->runIfRequested();
  const auto wiped = co_await wiping;
  auto secure = yosk::storage::installBackedUpSecureStorage();
  auto logging = yosk::logging::installAppLogging(yosk::logging::singleDeviceProcessProvenance(), appSupport);
  co_await logging;
  secure->reportRestoresTo(yosk::storage::logSecureStorageRestore);
  host::logAppDataWipeOutcome(wiped);
  yosk::async::detach(wipe->discardWipedCopies().whenComplete([wipe] {}));
  auto preferences = yosk::storage::DurableWindowsPreferencesStore::open(appSupport);
  auto store = co_await preferences;
  yosk::storage::PreferencesStorePlatform::setInstance(store);
  if (!gApp) co_return;

  auto identity = std::make_shared<host::SecureHostInstallationIdentityStore>(secure);
  auto identifying = yosk::async::attempt([&] {
    return step<std::optional<std::string>>(
        "host identity",
        [identity] {
          return identity->read().then([](const std::optional<host::HostInstallationIdentity>& found) {
            return found ? std::optional<std::string>(found->id()) : std::nullopt;
          });
        },
        host::WindowsStartupStep::hostIdentity);
  });
  auto identified = co_await identifying;
  if (!gApp) co_return;
  gApp->reporting = host::buildWindowsStartupReporting(
      appSupport, secure, identified.failed() ? std::nullopt : identified.value(), localHostName(),
      yosk::logging::installedLogFileSink());

  auto launching = yosk::async::attempt([&] { return launchHost(appSupport, secure, identity); });
  auto launched = co_await launching;
  if (!gApp || !launched.failed()) co_return;
  // The host stays on its start-up screen; nothing of the failed build is left running.
  gApp->startupFailure = host::asStartupFailure(launched.error(), host::WindowsStartupStep::hostLaunch);
  yosk::logging::Log::error("app.startup", "The host could not be started", gApp->startupFailure);
}

void launch() { yosk::async::detach(startUp()); }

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
  yosk::theme::installAppTheme();
  yosk::widgets::installYoskQml(*host->engine);
  // The player pages' modules, for the shell's routes.
  yosk::catalog::installCatalogQml(*host->engine);
  yosk::library::installLibraryQml(*host->engine);
  yosk::schedule::installScheduleQml(*host->engine);
  yosk::station::installStationQml(*host->engine);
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
  gApp->context.reset();
  gApp->frameTimeout = {};
  gApp->playersStart.reset();
  // Awaited replies are dropped while the loop still runs their continuations;
  // records still held for the log file's next batch are written now.
  gApp->loop->runEntry([] {
    yosk::platform::setPlatformMessenger(nullptr, {});
    if (auto sink = yosk::logging::installedLogFileSink()) yosk::async::detach(sink->flush());
  });
  delete gApp->root.data();
  gApp->loop->runEntry([] {
    gApp->pendingRevokes.reset();
    gApp->coordinator.reset();
    gApp->host.reset();
    gApp->audioHandler.reset();
  });
  gApp.reset();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int yosk_app_main(YoskAppHost* host) {
  if (!host || host->abiVersion != kYoskAppAbiVersion || !host->messenger || !host->engine || !host->window) return 1;
  if (gApp) return 1;
  gApp = std::make_unique<App>();
  gApp->loop = std::make_unique<yosk::async::QtEventLoop>();
  gApp->context = std::make_unique<QObject>();
  gApp->playersStart = std::make_unique<yosk::playback_host::HostFirstFrameStart>(
      [] { yosk::async::detach(yosk::playback_host::WindowsWindowReadiness().repairRenderSurface()); });
  gApp->window = host->window;
  if (host->assetsPath && *host->assetsPath) {
    // Asset paths start with "assets/": they are relative to the data folder.
    yosk::quenza::setAssetRoot(std::filesystem::path(host->assetsPath).parent_path().string());
  }
  yosk::platform::setPlatformMessenger(host->messenger, [](const std::function<void()>& fn) {
    if (gApp) yosk::async::QtEventLoop::dispatch(fn);
  });
  yosk::platform::setAppMethodHandler(kHostShutdownChannel, onHostShutdownCall);
  if (!mountStartupScreen(host)) {
    shutdownApp();
    return 1;
  }
  host->shutdown = &shutdownApp;
  yosk::async::QtEventLoop::dispatch(launch);
  return 0;
}
