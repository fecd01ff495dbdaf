#pragma once
// The view model behind App.qml: the router's current location as a page
// (its component, title, player and branch), the player's runtime scope
// (its pages over its own container, the wait, or a failure surface) and
// the shell's navigation. QML calls enter through QtEventLoop::dispatch.
// Loop thread; the host container must outlive the model.
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/async/stream.h"
#include "core/di/di.h"
#include "core/update/update_http_client.h"
#include "features/playback_host/presentation/console/host_console_models.h"
#include "features/playback_host/presentation/console/host_console_navigator.h"
#include "features/shell/application/app_router.h"
#include "features/shell/application/device_runtime_surface.h"
#include "features/shell/application/shell_layout.h"
#include "features/shell/presentation/player_shell_model.h"

namespace yosk::widgets {
class QmlLocalizations;
class UpdateBannerModel;
}  // namespace yosk::widgets

namespace yosk::playback_host {
class OutputPickerModel;
}

namespace yosk::shell {

// The console's pages go where the shell's router takes them.
class RouterConsoleNavigator final : public playback_host::HostConsoleNavigator {
 public:
  explicit RouterConsoleNavigator(AppRouter& router) : router_(router) {}
  void go(const std::string& path) override { router_.go(path); }
  void push(const std::string& path) override { router_.push(path); }
  bool pop() override;

