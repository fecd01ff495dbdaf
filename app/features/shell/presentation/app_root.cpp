/*
 * Builds the application's user interface: it registers the QML of every feature, fills the table
 * that maps a route to a QML page and a factory for its model, and creates the root item from
 * App.qml. A factory runs when its page is built and gets the host container, the player's
 * container, the router and the page's location through a ShellPageContext. Host pages navigate
 * through the console navigator, player pages through the router. The factories' callbacks keep
 * plain pointers to these, so router and navigator must outlive the models. The root object owns
 * the model and the item, and tears the item down first.
 */
#include "features/shell/presentation/app_root.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <mutex>
#include <tuple>

#include "core/logging/app_logger.h"
#include "core/logging/logging_providers.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "features/catalog/presentation/catalog_detail_model.h"
#include "features/catalog/presentation/catalog_qml.h"
#include "features/catalog/presentation/search_screen_model.h"
#include "features/channels/presentation/channels_navigator.h"
#include "features/channels/presentation/channels_qml.h"
#include "features/channels/presentation/explore_page_model.h"
#include "features/channels/presentation/keyword_page_model.h"
#include "features/channels/presentation/playlist_detail_model.h"
#include "features/downloads/presentation/binding/bound_downloads_screen_source.h"
#include "features/downloads/presentation/binding/player_downloads_models.h"
#include "features/library/presentation/library_hub_model.h"
#include "features/library/presentation/library_qml.h"
#include "features/playback_host/presentation/console/host_console_models.h"
#include "features/playback_host/presentation/console/host_console_qml.h"
#include "features/playback_host/presentation/console/host_output_models.h"
#include "features/playback_host/presentation/console/host_remove_device_model.h"
#include "features/playback_host/presentation/port/host_presentation_port.h"
#include "features/playback_host/presentation/setup/host_setup_screen_model.h"
#include "features/player/presentation/screens/binding/player_screen_models_factory.h"
#include "features/player/presentation/screens/player_screen_models.h"
#include "features/playback_health/presentation/playback_issue_banner_model.h"
#include "features/reporting/presentation/diagnostics_model.h"
#include "features/schedule/presentation/schedule_qml.h"
#include "features/station/presentation/station_qml.h"
#include "features/support/presentation/support_session_model.h"
#include "features/schedule/presentation/schedule_screen_model.h"
#include "features/settings/presentation/settings_screen_factory.h"
#include "core/router/app_routes.h"
#include "core/router/app_location.h"
#include "core/async/event_loop.h"

// Stands outside the namespace because Q_INIT_RESOURCE declares a function by name and would not
// link from inside one.
static void initShellResource() { Q_INIT_RESOURCE(yosk_shell_qml); }

namespace yosk::shell {

// Must run for each engine before it loads any page, since the feature installers work on the
// engine they are given.
void installShellQml(QQmlEngine& engine) {
  static std::once_flag once;
  // The resource belongs to the process, not to an engine, so a second engine skips this step and
  // still runs the installers below.
  std::call_once(once, [] { initShellResource(); });
  player::installPlayerScreensQml(engine);
  settings::installSettingsQml(engine);
  playback_host::installHostConsoleQml(engine);
  playback_host::installHostSetupQml(engine);
  channels::installChannelsQml(engine);
  catalog::installCatalogQml(engine);
  library::installLibraryQml(engine);
  schedule::installScheduleQml(engine);
  support::installSupportQml(engine);
  reporting::installReportingQml(engine);
  playback_health::installPlaybackHealthQml(engine);
  station::installStationQml(engine);
}

namespace {

// Serves both the engine's warnings and a component's load errors; one failed load can report
// several, and each gets its own log entry.
void logQmlErrors(const QList<QQmlError>& errors) {
  for (const auto& error : errors) logging::Log::error("app.crash", error.toString().toStdString());
}

}  // namespace

namespace {

// Reads through both pointers, so the page must come with a host container and a navigator.
playback_host::HostConsoleContext consoleContext(const ShellPageContext& page) {
  return {*page.host, *page.navigator, widgets::qmlLocalizations()};
}

// Takes the id from the location the page was built for, decoded by the route match:
// /host/devices/p%2F1/output gives p/1. Without a match or a player in the path the result is
// empty.
std::string deviceIdOf(const ShellPageContext& page) {
  const auto match = router::matchAppRoute(router::AppLocation::parse(page.location).path);
  return match ? match->parameter("deviceId").value_or("") : "";
}

QUrl consolePage(const char* file) {
  return QUrl(QStringLiteral("qrc:/qt/qml/Yosk/HostConsole/") + QLatin1String(file));
}

// The player pages' navigator: the shell's router, where each page is.
class RouterChannelsNavigator final : public channels::ChannelsNavigator {
 public:
  // Keeps a reference only, so the router must outlive every model that holds this navigator.
  explicit RouterChannelsNavigator(AppRouter& router) : router_(router) {}
  // Computed anew on each call, so a model sees where the router is now, not where its page was
  // opened.
  player::RouteLocation location() const override { return routeLocationOf(router_.location()); }
  void push(const std::string& path) override { router_.push(path); }
  void go(const std::string& path) override { router_.go(path); }
  bool canPop() const override { return router_.canPop(); }
  void pop() override { router_.pop(); }

