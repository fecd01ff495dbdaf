#pragma once
// The view models of the stand-alone start-up screens and the root that
// puts one of them in place of the whole UI. The failure model carries the
// failure view's behaviour (windows_startup_failure_view.h) and its three
// dialogs: QML opens the dialog the model names and answers it once.
// Loop thread; QML calls enter through QtEventLoop::dispatch.
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "core/async/future.h"
#include "features/playback_host/presentation/startup/windows_startup_failure_view.h"

class QQmlEngine;
class QQuickWindow;

namespace yosk::playback_host {

class WindowsStartupFailureModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString headline READ headline CONSTANT)
  Q_PROPERTY(QString body READ body CONSTANT)
  Q_PROPERTY(QString tryAgainLabel READ tryAgainLabel CONSTANT)
  Q_PROPERTY(QString signInAgainLabel READ signInAgainLabel CONSTANT)
  Q_PROPERTY(QString supportLine READ supportLine CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool buttonsEnabled READ buttonsEnabled NOTIFY changed)
  Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
  // "", "sendReport", "signInAgain" or "outcome".
  Q_PROPERTY(QString dialog READ dialog NOTIFY changed)
  Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY changed)
  Q_PROPERTY(QString dialogText READ dialogText NOTIFY changed)
  Q_PROPERTY(QString dialogDecline READ dialogDecline NOTIFY changed)
  Q_PROPERTY(QString dialogConfirm READ dialogConfirm NOTIFY changed)

 public:
  explicit WindowsStartupFailureModel(WindowsStartupFailureScreen screen, QObject* parent = nullptr);
  ~WindowsStartupFailureModel() override;

  QString headline() const { return q(texts_.headline); }
  QString body() const { return q(texts_.body); }
  QString tryAgainLabel() const { return q(texts_.tryAgain); }
  QString signInAgainLabel() const { return q(texts_.signInAgain); }
  QString supportLine() const { return q(texts_.supportLine); }
  bool busy() const { return view_->busy(); }
  bool buttonsEnabled() const { return view_->buttonsEnabled(); }
  QString failureText() const;
  QString dialog() const { return q(dialog_); }
  QString dialogTitle() const { return q(question_.title); }
  QString dialogText() const { return q(question_.text); }
  QString dialogDecline() const { return q(question_.decline); }
  QString dialogConfirm() const { return q(question_.confirm); }

  // Plain C++ entries, also used by the QML ones.
  void firstFrame() { view_->firstFrame(); }
  WindowsStartupFailureView& view() { return *view_; }
  void answer(bool confirmed);

  Q_INVOKABLE void tryAgain();
  Q_INVOKABLE void signInAgain();
  // The open dialog closed: its confirming button, or any other way.
  Q_INVOKABLE void answerDialog(bool confirmed);

 Q_SIGNALS:
  void changed();

 private:
  static QString q(const std::string& text) { return QString::fromStdString(text); }
  async::Future<bool> open(std::string dialog, WindowsStartupQuestionTexts texts);

  const i18n::AppLocalizations& l10n_;
  WindowsStartupFailureTexts texts_;
  std::unique_ptr<WindowsStartupFailureView> view_;
  std::string dialog_;
  WindowsStartupQuestionTexts question_;
  std::optional<async::Promise<bool>> answer_;
};

class WindowsStartupReopenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString headline READ headline CONSTANT)
  Q_PROPERTY(QString body READ body CONSTANT)
  Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)

 public:
  explicit WindowsStartupReopenModel(WindowsStartupReopenScreen screen, QObject* parent = nullptr);
  QString headline() const { return q(texts_.headline); }
  QString body() const { return q(texts_.body); }
  QString closeLabel() const { return q(texts_.closeApp); }
  Q_INVOKABLE void closeApp();

 private:
  static QString q(const std::string& text) { return QString::fromStdString(text); }
  WindowsStartupReopenScreen screen_;
  WindowsStartupReopenTexts texts_;
};

// Puts one root view in place of the whole UI of the window: the start-up
// screens here, the app once the host started.
class WindowsStartupRoot {
 public:
  WindowsStartupRoot(QQmlEngine& engine, QQuickWindow& window);
  ~WindowsStartupRoot();

  // False (and the error on stderr) when the screen's QML did not load.
  bool show(WindowsStartupRootView view);
  // Any other root item (the app); the root takes it over.
  void showItem(QQuickItem* item);
  // Completes after the end of the next frame of the window.
  async::Future<void> nextFrame();

  QQuickItem* item() const { return item_.data(); }
  WindowsStartupFailureModel* failureModel() const { return failure_.get(); }
  WindowsStartupReopenModel* reopenModel() const { return reopen_.get(); }

 private:
  QQuickItem* load(const char* url, QObject* model);
  void clear();

  QQmlEngine& engine_;
  QQuickWindow& window_;
  QPointer<QQuickItem> item_;
  std::unique_ptr<WindowsStartupFailureModel> failure_;
  std::unique_ptr<WindowsStartupReopenModel> reopen_;
  std::unique_ptr<QObject> connections_;
  // The frame waits' connections; their queued calls go with the root.
  std::unique_ptr<QObject> frames_ = std::make_unique<QObject>();
};

}  // namespace yosk::playback_host
