/*
 * Answers two method calls on its channel, checking in turn the method name, the arguments and the
 * objects it needs before it touches the window.
 */
#include "host/window_readiness_handler.h"

namespace yosk::host {

WindowReadinessHandler::WindowReadinessHandler(channels::BinaryMessenger& messenger, QQmlEngine* engine,
                                               QQuickWindow* window, SplashOverlay* splash)
    : engine_(engine), window_(window), splash_(splash), channel_(messenger, kWindowReadinessChannel) {
  // The callback holds this, so the handler must stay at one address while the channel can call
  // it.
  channel_.setMethodCallHandler(
      [this](const channels::MethodCall& call, channels::MethodResult result) { HandleMethodCall(call, std::move(result)); });
}

void WindowReadinessHandler::HandleMethodCall(const channels::MethodCall& call, channels::MethodResult result) {
  if (call.method != "showSynchronously" && call.method != "repairRenderSurface") return result.notImplemented();
  if (!call.arguments.isNull()) {
    return result.error("invalid_arguments", "Window readiness methods take no arguments.");
  }
  // The QPointer turns null when the window is deleted elsewhere, so a late call gets an error.
  if (!window_) return result.error("window_unavailable", "The application window is unavailable.");
  if (call.method == "showSynchronously") {
    window_->showNormal();
    window_->requestActivate();
    return result.success();
  }
  // Only the repair needs the engine; showing has already returned.
  if (!engine_) return result.error("window_unavailable", "The application render surface is unavailable.");
  window_->showNormal();
  window_->raise();
  window_->requestActivate();
  if (window_->contentItem()) window_->contentItem()->forceActiveFocus();
  // A repeated repair finds the pointer null and skips the delete.
  if (splash_) {
    delete splash_.data();
    splash_.clear();
  }
  window_->update();
  result.success();
}

}  // namespace yosk::host
