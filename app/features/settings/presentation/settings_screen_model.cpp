/*
 * Turns provider state into the values the settings page binds to, and the page's actions into
 * provider calls. Listeners on the providers and on the locale lead to refresh, which rebuilds the
 * views and emits one signal. The actions do not touch the views themselves: a change comes back
 * through the listeners, so the page shows what the providers hold. Writes can finish after the
 * page is gone, so callbacks that report a failure hold a guarded pointer and show nothing in that
 * case.
 */
#include "features/settings/presentation/settings_screen_model.h"

#include <QPointer>
#include <QQmlEngine>

#include <mutex>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "features/downloads/presentation/downloads_models.h"
#include "features/reporting/presentation/diagnostics_model.h"
#include "features/support/presentation/support_session_model.h"
#include "features/playback_host/presentation/console/host_console_qml.h"
#include "features/playback_host/runtime/device_logout.h"
#include "features/settings/application/crossfade_controller.h"
#include "features/settings/application/device_settings_provider.h"
#include "features/settings/application/download_quality_controller.h"
#include "features/settings/application/os_autostart_controller.h"
#include "features/settings/application/stream_quality_controller.h"
#include "features/settings/application/telemetry_consent_providers.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper stands at global scope.
static void initSettingsResource() { Q_INIT_RESOURCE(yosk_settings_qml); }

namespace yosk::settings {

namespace {
// These strings are what QML receives, so they must match the list beside the `sections` property.
// The switch has no default, which lets a compiler that checks enum switches point out a section
// without a name.
const char* sectionName(SettingsSection section) {
  switch (section) {
    case SettingsSection::identity: return "identity";
    case SettingsSection::howUsed: return "howUsed";
    case SettingsSection::startup: return "startup";
    case SettingsSection::storage: return "storage";
    case SettingsSection::playback: return "playback";
    case SettingsSection::streamingQuality: return "streamingQuality";
    case SettingsSection::downloadQuality: return "downloadQuality";
    case SettingsSection::diagnostics: return "diagnostics";
    case SettingsSection::language: return "language";
  }
  return "";
}
}  // namespace

// The initialisers of autostart_ and language_ already call computer(). That works because
// container_ and options_ are declared before them; moving either one below would make computer()
// read a member that is not yet built.
SettingsScreenModel::SettingsScreenModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                                         SettingsScreenOptions options, SettingsScreenCards cards, QObject* parent)
    : QObject(parent),
      container_(container),
      l10n_(l10n),
      options_(std::move(options)),
      cards_(cards),
      autostart_(new AutostartCardModel(
          computer(), l10n, [this](const std::string& text) { showSnack(text); }, this)),
      language_(new LanguageCardModel(computer(), this)) {
  // The old and new values are ignored, since refresh reads the providers again; that lets one
  // callback serve all the watches.
  const auto again = [this](const auto&, const auto&) { refresh(); };
  watched_.push_back(container_.listen(deviceSettingsProvider, again));
  watched_.push_back(container_.listen(crossfadeControllerProvider, again));
  watched_.push_back(container_.listen(crossfadeCapabilityProvider, again));
  watched_.push_back(container_.listen(streamQualityControllerProvider, again));
  watched_.push_back(container_.listen(downloadQualityControllerProvider, again));
  watched_.push_back(container_.listen(telemetryConsentProvider, again));
  // The views hold finished, translated strings, so a new locale needs a full rebuild.
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this,
          [this] { async::QtEventLoop::dispatch([this] { refresh(); }); });
  // Without this first pass the getters would hand out default, empty views until something
  // changed.
  refresh();
}

SettingsScreenModel::~SettingsScreenModel() = default;

void SettingsScreenModel::refresh() {
  const auto& texts = l10n_.localizations();
  SettingsScreenInput input;
  input.mode = options_.presentation;
  // Whether a callback was given decides if howUsed can appear; in multiDevice it stays out even
  // then.
  input.hasChangeSetup = static_cast<bool>(options_.changeSetup);
  input.identity = container_.read(deviceSettingsProvider);
  // Read from the computer's container, with the player's as the fallback. It has no listener
  // here, so a new value is picked up at the next refresh.
  input.autostartOffered = computer().read(osAutostartOfferedProvider);
  view_ = presentSettingsScreen(input, texts);
  crossfade_ = presentCrossfadeCard(container_.read(crossfadeControllerProvider),
                                    container_.read(crossfadeCapabilityProvider), texts);
  streaming_ = presentQualityCard(true, container_.read(streamQualityControllerProvider), texts);
  download_ = presentQualityCard(false, container_.read(downloadQualityControllerProvider), texts);
  consent_ = presentTelemetryConsentCard(container_.read(telemetryConsentProvider), texts);
  // Emitted once, after the views are all replaced. The changing properties share this signal, so
  // a handler does not read a new section list beside an old card.
  Q_EMIT changed();
}

QStringList SettingsScreenModel::sections() const {
  QStringList out;
  for (const auto section : view_.sections) out.append(QString::fromLatin1(sectionName(section)));
  return out;
}