  // Static, so the library and schedule callbacks can use it without a navigator object. Only the
  // path and its parameters are passed on: for /host/devices/a/settings?hostMode=single that is
  // /host/devices/a/settings with deviceId a. A path that matches no route keeps its path and has
  // no parameters.
  static player::RouteLocation routeLocationOf(const std::string& uri) {
    player::RouteLocation at;
    at.path = router::AppLocation::parse(uri).path;
    if (const auto match = router::matchAppRoute(at.path)) {
      for (const auto& [name, value] : match->parameters) at.pathParameters.emplace(name, value);
    }
    return at;
  }

 private:
  AppRouter& router_;
};

// Reads the page's own location and not the router's, so the value still belongs to this page when
// the router has moved on. A missing name gives an empty string.
std::string parameterOf(const ShellPageContext& page, std::string_view name) {
  const auto match = router::matchAppRoute(router::AppLocation::parse(page.location).path);
  return match ? match->parameter(name).value_or("") : "";
}

// Only stores page addresses and factories; no model is made here. The factories read through
// page.player and page.router, so a player page can be built only when both are set.
void mountPlayerPages(ShellPageTable& pages) {
  using router::AppRouteId;
  auto channelsPage = [](const char* file) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Yosk/Channels/") + QLatin1String(file));
  };
  // Each model gets its own navigator object, but all of them wrap the same router. The lambda
  // captures nothing, so the factories below can copy it and keep it after this function returns.
  auto navigatorOf = [](const ShellPageContext& page) {
    return std::make_shared<RouterChannelsNavigator>(*page.router);
  };
  pages[AppRouteId::channels] = {channelsPage("ExplorePage.qml"),
                                 [navigatorOf](const ShellPageContext& page) -> std::unique_ptr<QObject> {
                                   return std::make_unique<channels::ExplorePageModel>(
                                       *page.player, widgets::qmlLocalizations(), navigatorOf(page));
                                 }};
  // The keyword page needs both path values, the dimension and the key within it, to know what to
  // list.
  pages[AppRouteId::browse] = {channelsPage("KeywordPage.qml"),
                               [navigatorOf](const ShellPageContext& page) -> std::unique_ptr<QObject> {
                                 return std::make_unique<channels::KeywordPageModel>(
                                     *page.player, widgets::qmlLocalizations(), navigatorOf(page),
                                     parameterOf(page, "dimension"), parameterOf(page, "key"));
                               }};
  pages[AppRouteId::search] = {QUrl(QStringLiteral("qrc:/qt/qml/Yosk/Catalog/SearchScreen.qml")),
                               [navigatorOf](const ShellPageContext& page) -> std::unique_ptr<QObject> {
                                 return std::make_unique<catalog::SearchScreenModel>(
                                     *page.player, navigatorOf(page), widgets::qmlLocalizations());
                               }};
  // The downloads are created first and then moved into the page model, which owns them from then
  // on.
  pages[AppRouteId::channelDetail] = {channelsPage("PlaylistDetailPage.qml"),
                                      [navigatorOf](const ShellPageContext& page) -> std::unique_ptr<QObject> {
                                        // The download buttons follow this player's own downloads.
                                        auto downloads = std::make_unique<downloads::PlayerDownloadsModels>(
                                            *page.player, page.player->read(logging::deviceRuntimeLoggerProvider),
                                            widgets::qmlLocalizations());
                                        return std::make_unique<channels::PlaylistDetailModel>(
                                            *page.player, widgets::qmlLocalizations(), navigatorOf(page),
                                            parameterOf(page, "id"), std::move(downloads));
                                      }};
  // Album and artist share one model class and differ only in kind and QML file. kind is captured
  // by value, so each factory keeps its own after the loop has ended.
  for (const auto& [route, kind, file] :
       {std::tuple{AppRouteId::album, catalog::CatalogDetailKind::album, "AlbumDetailScreen.qml"},
        std::tuple{AppRouteId::artist, catalog::CatalogDetailKind::artist, "ArtistDetailScreen.qml"}}) {
    pages[route] = {QUrl(QStringLiteral("qrc:/qt/qml/Yosk/Catalog/") + QLatin1String(file)),
                    [kind](const ShellPageContext& page) -> std::unique_ptr<QObject> {
                      return std::make_unique<catalog::CatalogDetailModel>(
                          *page.player, kind, QString::fromStdString(parameterOf(page, "id")),
                          widgets::qmlLocalizations());
                    },
                    QStringLiteral("detail")};
  }
  pages[AppRouteId::library] = {
      QUrl(QStringLiteral("qrc:/qt/qml/Yosk/Library/LibraryScreen.qml")),
      [](const ShellPageContext& page) -> std::unique_ptr<QObject> {
        // The callbacks outlive this call, while page is only a reference for its duration; so
        // they copy the router pointer and leave page alone.
        AppRouter* at = page.router;
        library::LibraryNavigation navigation{
            .location = [at] { return RouterChannelsNavigator::routeLocationOf(at->location()); },
            .push = [at](const std::string& path) { at->push(path); },
            .replace = [at](const std::string& path) { at->go(path); },
        };
        // The Downloads row counts the player's own downloads.
        auto downloads = std::make_shared<downloads::BoundDownloadsScreenSource>(*page.player);
        return std::make_unique<library::LibraryHubModel>(*page.player, std::move(navigation), std::move(downloads),
                                                          widgets::qmlLocalizations());
      },
      QStringLiteral("library")};
  pages[AppRouteId::schedule] = {
      QUrl(QStringLiteral("qrc:/qt/qml/Yosk/Schedule/ScheduleScreen.qml")),
      [](const ShellPageContext& page) -> std::unique_ptr<QObject> {
        // As for the library, the router pointer is copied out of page for callbacks that run
        // later.
        AppRouter* at = page.router;
        schedule::ScheduleNavigation navigation{
            .location = [at] { return RouterChannelsNavigator::routeLocationOf(at->location()); },
            .replace = [at](const std::string& path) { at->go(path); },
        };
        return std::make_unique<schedule::ScheduleScreenModel>(*page.player, std::move(navigation),
                                                               widgets::qmlLocalizations(), std::nullopt);
      },
      QStringLiteral("schedule")};
}

// These factories use the host container and the console navigator and never touch page.player, so
// they work without a player's runtime.
void mountHostPages(ShellPageTable& pages) {
  using router::AppRouteId;
  // The setup wizard for the purpose the location names; where it leaves
  // to is the router's next location.
  pages[AppRouteId::hostSetup] = {
      QUrl(QStringLiteral("qrc:/qt/qml/Yosk/HostSetup/HostSetupScreen.qml")),
      [](const ShellPageContext& page) -> std::unique_ptr<QObject> {
        // For /host/setup?purpose=mode this is "mode"; without the query value an empty string
        // goes to the conversion below.
        const auto purpose = router::AppLocation::parse(page.location).queryValue("purpose").value_or("");
        auto model = std::make_unique<playback_host::HostSetupScreenModel>(
            *page.host, widgets::qmlLocalizations(), playback_host::hostSetupPurposeFromQuery(purpose));
        playback_host::HostConsoleNavigator* navigator = page.navigator;
        // The model is also the connection's context, so the connection ends with it. The posted
        // task holds copies of the navigator pointer and the path and nothing of the model,
        // because the model may be gone when the task runs.
        QObject::connect(model.get(), &playback_host::HostSetupScreenModel::navigateRequested, model.get(),
                         [navigator](const QString& path) {
                           // Later: the sender is the model that the new location replaces.
                           async::EventLoop::current().post([navigator, to = path.toStdString()] { navigator->go(to); });
                         });
        return model;
      },
      QStringLiteral("setup")};
  pages[AppRouteId::hostRoot] = {consolePage("HostOverviewScreen.qml"),
                                 [](const ShellPageContext& page) -> std::unique_ptr<QObject> {
                                   return std::make_unique<playback_host::HostOverviewModel>(consoleContext(page));
                                 },
                                 QStringLiteral("overview")};
  // The output and remove pages both act on one player, so they pass its id from the location
  // along with the console context.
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
        // Copied out of page, because the callbacks below run long after this call.
        playback_host::HostConsoleNavigator* navigator = page.navigator;
        // The callback for the zone quotas holds the port by value, which keeps it alive as long
        // as the navigation object does.
        auto port = page.host->read(playback_host::hostPresentationPortProvider);
        settings::HostSettingsNavigation navigation{
            .back = [navigator] { navigator->go("/host"); },
            .changeSetup = [navigator] { navigator->push("/host/setup?purpose=mode"); },
            .refreshZoneQuotas = [port] { return port->refreshZoneQuotas(); },
        };
        auto model =
            settings::makeHostSettingsScreenModel(*page.host, widgets::qmlLocalizations(), std::move(navigation));
        // The frame has its own console context and must be told to follow snapshots before it is
        // handed over.
        auto frame = std::make_unique<playback_host::HostFrameModel>(consoleContext(page));
        frame->followSnapshots();
        // After release() this function no longer deletes the frame; the model receives it as a
        // plain pointer.
        model->setFrame(frame.release());
        return model;
      }};
}

}  // namespace

