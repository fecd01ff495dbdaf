/*
 * Connects the pairing controller to QML and installs the module's QML. Each controller state is
 * kept in state_ and turned into view_, and the changed signal makes QML read the properties
 * again; a locale change redoes the view from the kept state. A retry goes back to the controller,
 * while the sign-in link just emits a route.
 */
#include "features/pairing/presentation/pairing_screen_model.h"

#include <QQmlEngine>

#include <mutex>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "features/pairing/application/pairing_controller.h"

// Outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initPairingResource() { Q_INIT_RESOURCE(yosk_pairing_qml); }

namespace yosk::pairing {

PairingScreenModel::PairingScreenModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                                       QObject* parent)
    : QObject(parent), container_(container), l10n_(l10n) {
  controller_ = container_.listen(
      pairingControllerProvider,
      [this](const std::optional<PairingState>&, const PairingState& next) {
        state_ = next;
        refresh();
      },
      {.fireImmediately = true});
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this, [this] { refresh(); });
  view_ = presentPairingScreen(state_, l10n_.localizations());
}

QString PairingScreenModel::body() const {
  switch (view_.body) {
    case PairingBody::codeCard:
      return QStringLiteral("code");
    case PairingBody::failure:
      return QStringLiteral("failure");
    case PairingBody::spinner:
      break;
  }
  return QStringLiteral("spinner");
}

void PairingScreenModel::refresh() {
  // The view is replaced before the signal, since the getters read it.
  view_ = presentPairingScreen(state_, l10n_.localizations());
  Q_EMIT changed();
}

void PairingScreenModel::retry() {
  async::QtEventLoop::dispatch([this] {
    // Tested inside the dispatched call, against the view of that moment, so a retry does not
    // restart pairing while a code is on show.
    if (!view_.showRetry) return;
    container_.read(pairingControllerProvider.notifier())->start();
  });
}

void PairingScreenModel::openSignIn() { Q_EMIT navigateRequested(QString::fromLatin1(kSignInRoute)); }

void installPairingQml(QQmlEngine& engine) {
  // The resource is registered once per process, but the QML is installed on every engine passed
  // in.
  static std::once_flag once;
  std::call_once(once, [] { initPairingResource(); });
  widgets::installYoskQml(engine);
}

}  // namespace yosk::pairing
