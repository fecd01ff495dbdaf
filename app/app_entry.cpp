// The app library's entry point: the host program calls yosk_app_main (see
// app_entry.h) once its hidden window and engine exist. The launch mounts the
// start-up screen, has the host show the window, prepares the process-wide
// services in a fixed order and then starts the host under the start-up
// recovery, which retries for as long as the venue asks.
#include "app_entry.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <date/tz.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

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
#include "core/storage/file_work.h"
#include "core/storage/preferences_store_platform.h"
#include "core/time/app_minute_tick.h"
#include "core/time/qt_app_lifecycle.h"
#include "features/pairing/application/pending_device_revoke_retrier.h"
#include "features/shell/presentation/app_root.h"
#include "features/playback_host/application/host_first_frame_start.h"
#include "features/playback_host/application/host_shutdown_native_bridge.h"
#include "features/playback_host/data/host_installation_identity.h"
#include "features/playback_host/lifecycle/windows_host_bootstrap.h"
#include "features/playback_host/lifecycle/windows_host_launch.h"
#include "features/playback_host/lifecycle/windows_host_start.h"
#include "features/playback_host/lifecycle/windows_startup_report.h"
#include "features/playback_host/lifecycle/windows_startup_launcher.h"
#include "features/playback_host/lifecycle/windows_startup_steps.h"
#include "features/playback_host/presentation/startup/windows_startup_models.h"
#include "features/playback_host/presentation/startup/windows_startup_recovery.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/player/data/cache/content_key_vault.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/platform/media_session/qt_mpris_media_session_service.h"
#include "features/player/platform/media_session/yosk_audio_service.h"
#include "core/i18n/app_localizations.h"
#include "core/i18n/locale_preference.h"
#include "core/storage/shared_preferences.h"
#include "features/settings/application/crossfade_controller.h"
#include "features/settings/application/os_autostart_controller.h"
#include "features/settings/data/xdg_autostart_gateway.h"
#include "core/theme/qml_theme.h"
#include "core/widgets/qml_module.h"
#include "quenza/audio_source.h"
#include "quenza_mpvlink/quenza_mpvlink.h"
#include "features/catalog/presentation/catalog_qml.h"
#include "features/library/presentation/library_qml.h"
#include "features/schedule/presentation/schedule_qml.h"
#include "features/station/presentation/station_qml.h"

namespace {

namespace host = yosk::playback_host;
using yosk::async::Future;
using yosk::channels::EncodableValue;

#ifndef YOSK_SUPPORT_CONTACT
#define YOSK_SUPPORT_CONTACT "support@yosk.vn"
#endif

struct App {
  // The stores' file writes and flushes, off the loop thread; declared first
  // so that it goes last, after running every write still queued.
  std::shared_ptr<yosk::storage::SerialFileWorker> fileWorker;
  std::unique_ptr<yosk::async::QtEventLoop> loop;
  std::unique_ptr<QObject> context;  // owns the app's Qt connections
  QPointer<QQuickWindow> window;
  QQmlEngine* engine = nullptr;
  // The whole UI: a start-up screen until the host started.
  std::unique_ptr<host::WindowsStartupRoot> root;
  // The start-up steps' deadlines, for the launch and every retry.
  host::WindowsStartupSteps steps;
  host::WindowsStartupReporting reporting;
  std::unique_ptr<host::WindowsStartupRecovery> recovery;
  std::unique_ptr<host::WindowsHostLaunch> launch;
  std::unique_ptr<host::WindowsHostStart> start;
  std::shared_ptr<yosk::storage::DurableWindowsPreferencesStore> preferences;
  // The host built at start: its container holds the host-wide objects
  // (content keys, media session, track cache) for the process, and the
  // coordinator owns every player runtime.
  std::shared_ptr<yosk::di::ProviderContainer> host;
  std::shared_ptr<host::WindowsHostCoordinator> coordinator;
  std::unique_ptr<host::HostShutdownNativeBridge> shutdown;
  // The desktop's media session stays for the process, also when the host
  // could not be built.
  std::shared_ptr<yosk::player::YoskAudioHandler> audioHandler;
  // Retries the self-revocations that failed at sign-out, for the process.
  std::optional<yosk::di::ProviderSubscription> pendingRevokes;
  // The app's screens over the host container, once the host started.
  std::unique_ptr<yosk::shell::AppRoot> appRoot;
  bool appMounted = false;
};
std::unique_ptr<App> gApp;

// This computer's name, as the host shows it and the manifest keeps it.
std::string localHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "Yosk host";
  return name;
}