// The settings factory keeps a reference to launcher, so launcher must outlive the table, its
// copies and the models made from it.
ShellPageTable appPages(update::UrlLauncher& launcher) {
  using router::AppRouteId;
  ShellPageTable pages;
  mountHostPages(pages);
  mountPlayerPages(pages);
  pages[AppRouteId::settings] = {
      QUrl(QStringLiteral("qrc:/qt/qml/Yosk/Settings/SettingsScreen.qml")),
      [&launcher](const ShellPageContext& page) -> std::unique_ptr<QObject> {
        // The query decides how the settings look and whether changing the setup is offered, so
        // the whole location is parsed and not just its path.
        const auto location = router::AppLocation::parse(page.location);
        settings::SettingsScreenOptions options;
        options.presentation = router::settingsPresentationOf(location);
        options.launcher = &launcher;
        // The player's settings also get the host container, next to the player's own container
        // used for the model.
        options.computer = page.host;
        // The callback is set only when the location asks for it and there is a router to push on;
        // otherwise the option keeps its default.
        if (router::settingsHasChangeSetup(location) && page.router) {
          AppRouter* appRouter = page.router;
          options.changeSetup = [appRouter] { appRouter->push("/host/setup?purpose=mode"); };
        }
        return settings::makeSettingsScreenModel(*page.player, widgets::qmlLocalizations(), options);
      }};
  return pages;
}

