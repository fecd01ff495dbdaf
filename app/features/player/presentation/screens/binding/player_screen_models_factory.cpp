/*
 * Builds the screens' models out of what one player's container provides and keeps those objects
 * alive as long as the models. The models are given references, so the shared pointers behind them
 * move into a child object of the models. The opener of addresses is read from a provider as well,
 * so a container can override it.
 */
#include "features/player/presentation/screens/binding/player_screen_models_factory.h"

#include <QObject>

#include "core/logging/logging_providers.h"
#include "core/update/qt_update_http_client.h"
#include "core/widgets/qml_module.h"
#include "features/player/presentation/screens/binding/player_screen_binding_providers.h"

namespace yosk::player {

const di::Provider<std::shared_ptr<update::UrlLauncher>> playerScreensUrlLauncherProvider(
    "playerScreensUrlLauncherProvider",
    [](di::Ref) -> std::shared_ptr<update::UrlLauncher> { return std::make_shared<update::XdgUrlLauncher>(); });

namespace {

// A child of the models: QObject deletes it after the models' own
// destructor, so what the models refer to outlives them.
class HeldForModels final : public QObject {
 public:
  HeldForModels(QObject* parent, std::shared_ptr<PlayerScreenSource> source, std::shared_ptr<PlayerControls> controls,
                std::shared_ptr<LocalActionRunner> runner, std::shared_ptr<update::UrlLauncher> launcher)
      : QObject(parent),
        source_(std::move(source)),
        controls_(std::move(controls)),
        runner_(std::move(runner)),
        launcher_(std::move(launcher)) {}

 private:
  // Never read: holding these pointers is the whole purpose of the class.
  std::shared_ptr<PlayerScreenSource> source_;
  std::shared_ptr<PlayerControls> controls_;
  std::shared_ptr<LocalActionRunner> runner_;
  std::shared_ptr<update::UrlLauncher> launcher_;
};

}  // namespace

std::unique_ptr<PlayerScreenModels> makePlayerScreenModels(di::ProviderContainer& container, QObject* parent) {
  auto source = container.read(playerScreenSourceProvider);
  auto controls = container.read(playerControlsProvider);
  auto runner = container.read(localActionRunnerProvider);
  auto launcher = container.read(playerScreensUrlLauncherProvider);
  // The local pointers own the objects while the models are constructed. Moving them afterwards
  // changes the owner but not the address, so the references stay valid.
  auto models = std::make_unique<PlayerScreenModels>(*source, *controls, *runner,
                                                     container.read(logging::deviceRuntimeLoggerProvider), *launcher,
                                                     widgets::qmlLocalizations(), parent);
  // The plain `new` has an owner: QObject deletes children with their parent, here the models.
  new HeldForModels(models.get(), std::move(source), std::move(controls), std::move(runner), std::move(launcher));
  return models;
}

}  // namespace yosk::player
