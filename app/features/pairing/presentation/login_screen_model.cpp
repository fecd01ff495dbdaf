/*
 * Connects the login controller to QML. Controller states arrive through the subscription, are
 * kept in state_ and turned into view_, and one changed signal makes QML read the properties
 * again; a locale change repeats the last two steps with the same state. In the other direction,
 * user actions are checked against the body on show and then passed to the controller through
 * withController. Navigation is just a signal for the screen's owner to act on.
 */
#include "features/pairing/presentation/login_screen_model.h"

#include <QVariantMap>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"

namespace yosk::pairing {

LoginScreenModel::LoginScreenModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n, QObject* parent)
    : QObject(parent), container_(container), l10n_(l10n) {
  // controller_ is the last member declared, so it is destroyed first, before the state_ and view_
  // its callback writes to.
  controller_ = container_.listen(
      loginControllerProvider,
      [this](const std::optional<LoginState>&, const LoginState& next) {
        state_ = next;
        refresh();
      },
      {.fireImmediately = true});
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this, [this] { refresh(); });
  view_ = presentLoginScreen(state_, l10n_.localizations());
}

QString LoginScreenModel::body() const {
  switch (view_.body) {
    case LoginBody::signInForm:
      return QStringLiteral("signIn");
    case LoginBody::spinner:
      return QStringLiteral("spinner");
    case LoginBody::branchChoice:
      return QStringLiteral("branches");
    case LoginBody::zoneChoice:
      return QStringLiteral("zones");
    case LoginBody::nameForm:
      return QStringLiteral("name");
    case LoginBody::failure:
      break;
  }
  // Returned after the switch, so every path yields a value.
  return QStringLiteral("failure");
}

QVariantList LoginScreenModel::choices() const {
  QVariantList out;
  for (const auto& c : view_.choices) {
    out.push_back(QVariantMap{{"id", QString::fromStdString(c.id)}, {"label", QString::fromStdString(c.label)}});
  }
  return out;
}

void LoginScreenModel::refresh() {
  // view_ has to be replaced before the signal goes out, because the getters QML calls in response
  // read from it.
  view_ = presentLoginScreen(state_, l10n_.localizations());
  Q_EMIT changed();
}

void LoginScreenModel::withController(const std::function<void(LoginController&)>& fn) {
  // fn is captured by reference, as are the locals of the callers' lambdas, so the dispatched call
  // must finish before this returns.
  async::QtEventLoop::dispatch([this, &fn] { fn(*container_.read(loginControllerProvider.notifier())); });
}

void LoginScreenModel::submit(const QString& email, const QString& password) {
  // Ignores a second submit once the spinner has replaced the form.
  if (view_.body != LoginBody::signInForm) return;
  const auto trimmedEmail = email.trimmed().toStdString();
  const auto typed = password.toStdString();
  withController([&](LoginController& c) { c.submit(trimmedEmail, typed); });
}

void LoginScreenModel::choose(const QString& id) {
  // Taken before the controller runs. selectBranch can move the view on to the zones; if the
  // second test read view_ again, a branch id such as "b1" would also go to selectZone.
  const auto body = view_.body;
  const auto chosen = id.toStdString();
  withController([&](LoginController& c) {
    if (body == LoginBody::branchChoice) c.selectBranch(chosen);
    if (body == LoginBody::zoneChoice) c.selectZone(chosen);
  });
}

bool LoginScreenModel::canRegister(const QString& name) const { return canRegisterName(name.toStdString()); }

void LoginScreenModel::confirmName(const QString& name) {
  // Repeats the button's own condition, so a blank name is dropped even when the call does not
  // come from the button. The name is passed on with its outer blanks.
  if (view_.body != LoginBody::nameForm || !canRegister(name)) return;
  const auto typed = name.toStdString();
  withController([&](LoginController& c) { c.confirmName(typed); });
}

void LoginScreenModel::chooseAnotherZone() {
  if (!view_.showChooseAnotherZone) return;
  withController([](LoginController& c) { c.back(); });
}

void LoginScreenModel::tryAgain() {
  // The failure body stands for both emptyZones and error, so the reset serves either.
  if (view_.body != LoginBody::failure) return;
  withController([](LoginController& c) { c.reset(); });
}

void LoginScreenModel::openPairing() { Q_EMIT navigateRequested(QString::fromLatin1(kPairingRoute)); }

}  // namespace yosk::pairing
