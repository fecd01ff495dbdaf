#include "features/shell/presentation/app_root.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <mutex>

#include "core/logging/app_logger.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "features/playback_host/presentation/console/host_console_models.h"
#include "features/playback_host/presentation/console/host_console_qml.h"
#include "features/playback_host/presentation/console/host_output_models.h"
#include "features/playback_host/presentation/console/host_remove_device_model.h"
#include "features/playback_host/presentation/port/host_presentation_port.h"
#include "features/player/presentation/screens/binding/player_screen_models_factory.h"
#include "features/player/presentation/screens/player_screen_models.h"
#include "features/settings/presentation/settings_screen_factory.h"
#include "core/router/app_routes.h"

static void initShellResource() { Q_INIT_RESOURCE(yosk_shell_qml); }

namespace yosk::shell {

void installShellQml(QQmlEngine& engine) {
  static std::once_flag once;
  std::call_once(once, [] { initShellResource(); });
  player::installPlayerScreensQml(engine);
  settings::installSettingsQml(engine);
  playback_host::installHostConsoleQml(engine);
}

namespace {

void logQmlErrors(const QList<QQmlError>& errors) {
  for (const auto& error : errors) logging::Log::error("app.crash", error.toString().toStdString());
}

}  // namespace

namespace {

playback_host::HostConsoleContext consoleContext(const ShellPageContext& page) {
  return {*page.host, *page.navigator, widgets::qmlLocalizations()};
}

std::string deviceIdOf(const ShellPageContext& page) {
  const auto match = router::matchAppRoute(router::AppLocation::parse(page.location).path);
  return match ? match->parameter("deviceId").value_or("") : "";
}

QUrl consolePage(const char* file) {
  return QUrl(QStringLiteral("qrc:/qt/qml/Yosk/HostConsole/") + QLatin1String(file));
}

void mountHostPages(ShellPageTable& pages) {
  using router::AppRouteId;
  pages[AppRouteId::hostRoot] = {consolePage("HostOverviewScreen.qml"),
                                 [](const ShellPageContext& page) -> std::unique_ptr<QObject> {
                                   return std::make_unique<playback_host::HostOverviewModel>(consoleContext(page));
                                 },
                                 QStringLiteral("overview")};
  pages[AppRouteId::deviceOutput] = {
      consolePage("HostOutputScreen.qml"),
      [](const ShellPageContext& page) -> std::unique_ptr<QObject> {
        return std::make_unique<playback_host::HostOutputScreenModel>(consoleContext(page), deviceIdOf(page));
      },
      QStringLiteral("screen")};
  pages[AppRouteId::deviceRemove] = {
      consolePage("HostRemoveDeviceScreen.qml"),
      [](const ShellPageContext& page) -> std::unique_ptr<QObject> {
        return std::make_unique<playback_host::HostRemoveDeviceModel>(consoleContext(page), deviceIdOf(page));
      },
      QStringLiteral("screen")};
  pages[AppRouteId::hostSettings] = {
      QUrl(QStringLiteral("qrc:/qt/qml/Yosk/Settings/HostSettingsScreen.qml")),
      [](const ShellPageContext& page) -> std::unique_ptr<QObject> {
        playback_host::HostConsoleNavigator* navigator = page.navigator;
        auto port = page.host->read(playback_host::hostPresentationPortProvider);
        settings::HostSettingsNavigation navigation{
            .back = [navigator] { navigator->go("/host"); },
            .changeSetup = [navigator] { navigator->push("/host/setup?purpose=mode"); },
            .refreshZoneQuotas = [port] { return port->refreshZoneQuotas(); },
        };
        return settings::makeHostSettingsScreenModel(*page.host, widgets::qmlLocalizations(), std::move(navigation));
      }};
}

}  // namespace

ShellPageTable appPages(update::UrlLauncher& launcher) {
  using router::AppRouteId;
  ShellPageTable pages;
  mountHostPages(pages);
  pages[AppRouteId::settings] = {
      QUrl(QStringLiteral("qrc:/qt/qml/Yosk/Settings/SettingsScreen.qml")),
      [&launcher](const ShellPageContext& page) -> std::unique_ptr<QObject> {
        const auto location = router::AppLocation::parse(page.location);
        settings::SettingsScreenOptions options;
        options.presentation = router::settingsPresentationOf(location);
        options.launcher = &launcher;
        if (router::settingsHasChangeSetup(location) && page.router) {
          AppRouter* appRouter = page.router;
          options.changeSetup = [appRouter] { appRouter->push("/host/setup?purpose=mode"); };
        }
        return settings::makeSettingsScreenModel(*page.player, widgets::qmlLocalizations(), options);
      }};
  return pages;
}

AppRoot::AppRoot(di::ProviderContainer& host, QQmlEngine& engine, QQuickWindow& window,
                 AppRootModel::PlayerModelsFactory playerModels, std::optional<ShellPageTable> pages)
    : connections_(std::make_unique<QObject>()) {
  installShellQml(engine);
  if (!playerModels) {
    playerModels = [](di::ProviderContainer& container, QObject* parent) -> std::unique_ptr<QObject> {
      return player::makePlayerScreenModels(container, parent);
    };
  }
  launcher_ = host.read(player::playerScreensUrlLauncherProvider);
  if (!pages) pages = appPages(*launcher_);
  model_ = std::make_unique<AppRootModel>(host, widgets::qmlLocalizations(), *launcher_, std::move(playerModels),
                                          std::move(*pages));
  // Every text follows the host container's locale.
  widgets::qmlLocalizations().follow(host);
  QObject::connect(&engine, &QQmlEngine::warnings, connections_.get(), &logQmlErrors);
  window.setTitle(AppRootModel::title());

  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Yosk/Shell/App.qml")));
  if (!component.isReady()) {
    logQmlErrors(component.errors());
    return;
  }
  QObject* created = component.createWithInitialProperties({{"app", QVariant::fromValue<QObject*>(model_.get())}});
  item_ = qobject_cast<QQuickItem*>(created);
  if (!item_) {
    delete created;
    logQmlErrors(component.errors());
  }
}

AppRoot::~AppRoot() {
  delete item_.data();
  model_.reset();
}

}  // namespace yosk::shell