// The order matters: QML is installed before anything is loaded, the launcher is read before the
// pages that refer to it, and the model exists before App.qml, which receives it. A failed load
// does not throw; it is logged and leaves item_ null.
AppRoot::AppRoot(di::ProviderContainer& host, QQmlEngine& engine, QQuickWindow& window,
                 AppRootModel::PlayerModelsFactory playerModels, std::optional<ShellPageTable> pages,
                 PlayerShellChildrenFactory shellChildren)
    : connections_(std::make_unique<QObject>()) {
  installShellQml(engine);
  // An empty factory stands for the real player screens; a caller can pass its own to run the
  // shell without them.
  if (!playerModels) {
    playerModels = [](di::ProviderContainer& container, QObject* parent) -> std::unique_ptr<QObject> {
      return player::makePlayerScreenModels(container, parent);
    };
  }
  launcher_ = host.read(player::playerScreensUrlLauncherProvider);
  // Pages given by the caller replace the default table as a whole; the two are not merged.
  if (!pages) pages = appPages(*launcher_);
  model_ = std::make_unique<AppRootModel>(host, widgets::qmlLocalizations(), *launcher_, std::move(playerModels),
                                          std::move(*pages), std::move(shellChildren));
  // Every text follows the host container's locale.
  widgets::qmlLocalizations().follow(host);
  // Connected before App.qml is created, so warnings from its creation are logged too.
  // connections_ is the context object, so destroying it ends the connection even if the engine
  // lives on.
  QObject::connect(&engine, &QQmlEngine::warnings, connections_.get(), &logQmlErrors);
  window.setTitle(AppRootModel::title());

  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Yosk/Shell/App.qml")));
  if (!component.isReady()) {
    // Without a ready component there is nothing to create; the model stays, but no root item
    // appears.
    logQmlErrors(component.errors());
    return;
  }
  // The model is set as an initial property, so bindings in App.qml can read app from their first
  // evaluation. Setting it afterwards would let them run once with no model.
  QObject* created = component.createWithInitialProperties({{"app", QVariant::fromValue<QObject*>(model_.get())}});
  // The cast gives null both when creation failed and when the root is not a visual item.
  item_ = qobject_cast<QQuickItem*>(created);
  if (!item_) {
    // Nothing else owns an object of the wrong type, so it is deleted here; after a failed
    // creation the pointer is null and the delete does nothing.
    delete created;
    logQmlErrors(component.errors());
  }
}

AppRoot::~AppRoot() {
  // The item goes before the model, because its bindings read the model through app and would
  // otherwise be left with a destroyed object. If no item was created, this deletes a null
  // pointer, which has no effect.
  delete item_.data();
  model_.reset();
}

}  // namespace yosk::shell
