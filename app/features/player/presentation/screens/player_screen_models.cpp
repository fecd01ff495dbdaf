/*
 * Builds the four view models of one player's screens around one shared actions object, and makes
 * the screens' QML available to an engine.
 */
#include "features/player/presentation/screens/player_screen_models.h"

#include <QQmlEngine>

#include <mutex>

#include "core/widgets/qml_module.h"

// Stays outside the namespace because Q_INIT_RESOURCE declares a function that must be found at
// global scope.
static void initPlayerScreensResource() { Q_INIT_RESOURCE(yosk_player_screens_qml); }

namespace yosk::player {

PlayerScreenModels::PlayerScreenModels(PlayerScreenSource& source, PlayerControls& controls, LocalActionRunner& runner,
                                       logging::ScopedAppLogger logger, update::UrlLauncher& launcher,
                                       widgets::QmlLocalizations& l10n, QObject* parent)
    : QObject(parent),
      actions_(controls, runner, std::move(logger)),
      nowPlaying_(new NowPlayingModel(source, actions_, l10n, this)),
      queue_(new PlayerQueueModel(source, actions_, this)),
      volume_(new PlayerVolumeModel(source, actions_, l10n, this)),
      outputGate_(new AudioOutputGateModel(source, actions_, launcher, l10n, this)) {}

// The children go first: they use the actions.
PlayerScreenModels::~PlayerScreenModels() {
  // Left to the QObject base, the children would be deleted after actions_, a member, is already
  // destroyed. Deleting a child here also removes it from its parent, so it isn't deleted twice.
  delete outputGate_;
  delete volume_;
  delete queue_;
  delete nowPlaying_;
}

void installPlayerScreensQml(QQmlEngine& engine) {
  // The resource is registered once per process, while the shared components are installed for
  // every engine passed in.
  static std::once_flag once;
  std::call_once(once, [] { initPlayerScreensResource(); });
  widgets::installYoskQml(engine);
}

}  // namespace yosk::player
