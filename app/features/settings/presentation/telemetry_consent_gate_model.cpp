/*
 * Joins one player's consent providers to the gate and tells the page of changes through a single
 * signal. A prompt value goes to the gate at once, and if that schedules, a timer reads the
 * provider again a frame later. An answer is stored first and hides the prompt only when storing
 * succeeded.
 */
#include "features/settings/presentation/telemetry_consent_gate_model.h"

#include <QPointer>
#include <QTimer>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "features/settings/application/telemetry_consent_providers.h"
#include "features/settings/presentation/settings_card_models.h"

namespace yosk::settings {

namespace {
// About one frame: long enough for the shell's first frame to be on screen.
constexpr int kFrameMs = 16;
}  // namespace

TelemetryConsentGateModel::TelemetryConsentGateModel(di::ProviderContainer& container,
                                                     widgets::QmlLocalizations& l10n,
                                                     update::UrlLauncher* launcher, QObject* parent)
    : QObject(parent), container_(container), l10n_(l10n), launcher_(launcher) {
  prompt_ = container_.listen(
      telemetryConsentPromptProvider, [this](const auto&, const bool& prompt) { promptChanged(prompt); },
      {.fireImmediately = true});
}

void TelemetryConsentGateModel::promptChanged(bool prompt) {
  if (!gate_.promptChanged(prompt)) return;
  // The timer is dropped with the model, but work already handed to dispatch may not be, so the
  // inner step checks that the model still exists.
  QPointer<TelemetryConsentGateModel> self(this);
  QTimer::singleShot(kFrameMs, this, [self] {
    async::QtEventLoop::dispatch([self] {
      if (!self) return;
      self->gate_.frame(self->container_.read(telemetryConsentPromptProvider));
      Q_EMIT self->changed();
    });
  });
}

void TelemetryConsentGateModel::setRoutesCurrent(bool current) {
  async::QtEventLoop::dispatch([this, current] {
    const bool before = gate_.promptVisible();
    gate_.routesCurrent(current);
    if (gate_.promptVisible() != before) Q_EMIT changed();
  });
}

void TelemetryConsentGateModel::answer(bool granted) {
  async::QtEventLoop::dispatch([this, granted] {
    // Drops a second tap while the first answer is being stored, and a tap on a prompt that is
    // covered or gone.
    if (busy_ || !gate_.promptVisible()) return;
    busy_ = true;
    failure_.clear();
    Q_EMIT changed();
    QPointer<TelemetryConsentGateModel> self(this);
    auto setting = async::futureOf([&] {
      return container_.read(telemetryConsentProvider.notifier())
          ->setConsent(granted ? TelemetryConsent::granted : TelemetryConsent::denied);
    });
    setting.onComplete([self](const async::Future<void>& done) {
      if (!self) return;
      if (!done.hasError()) {
        self->gate_.answered();  // busy stays: the prompt is going
        Q_EMIT self->changed();
        return;
      }
      // Rethrown to tell the errors apart. A TelemetryConsentFailure frees the buttons and leaves
      // the prompt up with its text, so the user can try again.
      try {
        std::rethrow_exception(done.errorPtr());
      } catch (const TelemetryConsentFailure&) {
        self->busy_ = false;
        self->failure_ = QString::fromStdString(self->l10n_.localizations().text("telemetrySaveFailed"));
        Q_EMIT self->changed();
      } catch (...) {
        passOn(std::current_exception());
      }
    });
  });
}

}  // namespace yosk::settings

namespace yosk::settings {

void TelemetryConsentGateModel::openPrivacyPolicy() {
  async::QtEventLoop::dispatch([this] {
    // Having no launcher is reported like a failed opening. The settings:: prefix is needed
    // because this method hides the free function of the same name.
    if (!launcher_ || !settings::openPrivacyPolicy(*launcher_)) {
      failure_ = QString::fromStdString(l10n_.localizations().text("privacyPolicyOpenFailed"));
      Q_EMIT changed();
    }
  });
}

}  // namespace yosk::settings
