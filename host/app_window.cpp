/*
 * Builds the host side around the main window, then loads the app library and starts it there.
 * OnCreate() sets up the messenger first, then the channels and the shutdown controller, then the
 * signal handling, and calls startApp() last so that the app finds its channels ready. Closing the
 * window and end-of-session signals both go to the shutdown controller, which has the window
 * destroyed through a callback. OnDestroy() releases what depends on the window and the engine;
 * the destructor releases the rest.
 */
#include "host/app_window.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>

#include "host/activation_server.h"
#include "host/audio_endpoint_channel.h"
#include "host/audio_output_channel.h"
#include "host/host_shutdown_controller.h"
#include "host/keepalive_channel.h"
#include "host/pulse_endpoint_inventory.h"
#include "host/recovery_key_channel.h"
#include "host/splash_overlay.h"
#include "host/watchdog_timers.h"
#include "host/window_readiness_handler.h"

namespace yosk::host {
namespace {

// The end of the session arrives as a signal; a pipe carries it to the UI thread.
int gSessionEndPipe[2] = {-1, -1};

// Runs in signal context, so it does no more than write(), which is allowed there. errno is
// restored because the signal may have interrupted code about to read it. The pipe does not block:
// when it is full the byte is dropped, which is harmless, as the reader needs only one.
void onSessionEndSignal(int) {
  int saved = errno;
  char b = 1;
  if (gSessionEndPipe[1] >= 0) (void)!::write(gSessionEndPipe[1], &b, 1);
  errno = saved;
}

// Queued even when called on the UI thread: the task runs on a later turn of the event loop, never
// inside the caller.
void postToUi(std::function<void()> task) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

}  // namespace

AppWindow::AppWindow(EngineProject project) : project_(std::move(project)) {}

AppWindow::~AppWindow() {
  Destroy();
  // The channels that outlive the window's destruction go last.
  shutdownChannel_.reset();
  // The channel's handler calls the controller without a null check, so the channel has to be gone
  // before it.
  shutdownController_.reset();
  audioOutputChannel_.reset();
  keepaliveChannel_.reset();
  // Built on a reference to *inhibitor_, so it must go first.
  keepAwake_.reset();
  inhibitor_.reset();
  releaseRecoveryKeyChannel();
  // The channels were built on this messenger, so it outlasts them.
  messenger_.reset();
}

// Records the error and returns false, so a failing step can end with a single return.
bool AppWindow::fail(int error) {
  lastError_ = error;
  return false;
}

bool AppWindow::hasSplash() const { return !splash_.isNull(); }

// A step that fails returns at once and leaves the members made so far in place; teardown
// therefore has to cope with ones that are still null.
bool AppWindow::OnCreate() {
  if (!Win32Window::OnCreate()) return fail(EINVAL);
  QQuickWindow* window = GetHandle();

  // With an empty name no hand-off socket is opened. Otherwise the name is used as the socket's
  // path.
  if (!instancePropertyName_.empty()) {
    activationServer_ = std::make_unique<ActivationServer>([this] { return activateFromHandOff(); });
    if (int e = activationServer_->listen(instancePropertyName_)) return fail(e);
  }

  messenger_ = std::make_unique<channels::InProcessMessenger>(&postToUi);
  channels::BinaryMessenger& messenger = messenger_->hostEnd();
  engine_ = std::make_unique<QQmlEngine>();
  engine_->addImportPath(QString::fromStdString(project_.assetsPath.string()));
  if (!window->contentItem()) return fail(EINVAL);

  endpointChannel_ =
      std::make_unique<AudioEndpointChannel>(messenger, std::make_unique<PulseEndpointInventory>(), &postToUi);

  // The overlay alone holds the decoded image (5 MB), so it goes with the splash.
  splash_ = new SplashOverlay(window->contentItem(), QImage(":/yosk/splash.png"));

  readiness_ = std::make_unique<WindowReadinessHandler>(messenger, engine_.get(), window, splash_.data());

  inhibitor_ = makeLogindSleepInhibitor();
  keepAwake_ = std::make_unique<KeepAwakeRequests>(*inhibitor_);
  keepaliveChannel_ = std::make_unique<channels::MethodChannel>(messenger, kKeepaliveChannel);
  keepaliveChannel_->setMethodCallHandler([this](const channels::MethodCall& call, channels::MethodResult result) {
    handleKeepaliveCall(call, std::move(result), *keepAwake_);
  });
  audioOutputOps_ = std::make_unique<AudioOutputOps>(
      AudioOutputOps{[] { return PulseEndpointInventory().countOutputs(); }, &launchSoundSettings});
  audioOutputChannel_ = std::make_unique<channels::MethodChannel>(messenger, kAudioOutputChannel);
  audioOutputChannel_->setMethodCallHandler([this](const channels::MethodCall& call, channels::MethodResult result) {
    handleAudioOutputCall(call, std::move(result), *audioOutputOps_);
  });

  watchdogTimers_ = std::make_unique<ThreadWatchdogTimers>();
  HostShutdownController::Platform platform;
  platform.terminate = [](int code) { ::_exit(code); };
  // A raw pointer: the timers stay owned by this window and must outlive the controller's use of
  // them.
  platform.timers = watchdogTimers_.get();
  platform.postCloseCompleted = [this] {
    postToUi([this] {
      // The task runs later from the event loop, when the controller may already have been
      // released.
      if (shutdownController_) shutdownController_->DestroyIfCompleted();
    });
    return true;
  };
  platform.destroyWindow = [this] {
    // Sends destroy, not close: a close would be turned by MessageHandler() into another request
    // to the controller, and the window would stay.
    if (GetHandle()) MessageHandler(Message::destroy);
  };
  shutdownController_ = std::make_unique<HostShutdownController>(std::move(platform));
  shutdownChannel_ = std::make_unique<channels::MethodChannel>(messenger, kHostShutdownChannel);
  shutdownController_->SetChannel(shutdownChannel_.get());
  shutdownChannel_->setMethodCallHandler([this](const channels::MethodCall& call, channels::MethodResult result) {
    shutdownController_->HandleMethodCall(call, std::move(result));
  });

  // The pipe belongs to the process, not to the window, so one that is already open is used again.
  if (gSessionEndPipe[0] < 0 && ::pipe2(gSessionEndPipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail(errno);
  sessionEndNotifier_ = std::make_unique<QSocketNotifier>(gSessionEndPipe[0], QSocketNotifier::Read);
  QObject::connect(sessionEndNotifier_.get(), &QSocketNotifier::activated, this, [this] {
    char buf[16];
    // Empties the pipe before acting, so signals that pile up lead to one call: SIGTERM and SIGHUP
    // in quick succession leave two bytes, both read here.
    while (::read(gSessionEndPipe[0], buf, sizeof buf) > 0) {
    }
    if (shutdownController_) shutdownController_->OnEndSession();
  });
  struct sigaction sa{};
  sa.sa_handler = onSessionEndSignal;
  sigemptyset(&sa.sa_mask);
  // Lets system calls that can be restarted carry on after the signal instead of failing with
  // EINTR in unrelated code.
  sa.sa_flags = SA_RESTART;
  // Ctrl-C in the terminal that started the program closes it the same way.
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &sa, nullptr);

  registerRecoveryKeyChannel(messenger, RecoveryKeyChannel::defaultKeyFolder());
  return startApp();
}

bool AppWindow::startApp() {
  // RTLD_NOW makes an unresolved function fail here, with a message, rather than at its first
  // call. RTLD_LOCAL keeps the library's symbols from being used to resolve libraries loaded
  // later.
  appLibrary_ = ::dlopen(project_.aotLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!appLibrary_) {
    std::fprintf(stderr, "yosk_music: %s\n", ::dlerror());
    return fail(ENOENT);
  }
  auto entry = reinterpret_cast<YoskAppMain>(::dlsym(appLibrary_, kYoskAppEntrySymbol));
  if (!entry) return fail(ENOEXEC);
  argv_.clear();
  // Only pointers are stored, so the strings in project_ must stay unchanged for as long as the
  // app may read them.
  for (const auto& a : project_.entrypointArguments) argv_.push_back(a.c_str());
  appHost_ = YoskAppHost{kYoskAppAbiVersion,
                         &messenger_->appEnd(),
                         engine_.get(),
                         GetHandle(),
                         project_.assetsPath.c_str(),
                         static_cast<int>(argv_.size()),
                         argv_.data(),
                         nullptr};
  // Any non-zero result counts as a refusal to start and is reported as ECANCELED; the app's own
  // number is not kept.
  if (entry(&appHost_) != 0) return fail(ECANCELED);
  return true;
}

// Called by the activation server once a message has passed; returning false makes it answer 0.
bool AppWindow::activateFromHandOff() {
  QQuickWindow* window = GetHandle();
  if (!window) return false;
  if (window->windowState() & Qt::WindowMinimized) window->setWindowState(Qt::WindowNoState);
  window->showNormal();
  window->raise();
  window->requestActivate();
  return true;
}

bool AppWindow::MessageHandler(Message message) {
  // Once the controller exists, close is only a request and is reported as handled, so the window
  // stays until the controller has it destroyed. Before that, close takes the base class's path.
  if (message == Message::close && shutdownController_) {
    shutdownController_->RequestClose();
    return true;
  }
  return Win32Window::MessageHandler(message);
}

void AppWindow::OnDestroy() {
  // Goes first because it was given raw pointers to the engine, the window and the splash, all of
  // which are still alive here.
  readiness_.reset();
  if (endpointChannel_) endpointChannel_->Dispose();
  endpointChannel_.reset();
  // From here on no hand-off can try to raise a window that is being taken down.
  activationServer_.reset();
  sessionEndNotifier_.reset();
  // The app lets go of its UI and its loop before the engine goes.
  if (appHost_.shutdown) appHost_.shutdown();
  // Cleared so that a second pass through here does not shut the app down twice.
  appHost_.shutdown = nullptr;
  if (splash_) delete splash_.data();
  if (QQuickWindow* window = GetHandle()) {
    // childItems() returns a list of its own, so deleting the items does not upset the loop. They
    // go before the engine, which QML items still rely on while being destroyed.
    for (QQuickItem* child : window->contentItem()->childItems()) delete child;
  }
  engine_.reset();
}

}  // namespace yosk::host
