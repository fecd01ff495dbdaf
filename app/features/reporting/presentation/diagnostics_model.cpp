/*
 * Keeps the texts and flags that QML reads in step with the diagnostics providers. Prompt, upload
 * status and locale changes lead to refresh(), which rebuilds the dialog and card views whole and
 * emits one changed(). In the other direction, QML calls are dispatched to the event loop, where
 * an answer closes its question first and only then reaches a controller.
 */
#include "features/reporting/presentation/diagnostics_model.h"

#include <QQmlEngine>

#include <mutex>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "features/reporting/application/telemetry_log_sink.h"

// Q_INIT_RESOURCE must be expanded outside any namespace, so this wrapper stays at global scope.
static void initReportingResource() { Q_INIT_RESOURCE(yosk_reporting_qml); }

namespace yosk::reporting {

DiagnosticsModel::DiagnosticsModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                                   PrivacyPolicyOpener openPrivacyPolicy, QObject* parent)
    : QObject(parent), container_(container), l10n_(l10n), openPrivacyPolicy_(std::move(openPrivacyPolicy)) {
  // Held for the gate's life: the player's telemetry ships while it is shown.
  sink_.emplace(container_.listen(telemetryLogSinkProvider, [](const auto&, const auto&) {}));
  revocation_.emplace(container_.listen(telemetryRevocationProvider, [](const auto&, const auto&) {}));
  // fireImmediately picks up a request that was already waiting. The callback may call refresh()
  // at once, which works because every member is initialised before the constructor body runs.
  prompt_.emplace(container_.listen(
      diagnosticsRequestControllerProvider,
      [this](const std::optional<DiagnosticsRequestPrompt>&, const DiagnosticsRequestPrompt& next) {
        if (gate_.update(next)) refresh();
      },
      {.fireImmediately = true}));
  status_.emplace(container_.listen(diagnosticsUploadControllerProvider,
                                    [this](const auto&, const DiagnosticsUploadStatus&) { refresh(); }));
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this, [this] { refresh(); });
  refresh();
}

DiagnosticsModel::~DiagnosticsModel() = default;

void DiagnosticsModel::refresh() {
  const auto& texts = l10n_.localizations();
  remote_ = presentDiagnosticsConfirmDialog(texts, DiagnosticsDialogKind::remoteRequest);
  venue_ = presentDiagnosticsConfirmDialog(texts, DiagnosticsDialogKind::venueRequest);
  card_ = presentSendDiagnosticsCard(texts, container_.read(diagnosticsUploadControllerProvider));
  Q_EMIT changed();
}

void DiagnosticsModel::openPrivacyPolicy() {
  async::QtEventLoop::dispatch([this] {
    bool opened = false;
    try {
      // No opener, a false result and a std::exception all leave opened false and so show the same
      // message; a success clears it.
      opened = openPrivacyPolicy_ && openPrivacyPolicy_();
    } catch (const std::exception&) {
    }
    privacyPolicyFailure_ = opened ? QString() : q(l10n_.localizations().text("privacyPolicyOpenFailed"));
    Q_EMIT changed();
  });
}

void DiagnosticsModel::answerRemote(bool confirmed) {
  async::QtEventLoop::dispatch([this, confirmed] {
    // A second answer to the same question finds the gate closed and does nothing.
    if (!gate_.open()) return;
    // Closed before the controller is called, since update() ignores a waiting prompt while the
    // question is open.
    gate_.close();
    privacyPolicyFailure_.clear();
    refresh();
    auto controller = container_.read(diagnosticsRequestControllerProvider.notifier());
    if (confirmed) {
      async::detach(controller->accept());
    } else {
      controller->decline();
    }
  });
}

void DiagnosticsModel::sendFromCard() {
  async::QtEventLoop::dispatch([this] {
    if (!card_.buttonEnabled || venueOpen_) return;
    venueOpen_ = true;
    refresh();
  });
}

void DiagnosticsModel::answerVenue(bool confirmed) {
  async::QtEventLoop::dispatch([this, confirmed] {
    if (!venueOpen_) return;
    venueOpen_ = false;
    privacyPolicyFailure_.clear();
    refresh();
    if (!confirmed) return;
    auto sending = container_.read(diagnosticsUploadControllerProvider.notifier())->send(DiagnosticsTrigger::user);
    // The result is dropped here; the card learns the outcome through the status_ subscription.
    async::detach(sending.then([](const std::optional<DiagnosticsUploadStatus>&) {}));
  });
}

void installReportingQml(QQmlEngine& engine) {
  static std::once_flag once;
  std::call_once(once, [] { initReportingResource(); });
  widgets::installYoskQml(engine);
}

}  // namespace yosk::reporting