QVariantList SettingsScreenModel::identityRows() const {
  QVariantList out;
  for (const auto& row : view_.identityRows) {
    out.append(QVariantMap{{"label", q(row.label)}, {"value", q(row.value)}, {"bold", row.bold}, {"pill", row.pill}});
  }
  return out;
}

void SettingsScreenModel::showSnack(const std::string& text) { Q_EMIT snack(q(text)); }

void SettingsScreenModel::setCrossfade(bool enabled) {
  async::QtEventLoop::dispatch([this, enabled] {
    // Checked inside the dispatched call, so it goes by the view current when the call runs, not
    // when the switch was moved.
    if (!crossfade_.reacts) return;
    QPointer<SettingsScreenModel> self(this);
    auto setting = container_.read(crossfadeControllerProvider.notifier())->setEnabled(enabled);
    setting.onComplete([self](const async::Future<void>& done) {
      if (!done.hasError()) return;
      // Rethrowing recovers the type held in the exception pointer. A failed preference write
      // becomes a snack; anything else goes to passOn, even when the page is gone.
      try {
        std::rethrow_exception(done.errorPtr());
      } catch (const CrossfadePreferenceFailure&) {
        if (self) self->showSnack(self->l10n_.localizations().text("crossfadeSaveFailed"));
      } catch (...) {
        passOn(std::current_exception());
      }
    });
  });
}

void SettingsScreenModel::chooseQuality(bool streaming, int index) {
  // An index that is no option, such as 3, is ignored; 2 stores lossless in the controller that
  // `streaming` picks.
  const auto quality = qualityAt(index);
  if (!quality) return;
  // The card reports no failure of the write.
  auto setting = streaming ? container_.read(streamQualityControllerProvider.notifier())->setQuality(*quality)
                           : container_.read(downloadQualityControllerProvider.notifier())->setQuality(*quality);
  setting.onComplete([](const async::Future<void>&) {});
}

void SettingsScreenModel::chooseStreaming(int index) {
  async::QtEventLoop::dispatch([this, index] { chooseQuality(true, index); });
}
void SettingsScreenModel::chooseDownload(int index) {
  async::QtEventLoop::dispatch([this, index] { chooseQuality(false, index); });
}

void SettingsScreenModel::setConsent(bool granted) {
  async::QtEventLoop::dispatch([this, granted] {
    QPointer<SettingsScreenModel> self(this);
    auto setting = async::futureOf([&] {
      // Switching off stores denied and not unset, so it leaves an explicit refusal.
      return container_.read(telemetryConsentProvider.notifier())
          ->setConsent(granted ? TelemetryConsent::granted : TelemetryConsent::denied);
    });
    setting.onComplete([self](const async::Future<void>& done) {
      if (!done.hasError()) return;
      try {
        std::rethrow_exception(done.errorPtr());
      } catch (const TelemetryConsentFailure&) {
        if (self) self->showSnack(self->l10n_.localizations().text("telemetrySaveFailed"));
      } catch (...) {
        passOn(std::current_exception());
      }
    });
  });
}

void SettingsScreenModel::changeSetup() {
  async::QtEventLoop::dispatch([this] {
    // Calling an empty std::function throws, so the action does nothing on a page made without
    // one.
    if (options_.changeSetup) options_.changeSetup();
  });
}

void SettingsScreenModel::signOut() {
  async::QtEventLoop::dispatch([this] {
    QPointer<SettingsScreenModel> self(this);
    // The sign-out outlives the page: its provider is kept until it is done.
    auto keep = std::make_shared<di::ProviderSubscription>(
        container_.listen(playback_host::deviceLogoutProvider, [](const auto&, const auto&) {}));
    auto signingOut =
        async::futureOf([&] { return container_.read(playback_host::deviceLogoutProvider.notifier())->signOut(); });
    signingOut.onComplete([self, keep](const async::Future<bool>& done) {
      // An error goes to passOn, false shows the snack if the page still exists, and true needs no
      // message. The error is tested first, so get() is reached on a result without one.
      if (done.hasError()) return passOn(done.errorPtr());
      if (!done.get() && self) self->showSnack(self->l10n_.localizations().text("settingsSignOutUnreached"));
    });
  });
}

void SettingsScreenModel::openPrivacyPolicy() {
  async::QtEventLoop::dispatch([this] {
    // The settings:: prefix is needed because the member of the same name hides the free function.
    // A missing launcher and a failed opening end in the same message.
    if (!options_.launcher || !settings::openPrivacyPolicy(*options_.launcher)) {
      showSnack(l10n_.localizations().text("privacyPolicyOpenFailed"));
    }
  });
}

void installSettingsQml(QQmlEngine& engine) {
  // The resource is registered once per process, while the module installs below run on every
  // call, so a second engine gets its modules too.
  static std::once_flag once;
  std::call_once(once, [] { initSettingsResource(); });
  // The cards the pages embed come from these modules.
  downloads::installDownloadsQml(engine);
  reporting::installReportingQml(engine);
  support::installSupportQml(engine);
  // The computer page sits in the console's frame.
  playback_host::installHostConsoleQml(engine);
}

}  // namespace yosk::settings
