/*
 * Keeps cached support view data in step with three triggers: a controller state change, a locale
 * change and a one-second timer. All three end in refresh(), which updates the gate first, then
 * rebuilds the texts and emits changed() so QML reads them again. The venue's answer takes the
 * opposite path: the gate turns it into an Answer, refresh() publishes the closed dialog, and the
 * controller sends the response. installSupportQml() prepares an engine and has to run before that
 * engine loads QML importing Yosk.Support.
 */
#include "features/support/presentation/support_session_model.h"

#include <QDateTime>
#include <QLocale>

#include "core/async/qt_event_loop.h"
#include "core/logging/app_logger.h"
#include "core/logging/logging_providers.h"
#include "core/widgets/qml_localizations.h"
#include "features/support/application/support_providers.h"

namespace yosk::support {

SupportSessionModel::SupportSessionModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                                         QObject* parent)
    : QObject(parent), container_(container), l10n_(l10n) {
  controller_ = container_.read(supportSessionControllerProvider);
  clock_ = container_.read(supportServerClockProvider);
  // The state passed to the listener is ignored; refresh() reads the controller's current state
  // instead, so all three triggers share one path.
  states_ = controller_->states().listen([this](const SupportSessionState&) { refresh(); });
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this, [this] { refresh(); });
  // The countdown line, and a request that expires by service time.
  countdown_.setInterval(1000);
  connect(&countdown_, &QTimer::timeout, this, [this] { async::QtEventLoop::dispatch([this] { refresh(); }); });
  countdown_.start();
  // Fills the cached views at once, so the first QML read does not have to wait for a state change
  // or a timer tick.
  refresh();
}

// The subscription's callback captures this and is not a Qt connection, so it is cancelled by
// hand; the connects above end with their context object.
SupportSessionModel::~SupportSessionModel() { states_.cancel(); }

void SupportSessionModel::refresh() {
  const auto& state = controller_->state();
  const auto now = clock_->serverNow();
  const auto& l10n = l10n_.localizations();
  gate_.update(state, now);
  // Copied after update(), because the getter must reflect the gate's decision for this same state
  // and time.
  requestShown_ = gate_.open();
  // With no open request, dialog_ and expires_ keep their last texts and requestShown_ alone says
  // that the dialog is closed.
  if (const auto& shown = gate_.shown()) {
    dialog_ = presentSupportRequestDialog(*shown, l10n);
    // QDateTime counts in milliseconds, so the service's time point is converted before it is
    // shown in the device's own time zone.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(shown->expiresAt.time_since_epoch()).count();
    const auto local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    const QLocale locale(l10n.isVietnamese() ? QLocale::Vietnamese : QLocale::English);
    expires_ = locale.toString(local.date(), QLocale::LongFormat) + " " + locale.toString(local.time(), "HH:mm");
  }
  banner_ = presentSupportBanner(state, now, l10n);
  card_ = presentSupportSettingsCard(state, l10n);
  Q_EMIT changed();
}

void SupportSessionModel::answer(bool allow) {
  async::QtEventLoop::dispatch([this, allow] {
    const auto& shown = gate_.shown();
    // The request may have expired or been replaced between the tap and this call; then nothing is
    // sent.
    if (!shown) return;
    // The gate resets its open session here, so shown must not be dereferenced after this line;
    // the result is a separate copy.
    const auto answer = gate_.answer(shown->id, allow);
    refresh();
    if (!answer) return;
    // The dialog is closed already; the controller's state decides what shows
    // next, and a failed answer is logged rather than left unhandled.
    auto logger = container_.read(logging::deviceRuntimeLoggerProvider);
    // A decline goes through the same call, with approve false and an empty scope set. The error
    // handler holds its own logger and does not touch the model.
    controller_->respond(answer->approve, answer->scopes, answer->sessionId)
        .then([](const SupportSession&) {})
        .catchError([logger](std::exception_ptr error) {
          logger.warn("support.session", "support request answer failed", logging::LoggedError(error));
        });
  });
}

void SupportSessionModel::allow() { answer(true); }
void SupportSessionModel::decline() { answer(false); }

void SupportSessionModel::endSupport() {
  async::QtEventLoop::dispatch([this] { controller_->endImmediately(SupportSessionEndReason::normal); });
}

}  // namespace yosk::support

#include <QQmlEngine>

#include <mutex>

#include "core/widgets/qml_module.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, hence this global function called from
// installSupportQml().
static void initSupportResource() { Q_INIT_RESOURCE(yosk_support_qml); }

namespace yosk::support {

void installSupportQml(QQmlEngine& engine) {
  // Resources are registered once per process, while installYoskQml() runs for each engine passed
  // in.
  static std::once_flag once;
  std::call_once(once, [] { initSupportResource(); });
  widgets::installYoskQml(engine);
}

}  // namespace yosk::support