// Ends the process at once, without the close hand-shake ("Close the app"
// after sign in again).
[[noreturn]] void exitProcess(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

// The computer's settings: launch at login through the desktop's autostart
// folder, and the engine following the effective crossfade choice; the
// window's lifecycle as the app's.
std::vector<yosk::di::Override> hostSettingsOverrides() {
  namespace settings = yosk::settings;
  return {
      yosk::time::appLifecycleProvider.overrideWithValue(std::static_pointer_cast<yosk::time::AppLifecycle>(
          std::make_shared<yosk::time::QtAppLifecycle>(gApp ? gApp->window.data() : nullptr))),
      settings::osAutostartGatewayProvider.overrideWithValue(
          std::static_pointer_cast<settings::OsAutostartGateway>(settings::XdgAutostartGateway::forRunningProgram())),
      yosk::player::crossfadeEnabledProvider.overrideWith(
          [](yosk::di::Ref ref) { return ref.watch(settings::crossfadeEffectiveEnabledProvider); }),
  };
}

// The failure and reopen screens lie under the host's splash until the
// render surface is repaired; the venue must see them.
void replaceUi(host::WindowsStartupRootView view) {
  if (!gApp) return;
  const bool dropSplash = !std::holds_alternative<host::WindowsStartupScreen>(view);
  gApp->root->show(std::move(view));
  if (dropSplash) {
    yosk::async::detach(gApp->root->nextFrame().then(
        [] { return host::WindowsWindowReadiness().repairRenderSurface(); }));
  }
}

// App over the host container, in place of the start-up screen.
void mountApp(const host::WindowsHostApplication& application) {
  if (!gApp || !application.container) return;
  gApp->appRoot = std::make_unique<yosk::shell::AppRoot>(*application.container, *gApp->engine, *gApp->window);
  if (QQuickItem* item = gApp->appRoot->item()) gApp->root->showItem(item);
  gApp->appMounted = true;
}

// After the app's next frame and 250 ms: the render surface, then the players.
Future<void> startPlayersAfterFirstFrame() {
  return host::startPlayersAfterFirstFrame(host::HostFirstFrameStartSteps{
      .nextFrame = [] { return gApp->root->nextFrame(); },
      .repairRenderSurface = [] { return host::WindowsWindowReadiness().repairRenderSurface(); },
      .coordinator = [] { return gApp ? gApp->coordinator : nullptr; },
  });
}

// True at once when no player plays; with players playing the venue answers
// the console's exit question. Before the app is mounted nobody can be asked.
Future<bool> confirmExit() {
  if (!gApp || !gApp->appMounted || !gApp->coordinator) return Future<bool>::value(false);
  const auto& snapshot = gApp->coordinator->snapshot();
  const bool playing = std::ranges::any_of(snapshot.rows, [](const auto& row) { return row.playing; });
  if (!playing) return Future<bool>::value(true);
  if (!gApp->appRoot) return Future<bool>::value(false);
  return gApp->appRoot->model().confirmExit(snapshot);
}

// Right after the coordinator exists and before it is initialised.
void installShutdownBridge(const std::shared_ptr<host::WindowsHostCoordinator>& coordinator) {
  std::weak_ptr<host::WindowsHostCoordinator> weak = coordinator;
  auto preferences = gApp->preferences;
  gApp->shutdown = std::make_unique<host::HostShutdownNativeBridge>(host::HostShutdownNativeBridge::Operations{
      .confirmExit = confirmExit,
      .beginShutdown =
          [weak] {
            auto held = weak.lock();
            if (!held) return host::HostShutdownPlan{};
            return host::beginHostShutdown(*held);
          },
      .exitPort = std::make_shared<host::MethodChannelNativeHostExitPort>(),
      .flushPreferences =
          [preferences] {
            return preferences->flush().then([](bool written) {
              if (!written) throw yosk::StateError("The preferences were not written.");
            });
          },
  });
  gApp->shutdown->install();
}

host::WindowsHostStart::Operations hostStartOperations(
    std::filesystem::path appSupport, std::shared_ptr<yosk::storage::SecureStoragePlatform> secure,
    std::shared_ptr<host::SecureHostInstallationIdentityStore> identity, std::string computerName) {
  namespace cache = yosk::player::cache;
  namespace player = yosk::player;
  return {
      .readIdentity =
          [identity, computerName] {
            return identity->readOrCreate(computerName).then([](host::HostInstallationIdentity found) { found.wipe(); });
          },
      .openVault = [] { return cache::openContentKeyVault(); },
      // The host program owns the window; nothing to prepare here.
      .initWindowManager = [] { return Future<void>::value(); },
      .initAudioComponent = [] { yosk::quenza_mpvlink::QuenzaMpvlink::ensureInitialized(); },
      .initAudioService =
          [] {
            return player::initYoskAudioService(player::connectDesktopMediaSessionService())
                .then([](std::shared_ptr<player::YoskAudioHandler> handler) {
                  if (gApp) gApp->audioHandler = handler;
                  return handler;
                });
          },
      .configureAudioSession = [] { return player::configureAudioSession(); },
      .placeWindow =
          [] {
            if (!gApp || !gApp->window) return Future<void>::value();
            QQuickWindow* window = gApp->window;
            window->setMinimumSize(QSize(720, 560));
            window->resize(1200, 800);
            if (QScreen* screen = window->screen()) {
              const QRect area = screen->availableGeometry();
              window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
            }
            window->show();
            window->requestActivate();
            return Future<void>::value();
          },
      .bootstrapHost =
          [appSupport, secure, identity, computerName](host::WindowsHostStart::Vault vault,
                                                       host::WindowsHostStart::AudioHandler handler) {
            return host::bootstrapWindowsHost(host::WindowsHostBootstrapArguments{
                .applicationSupport = appSupport,
                .vault = vault,
                .installationIdentity = identity,
                .hostName = computerName,
                .logFileSink = yosk::logging::installedLogFileSink(),
                .audioHandler = handler,
                .secureStorage = secure,
                .hostOverrides = hostSettingsOverrides(),
                // The user already chose to exit: the host drains and closes
                // as for a confirmed close of the window, without asking again.
                .exitHost =
                    [](std::vector<std::string>) {
                      if (!gApp || !gApp->shutdown) {
                        return Future<void>::error(yosk::StateError("The host's close hand-shake is not installed."));
                      }
                      return gApp->shutdown->closeConfirmed();
                    },
                .coordinatorCreated = installShutdownBridge,
            });
          },
      .restoreAccount =
          [](const host::WindowsHostApplication& application) {
            if (gApp) {
              gApp->host = application.container;
              gApp->coordinator = application.coordinator;
              gApp->pendingRevokes.emplace(gApp->host->listen(yosk::pairing::pendingDeviceRevokeLifecycleProvider,
                                                              [](const auto&, const auto&) {}));
            }
            return application.coordinator->restoreAccount();
          },
      .mountApp = mountApp,
      .startPlayersAfterFirstFrame = [](const host::WindowsHostApplication&) {
        yosk::async::detach(startPlayersAfterFirstFrame());
      },
  };
}

// The saved language: "yosk.locale", Vietnamese when absent or unreadable.
yosk::i18n::AppLocale savedLanguage(const std::shared_ptr<yosk::storage::PreferencesStorePlatform>& store) {
  try {
    const yosk::storage::SharedPreferences preferences(store);
    const auto code = preferences.getString(yosk::i18n::LocalePreference::kKey);
    return yosk::i18n::resolveAppLocale(code ? &*code : nullptr);
  } catch (...) {
    return yosk::i18n::resolveAppLocale(static_cast<const std::string*>(nullptr));
  }
}

Future<EncodableValue> onEarlyShutdownCall(const std::string& method, const EncodableValue&);

// A failed attempt leaves no hand-shake over a host that is not there: the
// failure screen's window closes at once again.
Future<void> startAttempt() {
  auto starting = yosk::async::attempt([] { return gApp->start->call(); });
  auto started = co_await starting;
  if (started.failed() && gApp) {
    gApp->shutdown.reset();
    yosk::platform::setAppMethodHandler(host::HostShutdownNativeBridge::kChannel, onEarlyShutdownCall);
  }
  started.rethrowIfFailed();
}

// What the launch works with once its steps made it.
struct LaunchState {
  std::filesystem::path appSupport;
  std::shared_ptr<host::LocalWindowsAppDataWipe> wipe;
  std::shared_ptr<yosk::storage::BackedUpWindowsSecureStorage> secure;
  std::shared_ptr<host::SecureHostInstallationIdentityStore> identity;
  std::string computerName;
};

host::WindowsHostLaunch::Operations launchOperations(std::shared_ptr<LaunchState> s) {
  return {
      .showStartupScreen = [] { return gApp->root->nextFrame(); },
      .showWindow = [] { return host::WindowsWindowReadiness().showSynchronously(); },
      .applicationSupport =
          [s] {
            s->appSupport = yosk::platform::appSupportDirectory();
            return s->appSupport;
          },
      .runRequestedWipe =
          [s](const std::filesystem::path& appSupport) {
            s->wipe = std::make_shared<host::LocalWindowsAppDataWipe>(
                appSupport, [] { return std::optional<std::filesystem::path>(yosk::platform::xdgDataHome()); });
            return s->wipe->runIfRequested();
          },
      .prepareSecureStorage =
          [s] {
            s->secure = yosk::storage::installBackedUpSecureStorage();
            s->identity = std::make_shared<host::SecureHostInstallationIdentityStore>(s->secure);
            s->computerName = localHostName();
          },
      .readInstallationId =
          [s] {
            return s->identity->readOrCreate(s->computerName).then([](host::HostInstallationIdentity found) {
              std::string id = found.id();
              found.wipe();
              return id;
            });
          },
      .installLogging =
          [s](const std::string& hostId) {
            return yosk::logging::installAppLogging(yosk::logging::LogProvenance::host(hostId), s->appSupport)
                .then([](const std::shared_ptr<yosk::logging::LogFileSink>&) {});
          },
      .logWipeOutcome = host::logAppDataWipeOutcome,
      .discardWipedCopies = [s] { yosk::async::detach(s->wipe->discardWipedCopies().whenComplete([wipe = s->wipe] {})); },
      .routeSecureStorageRestores = [s] { s->secure->reportRestoresTo(yosk::storage::logSecureStorageRestore); },
      .openPreferences =
          [s] {
            return yosk::storage::DurableWindowsPreferencesStore::open(s->appSupport)
                .then([](std::shared_ptr<yosk::storage::DurableWindowsPreferencesStore> store) {
                  if (!gApp) return;
                  gApp->preferences = store;
                  yosk::storage::PreferencesStorePlatform::setInstance(store);
                });
          },
      .initTimeZones = [] { (void)date::get_tzdb(); },
      .buildStartupReporting =
          [s](const std::optional<std::string>& hostId) {
            gApp->reporting = host::buildWindowsStartupReporting(s->appSupport, s->secure, hostId, s->computerName,
                                                                 yosk::logging::installedLogFileSink());
          },
      .runStartupRecovery =
          [s](std::exception_ptr identityFailure) {
            gApp->recovery = std::make_unique<host::WindowsStartupRecovery>(host::WindowsStartupRecovery::Collaborators{
                .wipe = s->wipe,
                .exporter = gApp->reporting.exporter,
                .upload = gApp->reporting.upload,
                .savedLanguage = savedLanguage(gApp->preferences),
                .supportAddress = YOSK_SUPPORT_CONTACT,
                .replaceUi = replaceUi,
                .exitProcess = exitProcess,
            });
            gApp->start = std::make_unique<host::WindowsHostStart>(
                gApp->steps, hostStartOperations(s->appSupport, s->secure, s->identity, s->computerName));
            return gApp->recovery->run(startAttempt, identityFailure);
          },
  };
}

void launch() {
  // A failure before the recovery runs leaves the start-up screen in place;
  // the error reaches the uncaught-error log.
  gApp->launch = std::make_unique<host::WindowsHostLaunch>(gApp->steps, launchOperations(std::make_shared<LaunchState>()));
  yosk::async::detach(gApp->launch->run());
}

// Before the host is built, nothing can drain: a close goes ahead at once.
Future<EncodableValue> onEarlyShutdownCall(const std::string& method, const EncodableValue&) {
  using yosk::platform::invokeMethod;
  constexpr const char* kChannel = host::HostShutdownNativeBridge::kChannel;
  if (method == "requestClose") {
    yosk::async::detach(invokeMethod(kChannel, "beginClose").then([kChannel](const EncodableValue&) {
      return invokeMethod(kChannel, "completeClose");
    }));
  } else if (method == "beginClose") {
    yosk::async::detach(invokeMethod(kChannel, "completeClose"));
  }
  return Future<EncodableValue>::value(EncodableValue());
}

void shutdownApp() {
  if (!gApp) return;
  yosk::platform::setAppMethodHandler(host::HostShutdownNativeBridge::kChannel, nullptr);
  gApp->context.reset();
  // Awaited replies are dropped while the loop still runs their continuations;
  // records still held for the log file's next batch are written now.
  gApp->loop->runEntry([] {
    gApp->shutdown.reset();
    yosk::platform::setPlatformMessenger(nullptr, {});
    if (auto sink = yosk::logging::installedLogFileSink()) yosk::async::detach(sink->flush());
  });
  gApp->root.reset();
  gApp->loop->runEntry([] {
    gApp->appRoot.reset();
    gApp->pendingRevokes.reset();
    gApp->recovery.reset();
    gApp->start.reset();
    gApp->launch.reset();
    gApp->coordinator.reset();
    gApp->host.reset();
    gApp->audioHandler.reset();
  });
  yosk::storage::FileWork::installProcessDefault(nullptr);
  gApp.reset();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int yosk_app_main(YoskAppHost* host) {
  if (!host || host->abiVersion != kYoskAppAbiVersion || !host->messenger || !host->engine || !host->window) return 1;
  if (gApp) return 1;
  gApp = std::make_unique<App>();
  gApp->fileWorker = std::make_shared<yosk::storage::SerialFileWorker>();
  yosk::storage::FileWork::installProcessDefault(gApp->fileWorker);
  gApp->loop = std::make_unique<yosk::async::QtEventLoop>();
  gApp->context = std::make_unique<QObject>();
  gApp->window = host->window;
  gApp->engine = host->engine;
  if (host->assetsPath && *host->assetsPath) {
    // Asset paths start with "assets/": they are relative to the data folder.
    yosk::quenza::setAssetRoot(std::filesystem::path(host->assetsPath).parent_path().string());
  }
  yosk::platform::setPlatformMessenger(host->messenger, [](const std::function<void()>& fn) {
    if (gApp) yosk::async::QtEventLoop::dispatch(fn);
  });
  // Until the composition root installs the close hand-shake.
  yosk::platform::setAppMethodHandler(yosk::playback_host::HostShutdownNativeBridge::kChannel, onEarlyShutdownCall);
  yosk::theme::installAppTheme();
  yosk::widgets::installYoskQml(*host->engine);
  // The player pages' modules, for the shell's routes.
  yosk::catalog::installCatalogQml(*host->engine);
  yosk::library::installLibraryQml(*host->engine);
  yosk::schedule::installScheduleQml(*host->engine);
  yosk::station::installStationQml(*host->engine);
  gApp->root = std::make_unique<yosk::playback_host::WindowsStartupRoot>(*host->engine, *host->window);
  if (!gApp->root->show(yosk::playback_host::WindowsStartupScreen{})) {
    shutdownApp();
    return 1;
  }
  host->shutdown = &shutdownApp;
  yosk::async::QtEventLoop::dispatch(launch);
  return 0;
}
