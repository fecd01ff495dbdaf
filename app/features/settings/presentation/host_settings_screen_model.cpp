/*
 * Keeps the computer settings page in step with the host snapshot, the outputs list and the
 * locale. A change in one of them leads to refresh(), which reads the container again, rebuilds
 * both views and emits one signal for all the changing properties. The back, setup and retry calls
 * are dispatched to the event loop before they touch the views, the container or the navigation
 * callbacks.
 */
#include "features/settings/presentation/host_settings_screen_model.h"

#include "core/async/event_loop.h"
#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "features/playback_host/presentation/port/host_presentation_port.h"
#include "features/settings/application/os_autostart_controller.h"

namespace yosk::settings {

namespace {
// Every output, not one player's.
auto allOutputs() { return playback_host::hostOutputEndpointsProvider(std::nullopt); }
}  // namespace

HostSettingsScreenModel::HostSettingsScreenModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                                                 HostSettingsNavigation navigation, QObject* storage, QObject* parent)
    : QObject(parent),
      container_(container),
      l10n_(l10n),
      navigation_(std::move(navigation)),
      storage_(storage),
      autostart_(new AutostartCardModel(
          container, l10n, [this](const std::string& text) { Q_EMIT snack(q(text)); }, this)),
      language_(new LanguageCardModel(container, this)) {
  // The values handed to the listener are ignored, since refresh() reads both providers again and
  // rebuilds everything from them.
  const auto again = [this](const auto&, const auto&) { refresh(); };
  watched_.push_back(container_.listen(playback_host::hostSnapshotProvider, again));
  watched_.push_back(container_.listen(allOutputs(), again));
  if (navigation_.refreshZoneQuotas) {
    // The callback is copied into the task, which holds no pointer to the model and so does not
    // need it to be alive.
    async::EventLoop::current().scheduleMicrotask([refresh = navigation_.refreshZoneQuotas] {
      auto refreshing = async::futureOf(refresh);
      refreshing.onComplete([](const async::Future<void>&) {});  // the snapshot shows the outcome
    });
  }
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this,
          [this] { async::QtEventLoop::dispatch([this] { refresh(); }); });
  // Fills both views for the first time; until here they hold their defaults.
  refresh();
}

HostSettingsScreenModel::~HostSettingsScreenModel() = default;

QVariantList HostSettingsScreenModel::tiles(const std::vector<HostSettingsTileView>& tiles) {
  QVariantList out;
  for (const auto& t : tiles) out.append(QVariantMap{{"title", q(t.title)}, {"line", q(t.line)}});
  return out;
}

void HostSettingsScreenModel::refresh() {
  const auto& texts = l10n_.localizations();
  const auto snapshot = container_.read(playback_host::hostSnapshotProvider);
  // A null value() is passed on as it is, and presentHostSettings shows it as loading.
  view_ = presentHostSettings(snapshot.value(), container_.read(osAutostartOfferedProvider), texts);
  outputs_ = presentOutputInventory(container_.read(allOutputs()), texts);
  Q_EMIT changed();
}

void HostSettingsScreenModel::setFrame(QObject* frame) {
  // The parent link gives the frame the model's lifetime. No signal follows, because the property
  // is CONSTANT, so QML must not read it before this call.
  if (frame) frame->setParent(this);
  frame_ = frame;
}

void HostSettingsScreenModel::back() {
  async::QtEventLoop::dispatch([this] {
    if (navigation_.back) navigation_.back();
  });
}

void HostSettingsScreenModel::changeSetup() {
  async::QtEventLoop::dispatch([this] {
    // Tested inside the dispatched task, against the view as it stands then, so a press is dropped
    // if the host has no players left by that time.
    if (view_.changeSetupEnabled && navigation_.changeSetup) navigation_.changeSetup();
  });
}

void HostSettingsScreenModel::retryOutputs() {
  async::QtEventLoop::dispatch([this] { container_.invalidate(allOutputs()); });
}

}  // namespace yosk::settings
