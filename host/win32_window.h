#pragma once
// Stands in for the Win32 window and its message procedure: here a QQuickWindow and MessageHandler.
// The top-level window base: creates the window hidden at its logical origin
// and size (Qt scales logical pixels for the screen), paints the brand
// background, and routes window events to MessageHandler. A close request is
// handed to MessageHandler and never closes the window by itself.
// Thread: the UI thread.
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <memory>

class QQuickWindow;

namespace yosk::host {

class Win32Window : public QObject {
 public:
  enum class Message { close, destroy };

  Win32Window();
  ~Win32Window() override;

  // A second Create replaces the first window. False when OnCreate fails.
  bool Create(const QString& title, QPoint origin, QSize size);
  void Destroy();
  QQuickWindow* GetHandle() const { return window_; }
  void SetQuitOnClose(bool quitOnClose) { quitOnClose_ = quitOnClose; }

 protected:
  virtual bool OnCreate() { return true; }
  virtual void OnDestroy() {}
  // True when the message was handled.
  virtual bool MessageHandler(Message message);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QQuickWindow* window_ = nullptr;
  bool quitOnClose_ = false;
};

}  // namespace yosk::host
