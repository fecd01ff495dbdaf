/*
 * Connects the start-up screens' QML to their behaviour and swaps the screens in one window. The
 * root builds a model, loads the matching QML with it and replaces the current item; for a failure
 * screen it then waits for a frame before the model may ask its question. The view asks through
 * the model, which publishes the dialog for QML and holds a promise until the answer arrives.
 * Teardown order matters throughout: connections go first, then the item, then the models its
 * bindings read.
 */
#include "features/playback_host/presentation/startup/windows_startup_models.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "core/async/event_loop.h"
#include "core/async/qt_event_loop.h"

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initStartupScreensResource() { Q_INIT_RESOURCE(startup_screens); }

namespace yosk::playback_host {

WindowsStartupFailureModel::WindowsStartupFailureModel(WindowsStartupFailureScreen screen, QObject* parent)
    : QObject(parent),
      l10n_(i18n::lookupAppLocalizations(screen.language)),
      texts_(windowsStartupFailureTexts(l10n_, screen.supportAddress)) {
  // Built last because screen is moved from here; the language and support address were read from
  // it in the initializers above.
  view_ = std::make_unique<WindowsStartupFailureView>(
      std::move(screen),
      WindowsStartupFailureView::Dialogs{
          .askToSendStartupReport = [this] { return open("sendReport", askToSendStartupReportTexts(l10n_)); },
          .confirmStartupSignInAgain =
              [this] { return open("signInAgain", confirmStartupSignInAgainTexts(l10n_)); },
          .showStartupReportOutcome =
              [this](const WindowsStartupReportOutcome& outcome) {
                const auto texts = startupReportOutcomeTexts(l10n_, outcome);
                // An outcome has nothing to decline, so that label is empty and the close label
                // takes the confirming place. The answer itself is dropped.
                return open("outcome", {texts.title, texts.text, "", texts.close}).then([](bool) {});
              },
      },
      [this] { Q_EMIT changed(); });
}

WindowsStartupFailureModel::~WindowsStartupFailureModel() {
  // Hidden before the promise is completed, so the coroutine that gets the "no" finds the flag
  // false and leaves the view alone.
  view_->hide();
  // A dialog still open answers "no" to a view that is gone.
  if (answer_) answer_->complete(false);
}

QString WindowsStartupFailureModel::failureText() const {
  const auto& text = view_->failureText();
  if (!text) return {};
  return q(*text == WindowsStartupFailureText::reportFailed ? texts_.reportFailed : texts_.signInAgainFailed);
}

async::Future<bool> WindowsStartupFailureModel::open(std::string dialog, WindowsStartupQuestionTexts texts) {
  // One dialog at a time: a new one answers the open one "no".
  if (answer_) answer_->complete(false);
  answer_.emplace();
  // Taken before changed() is emitted, since a slot that calls answer() during the signal would
  // empty answer_.
  auto answered = answer_->future();
  dialog_ = std::move(dialog);
  question_ = std::move(texts);
  Q_EMIT changed();
  return answered;
}

void WindowsStartupFailureModel::answer(bool confirmed) {
  if (!answer_) return;
  // The promise is moved out and the dialog cleared before completing, because completion may lead
  // straight to the next dialog: confirming "sendReport" can open "outcome", which clearing
  // afterwards would wipe. A second answer to the same dialog finds answer_ empty and does
  // nothing.
  auto answering = std::move(*answer_);
  answer_.reset();
  dialog_.clear();
  question_ = {};
  Q_EMIT changed();
  answering.complete(confirmed);
}

void WindowsStartupFailureModel::tryAgain() {
  async::QtEventLoop::dispatch([this] { view_->pressTryAgain(); });
}

void WindowsStartupFailureModel::signInAgain() {
  async::QtEventLoop::dispatch([this] { view_->pressSignInAgain(); });
}

void WindowsStartupFailureModel::answerDialog(bool confirmed) {
  async::QtEventLoop::dispatch([this, confirmed] { answer(confirmed); });
}

// texts_ reads the language from screen_, not from the moved-from parameter; this relies on
// screen_ being declared before texts_.
WindowsStartupReopenModel::WindowsStartupReopenModel(WindowsStartupReopenScreen screen, QObject* parent)
    : QObject(parent),
      screen_(std::move(screen)),
      texts_(windowsStartupReopenTexts(i18n::lookupAppLocalizations(screen_.language))) {}

void WindowsStartupReopenModel::closeApp() {
  async::QtEventLoop::dispatch([this] {
    if (screen_.exitApp) screen_.exitApp();
  });
}

WindowsStartupRoot::WindowsStartupRoot(QQmlEngine& engine, QQuickWindow& window) : engine_(engine), window_(window) {
  static std::once_flag once;
  // Resources in a static library need this explicit call, or the linker may drop them; once per
  // process is enough for several roots.
  std::call_once(once, [] { initStartupScreensResource(); });
}

WindowsStartupRoot::~WindowsStartupRoot() {
  // Unlike clear(), this deletes at once. Resetting the two context objects first ends the frame
  // and resize callbacks, and the item goes before the models because its bindings read them.
  frames_.reset();
  connections_.reset();
  delete item_.data();
  failure_.reset();
  reopen_.reset();
}

void WindowsStartupRoot::clear() {
  // The resize callback holds a raw pointer to the item, so it must be disconnected before the
  // item goes.
  connections_.reset();
  // A screen is often replaced from inside one of its own handlers (a
  // dialog's answer): it goes when control is back in Qt's loop, the models
  // after it, since its bindings read them until then.
  if (failure_) failure_->view().hide();
  if (item_) {
    item_->setVisible(false);
    item_->setParentItem(nullptr);
    item_->deleteLater();
  }
  item_ = nullptr;
  // Released rather than reset: the model may be running the very handler that led here, so its
  // deletion is left to the event loop.
  if (failure_) failure_.release()->deleteLater();
  if (reopen_) reopen_.release()->deleteLater();
}

QQuickItem* WindowsStartupRoot::load(const char* url, QObject* model) {
  QQmlComponent component(&engine_, QUrl(url));
  QVariantMap properties;
  if (model) properties.insert("model", QVariant::fromValue(model));
  QObject* object = component.createWithInitialProperties(properties);
  auto* item = qobject_cast<QQuickItem*>(object);
  // Covers both a failed load and a root object that is not an item; the latter is deleted here,
  // and deleting null does nothing.
  if (!item) {
    std::fprintf(stderr, "yosk app: %s\n", component.errorString().toUtf8().constData());
    delete object;
    return nullptr;
  }
  return item;
}

void WindowsStartupRoot::showItem(QQuickItem* item) {
  clear();
  // Keeps the QML engine from garbage-collecting the item. The visual parent set below does not
  // own it either, so deleting it is up to this root.
  QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
  QQuickItem* content = window_.contentItem();
  item->setParentItem(content);
  connections_ = std::make_unique<QObject>();
  auto follow = [item, content] { item->setSize(content->size()); };
  QObject::connect(content, &QQuickItem::widthChanged, connections_.get(), follow);
  QObject::connect(content, &QQuickItem::heightChanged, connections_.get(), follow);
  // The signals report only later changes, so the first size is set by hand.
  follow();
  item_ = item;
}

bool WindowsStartupRoot::show(WindowsStartupRootView view) {
  std::unique_ptr<WindowsStartupFailureModel> failure;
  std::unique_ptr<WindowsStartupReopenModel> reopen;
  QQuickItem* item = nullptr;
  if (std::holds_alternative<WindowsStartupScreen>(view)) {
    item = load("qrc:/yosk/startup/WindowsStartupScreen.qml", nullptr);
  } else if (auto* reopenScreen = std::get_if<WindowsStartupReopenScreen>(&view)) {
    reopen = std::make_unique<WindowsStartupReopenModel>(std::move(*reopenScreen));
    item = load("qrc:/yosk/startup/WindowsStartupReopenScreen.qml", reopen.get());
  } else {
    failure = std::make_unique<WindowsStartupFailureModel>(std::get<WindowsStartupFailureScreen>(std::move(view)));
    item = load("qrc:/yosk/startup/WindowsStartupFailureScreen.qml", failure.get());
  }
  // The new models are still local here, so a failed load drops them and leaves the previous
  // screen in place.
  if (!item) return false;
  showItem(item);
  // Stored only after showItem, whose clear() would otherwise retire the new models together with
  // the old ones.
  failure_ = std::move(failure);
  reopen_ = std::move(reopen);
  if (failure_) {
    // The report question waits for the screen's first frame.
    QPointer<QQuickItem> shown = item_;
    // Guarded pointers turn null when their objects are deleted. Between clear() and the deferred
    // deletion they still point somewhere, and then the hidden view ignores firstFrame().
    QPointer<WindowsStartupFailureModel> model = failure_.get();
    async::detach(nextFrame().then([shown, model] {
      // Still the screen on show: a later one replaced neither.
      if (shown && model) model->firstFrame();
    }));
  }
  return true;
}

async::Future<void> WindowsStartupRoot::nextFrame() {
  auto drawn = std::make_shared<async::Promise<void>>();
  // frameSwapped may come from the render thread, so the queued connection brings it to the thread
  // of frames_, and single-shot drops it after one frame. The timer below competes with it: if a
  // frame arrives after 16 ms, the timer later finds the promise completed and does nothing.
  QObject::connect(
      &window_, &QQuickWindow::frameSwapped, frames_.get(),
      [drawn] {
        async::QtEventLoop::dispatch([drawn] {
          if (!drawn->isCompleted()) drawn->complete();
        });
      },
      static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
  // A window that draws nothing (hidden, offscreen without a scene change)
  // still goes on after a second.
  async::EventLoop::current().startTimer(std::chrono::seconds(1), [drawn] {
    if (!drawn->isCompleted()) drawn->complete();
  });
  // Requested after connecting, so the frame it causes cannot be missed.
  window_.update();
  return drawn->future();
}

}  // namespace yosk::playback_host
