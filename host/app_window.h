#pragma once
// The main window: on creation it starts the view's engine, every native
// channel and the splash overlay, then loads libapp.so from the data folder
// and calls its entry point with the messenger and the arguments. It routes
// the activation hand-off, the close request and the end of the session
// (SIGTERM, SIGHUP, and SIGINT for Ctrl-C) to their owners.
// Thread: the UI thread.
#include <QPointer>
#include <QString>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app_entry.h"
#include "core/platform/channels/in_process_messenger.h"
#include "core/platform/channels/method_channel.h"
#include "host/win32_window.h"

class QQmlEngine;
class QSocketNotifier;

namespace yosk::host {

class ActivationServer;
class AudioEndpointChannel;
class HostShutdownController;
class KeepAwakeRequests;
class SleepInhibitor;
class SplashOverlay;
class ThreadWatchdogTimers;
class WindowReadinessHandler;
struct AudioOutputOps;

// What the engine is started with.
struct EngineProject {
  std::filesystem::path assetsPath;
  std::filesystem::path aotLibraryPath;
  std::vector<std::string> entrypointArguments;
};

class AppWindow : public Win32Window {
 public:
  explicit AppWindow(EngineProject project);
  ~AppWindow() override;

  void SetInstancePropertyName(std::filesystem::path name) { instancePropertyName_ = std::move(name); }
  // The error of the last failed creation step (an errno value).
  int lastError() const { return lastError_; }
  HostShutdownController* shutdownController() const { return shutdownController_.get(); }
  bool hasSplash() const;

 protected:
  bool OnCreate() override;
  void OnDestroy() override;
  bool MessageHandler(Message message) override;

 private:
  bool fail(int error);
  bool activateFromHandOff();
  bool startApp();

  EngineProject project_;
  std::filesystem::path instancePropertyName_;
  int lastError_ = 0;

  std::unique_ptr<channels::InProcessMessenger> messenger_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<ActivationServer> activationServer_;
  std::unique_ptr<AudioEndpointChannel> endpointChannel_;
  QPointer<SplashOverlay> splash_;
  std::unique_ptr<WindowReadinessHandler> readiness_;
  std::unique_ptr<SleepInhibitor> inhibitor_;
  std::unique_ptr<KeepAwakeRequests> keepAwake_;
  std::unique_ptr<channels::MethodChannel> keepaliveChannel_;
  std::unique_ptr<AudioOutputOps> audioOutputOps_;
  std::unique_ptr<channels::MethodChannel> audioOutputChannel_;
  std::unique_ptr<ThreadWatchdogTimers> watchdogTimers_;
  std::unique_ptr<HostShutdownController> shutdownController_;
  std::unique_ptr<channels::MethodChannel> shutdownChannel_;
  std::unique_ptr<QSocketNotifier> sessionEndNotifier_;
  void* appLibrary_ = nullptr;
  YoskAppHost appHost_{};
  std::vector<const char*> argv_;
};

}  // namespace yosk::host
