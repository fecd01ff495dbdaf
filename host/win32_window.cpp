/*
 * Owns one QQuickWindow and filters its events, turning a close request into messages that a
 * subclass can take over before the window is destroyed.
 */
#include "host/win32_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QQuickWindow>

// The host's images live in a static library: their registration must be pulled in.
static void initHostResources() { Q_INIT_RESOURCE(host); }

namespace yosk::host {

Win32Window::Win32Window() { initHostResources(); }

// Derived parts are already gone here, so this reaches the base OnDestroy, not an override.
Win32Window::~Win32Window() { Destroy(); }

bool Win32Window::Create(const QString& title, QPoint origin, QSize size) {
  Destroy();
  window_ = new QQuickWindow();
  window_->setTitle(title);
  window_->setIcon(QIcon(":/yosk/icon.png"));
  window_->setColor(QColor(28, 37, 54));
  window_->setGeometry(QRect(origin, size));
  window_->installEventFilter(this);
  return OnCreate();
}

void Win32Window::Destroy() {
  if (!window_) return;
  OnDestroy();
  QQuickWindow* window = window_;
  // Cleared after OnDestroy, which can still use the handle, and before hiding and deleting, so a
  // nested Destroy returns at once.
  window_ = nullptr;
  window->removeEventFilter(this);
  window->hide();
  delete window;
  if (quitOnClose_) QCoreApplication::exit(0);
}

bool Win32Window::MessageHandler(Message message) {
  if (message == Message::destroy) {
    Destroy();
    return true;
  }
  return false;
}

bool Win32Window::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Close) {
    event->ignore();
    // An override that returns true for close keeps the window; otherwise destroy follows, which
    // the base handler carries out.
    if (!MessageHandler(Message::close)) MessageHandler(Message::destroy);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace yosk::host
