#pragma once
// Stands in for showing the Windows window and repairing its render surface: here show; drop the splash, raise.
// "co.yosk.music/window_readiness": the app shows the hidden window
// (showSynchronously, the splash stays) and later removes the splash and
// brings the view to the front (repairRenderSurface).
// Thread: the UI thread.
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include "core/platform/channels/method_channel.h"
#include "host/splash_overlay.h"

namespace yosk::host {

inline constexpr const char* kWindowReadinessChannel = "co.yosk.music/window_readiness";

class WindowReadinessHandler {
 public:
  WindowReadinessHandler(channels::BinaryMessenger& messenger, QQmlEngine* engine, QQuickWindow* window,
                         SplashOverlay* splash);

  void HandleMethodCall(const channels::MethodCall& call, channels::MethodResult result);

 private:
  QPointer<QQmlEngine> engine_;
  QPointer<QQuickWindow> window_;
  QPointer<SplashOverlay> splash_;
  channels::MethodChannel channel_;
};

}  // namespace yosk::host