 private:
  AppRouter& router_;
};

// What a page's model is made from: the location, the host's container and
// the navigator and, on a player's page, its running container.
struct ShellPageContext {
  std::string location;
  di::ProviderContainer* player = nullptr;
  AppRouter* router = nullptr;
  di::ProviderContainer* host = nullptr;
  playback_host::HostConsoleNavigator* navigator = nullptr;
};
// The component a route mounts and the model handed to its property
// `property`; with `property` empty, each dynamic property of the model is
// handed to the page's property of that name.
struct ShellPageMount {
  QUrl component;
  std::function<std::unique_ptr<QObject>(const ShellPageContext&)> model;
  QString property = QStringLiteral("model");
};
// By route: one line per built page; a route without one shows the
// placeholder with its title.
using ShellPageTable = std::map<router::AppRouteId, ShellPageMount>;

class AppRootModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString location READ location NOTIFY locationChanged)
  Q_PROPERTY(QString pageTitleKey READ pageTitleKey NOTIFY locationChanged)
  Q_PROPERTY(QUrl pageSource READ pageSource NOTIFY locationChanged)
  Q_PROPERTY(QObject* pageModel READ pageModel NOTIFY locationChanged)
  // What the mounted page is created with, by property name.
  Q_PROPERTY(QVariantMap pageProperties READ pageProperties NOTIFY locationChanged)
  Q_PROPERTY(bool inPlayer READ inPlayer NOTIFY locationChanged)
  Q_PROPERTY(bool inShell READ inShell NOTIFY locationChanged)
  Q_PROPERTY(int branch READ branch NOTIFY locationChanged)
  // The player page is open above the shell (whose page stays as it was).
  Q_PROPERTY(bool playerPageOpen READ playerPageOpen NOTIFY locationChanged)
  Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY locationChanged)
  Q_PROPERTY(QVariantList destinations READ destinations CONSTANT)
  Q_PROPERTY(QString runtimeState READ runtimeState NOTIFY runtimeChanged)
  Q_PROPERTY(bool multiMode READ multiMode NOTIFY runtimeChanged)
  Q_PROPERTY(QString failureMessageKey READ failureMessageKey NOTIFY runtimeChanged)
  Q_PROPERTY(bool failureConcernsOutput READ failureConcernsOutput NOTIFY runtimeChanged)
  Q_PROPERTY(bool failureShowsDetail READ failureShowsDetail NOTIFY runtimeChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY runtimeChanged)
  Q_PROPERTY(QObject* player READ player NOTIFY runtimeChanged)
  // The running player's shell (PlayerShellModel); null unless it runs.
  Q_PROPERTY(QObject* shell READ shell NOTIFY runtimeChanged)
  // The failure surface's output picker (OutputPickerModel): only in single
  // usage mode when the problem concerns the output.
  Q_PROPERTY(QObject* outputPicker READ outputPicker NOTIFY runtimeChanged)
  Q_PROPERTY(QString zoneName READ zoneName NOTIFY runtimeChanged)
  Q_PROPERTY(QString playerName READ playerName NOTIFY runtimeChanged)
  Q_PROPERTY(QString outputLabel READ outputLabel NOTIFY runtimeChanged)
  Q_PROPERTY(QObject* updateBanner READ updateBanner CONSTANT)
  Q_PROPERTY(QObject* exitQuestion READ exitQuestion CONSTANT)

 public:
  // Makes the player screens' models over a running player's container.
  using PlayerModelsFactory = std::function<std::unique_ptr<QObject>(di::ProviderContainer&, QObject* parent)>;

  // `shellChildren` makes the gates' and banners' models of a running
  // player's shell; by default the player's own.
  AppRootModel(di::ProviderContainer& host, widgets::QmlLocalizations& l10n, update::UrlLauncher& launcher,
               PlayerModelsFactory playerModels, ShellPageTable pages = {},
               PlayerShellChildrenFactory shellChildren = nullptr, QObject* parent = nullptr);
  ~AppRootModel() override;

  static QString title() { return QStringLiteral("YOSK ZUV"); }
  QString location() const;
  QString pageTitleKey() const;
  QUrl pageSource() const;
  QObject* pageModel() const { return pageModel_.get(); }
  QVariantMap pageProperties() const;
  bool inPlayer() const;
  bool inShell() const;
  int branch() const;
  bool playerPageOpen() const;
  bool canGoBack() const;
  QVariantList destinations() const;
  QString runtimeState() const;
  bool multiMode() const;
  QString failureMessageKey() const;
  bool failureConcernsOutput() const;
  bool failureShowsDetail() const;
  bool busy() const { return busy_; }
  QObject* player() const { return player_.get(); }
  QObject* shell() const;
  QObject* outputPicker() const;
  PlayerShellModel* shellModel() const { return shell_.get(); }
  QString zoneName() const;
  QString playerName() const;
  QString outputLabel() const;
  QObject* updateBanner() const;
  QObject* exitQuestion() { return exitQuestion_.get(); }

  // The window's close: true at once when none of the snapshot's players
  // plays, else the venue's answer to the console's exit question.
  async::Future<bool> confirmExit(const playback_host::HostPresentationSnapshot& snapshot);

  // The container the current player's pages read; null unless it runs.
  di::ProviderContainer* playerContainer() const { return playerContainer_.get(); }
  const DeviceRuntimeSurface& surface() const { return surface_; }

  Q_INVOKABLE QVariantMap layoutFor(double width) const;
  Q_INVOKABLE void selectBranch(int index);
  Q_INVOKABLE void go(const QString& uri);
  Q_INVOKABLE void back();
  // The player page of the current player, unless it is already showing.
  Q_INVOKABLE void openPlayer();
  // Leaves the player page: back to the page below it, else to the explore page.
  Q_INVOKABLE void closePlayer();
  Q_INVOKABLE void retry();
  Q_INVOKABLE void backToPlayerList();
  Q_INVOKABLE void openComputerSettings();

 signals:
  void locationChanged();
  void runtimeChanged();

 private:
  void onLocation();
  // What the pages show: the current location, or under the player page
  // the player's shell page below it (none when there is none).
  void followContent();
  void refreshRuntime();
  // Makes the mounted page's model again when the page or its container changed.
  void remountPage();
  void dropPageModel();
  // Makes or drops the failure surface's picker for the current surface.
  void refreshOutputPicker();
  const playback_host::HostDeviceView* currentRow() const;
  // A page of a player that runs inside its runtime scope (not its output
  // or remove page, which belong to the console).
  bool inPlayerScope() const;

  di::ProviderContainer& host_;
  widgets::QmlLocalizations& l10n_;
  PlayerModelsFactory playerModels_;
  std::shared_ptr<AppRouter> router_;
  std::unique_ptr<RouterConsoleNavigator> navigator_;
  std::unique_ptr<playback_host::HostFrameModel> exitQuestion_;
  di::ProviderSubscription routerKept_;
  di::ProviderSubscription snapshots_;
  async::Subscription locations_;
  std::optional<ShellPage> page_;
  std::optional<ShellPage> content_;
  std::string contentLocation_;
  std::optional<playback_host::HostPresentationSnapshot> snapshot_;
  DeviceRuntimeSurface surface_ = DeviceRuntimeShowWait{};
  std::shared_ptr<di::ProviderContainer> playerContainer_;
  std::unique_ptr<QObject> player_;
  PlayerShellChildrenFactory shellChildren_;
  std::unique_ptr<PlayerShellModel> shell_;
  std::unique_ptr<playback_host::OutputPickerModel> outputPicker_;
  std::string outputPickerFor_;
  ShellPageTable pages_;
  std::unique_ptr<QObject> pageModel_;
  QString pageModelProperty_;
  std::string pageModelFor_;
  di::ProviderContainer* pageModelContainer_ = nullptr;
  std::unique_ptr<widgets::UpdateBannerModel> updateBanner_;
  bool busy_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace yosk::shell
