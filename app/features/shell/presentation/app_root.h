#pragma once
// Mounts App over the host container: the root model, the QML item for the
// window and the window title. QML engine errors are logged under
// "app.crash". Loop thread; the host container must outlive the root.
#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <memory>
#include <optional>

#include "core/di/di.h"
#include "features/shell/presentation/app_root_model.h"

class QQmlEngine;
class QQuickWindow;

namespace yosk::shell {

// Makes "import Yosk.Shell" and the modules it uses available to `engine`.
void installShellQml(QQmlEngine& engine);

// The app's pages by route: the console's and each player's.
ShellPageTable appPages(update::UrlLauncher& launcher);

class AppRoot {
 public:
  // `playerModels` makes a running player's screen models, `pages` mounts
  // the built pages, `shellChildren` the shell's gates and banners; by
  // default the app's own.
  AppRoot(di::ProviderContainer& host, QQmlEngine& engine, QQuickWindow& window,
          AppRootModel::PlayerModelsFactory playerModels = nullptr, std::optional<ShellPageTable> pages = std::nullopt,
          PlayerShellChildrenFactory shellChildren = nullptr);
  ~AppRoot();

  // Null (and the errors logged) when App.qml did not load. The caller
  // takes the item over.
  QQuickItem* item() const { return item_.data(); }
  AppRootModel& model() const { return *model_; }

 private:
  std::shared_ptr<update::UrlLauncher> launcher_;
  std::unique_ptr<AppRootModel> model_;
  std::unique_ptr<QObject> connections_;
  QPointer<QQuickItem> item_;
};

}  // namespace yosk::shell
