/*
 * Drives the launch-at-login and language cards from their controllers, with small helpers for
 * errors, links and choice lists. A tap is dispatched to the event loop and handed to the
 * controller; neither model sets its shown value itself, but rebuilds it when the controller's
 * provider reports a change. An expected autostart failure becomes a snack text, while unexpected
 * errors go through passOn.
 */
#include "features/settings/presentation/settings_card_models.h"

#include <QPointer>

#include "core/async/event_loop.h"
#include "core/i18n/locale_controller.h"
#include "core/update/update_http_client.h"
#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "features/settings/application/os_autostart_controller.h"

namespace yosk::settings {

// Null means the future ended without an error, so completion handlers can hand over errorPtr()
// unchecked.
void passOn(std::exception_ptr error) {
  if (error) async::reportUncaught(std::move(error));
}

bool openPrivacyPolicy(update::UrlLauncher& launcher) {
  // A launcher that throws a std::exception counts as one that could not open the page; anything
  // else thrown reaches the caller.
  try {
    return launcher.launch(kPrivacyPolicyUrl);
  } catch (const std::exception&) {
    return false;
  }
}

QVariantList choiceList(const std::vector<ChoiceView>& choices) {
  QVariantList out;
  for (const auto& c : choices) {
    out.append(QVariantMap{{"label", QString::fromStdString(c.label)}, {"selected", c.selected}});
  }
  return out;
}

AutostartCardModel::AutostartCardModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                                       SnackSink snack, QObject* parent)
    : QObject(parent), container_(container), l10n_(l10n), snack_(std::move(snack)) {
  state_ = container_.listen(osAutostartControllerProvider, [this](const auto&, const auto&) { refresh(); });
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this,
          [this] { async::QtEventLoop::dispatch([this] { refresh(); }); });
  refresh();
}

void AutostartCardModel::refresh() {
  const auto controller = container_.read(osAutostartControllerProvider.notifier());
  const auto next = presentAutostartCard(container_.read(osAutostartControllerProvider),
                                         controller->offersSystemLoginItems(), l10n_.localizations());
  // An equal view emits nothing, so QML does not evaluate its bindings again for a report that
  // alters nothing on the card.
  if (next == view_) return;
  view_ = next;
  Q_EMIT changed();
}

void AutostartCardModel::setEnabled(bool enabled) {
  async::QtEventLoop::dispatch([this, enabled] {
    // Tested in the task against the latest view, so a tap on a card that has since become inert
    // is dropped.
    if (!view_.reacts) return;
    // The change may finish after the page is gone. The guarded pointer is null by then, where a
    // captured this would dangle.
    QPointer<AutostartCardModel> self(this);
    auto changing = container_.read(osAutostartControllerProvider.notifier())->setEnabled(enabled);
    changing.onComplete([self](const async::Future<void>& done) {
      if (!done.hasError()) return;
      // Rethrowing sorts the error by type: only an OsAutostartFailure becomes the snack text. Any
      // other error is passed on even when the card no longer exists.
      try {
        std::rethrow_exception(done.errorPtr());
      } catch (const OsAutostartFailure&) {
        if (self) self->snack_(self->l10n_.localizations().text("autostartFailed"));
      } catch (...) {
        passOn(std::current_exception());
      }
    });
  });
}

void AutostartCardModel::openStartupSettings() {
  async::QtEventLoop::dispatch([this] {
    auto opening = container_.read(osAutostartControllerProvider.notifier())->openSystemLoginItems();
    opening.onComplete([](const async::Future<bool>&) {});  // its answer is not shown
  });
}

void AutostartCardModel::resumed() {
  async::QtEventLoop::dispatch([this] {
    auto refreshing = container_.read(osAutostartControllerProvider.notifier())->refresh();
    refreshing.onComplete([](const async::Future<void>& done) { passOn(done.errorPtr()); });
  });
}

LanguageCardModel::LanguageCardModel(di::ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container) {
  // The listener below takes its own copy of this lambda, so it can run long after the
  // constructor's local is gone.
  const auto update = [this](const i18n::AppLocale& locale) {
    options_ = presentLanguageCard(locale.languageCode);
    Q_EMIT changed();
  };
  locale_ = container_.listen(i18n::localeControllerProvider,
                              [update](const auto&, const i18n::AppLocale& next) { update(next); });
  // The first options are set without a signal, since nothing can be connected to changed before
  // the constructor returns.
  options_ = presentLanguageCard(container_.read(i18n::localeControllerProvider).languageCode);
}

QVariantList LanguageCardModel::options() const { return choiceList(options_); }

void LanguageCardModel::choose(int index) {
  async::QtEventLoop::dispatch([this, index] {
    // An index outside the list, such as -1 or 2, has no code, and the locale stays as it is.
    const auto code = languageAt(index);
    if (!code) return;
    auto setting = container_.read(i18n::localeControllerProvider.notifier())->setLocale({*code});
    setting.onComplete([](const async::Future<void>& done) { passOn(done.errorPtr()); });
  });
}

}  // namespace yosk::settings
