#pragma once
// The view models of one player's screens, handed to every component as
// `player`: player.nowPlaying, player.queue, player.volume,
// player.outputGate. Loop thread.
#include <QObject>

#include <memory>

#include "core/logging/app_logger.h"
#include "core/update/update_http_client.h"
#include "features/player/presentation/screens/audio_output_gate_model.h"
#include "features/player/presentation/screens/now_playing_model.h"
#include "features/player/presentation/screens/player_queue_model.h"
#include "features/player/presentation/screens/player_volume_model.h"

class QQmlEngine;

namespace yosk::player {

class PlayerScreenModels : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* nowPlaying READ nowPlaying CONSTANT)
  Q_PROPERTY(QObject* queue READ queue CONSTANT)
  Q_PROPERTY(QObject* volume READ volume CONSTANT)
  Q_PROPERTY(QObject* outputGate READ outputGate CONSTANT)

 public:
  // Everything passed in must outlive the models and the actions they started.
  PlayerScreenModels(PlayerScreenSource& source, PlayerControls& controls, LocalActionRunner& runner,
                     logging::ScopedAppLogger logger, update::UrlLauncher& launcher, widgets::QmlLocalizations& l10n,
                     QObject* parent = nullptr);
  ~PlayerScreenModels() override;

  NowPlayingModel* nowPlaying() const { return nowPlaying_; }
  PlayerQueueModel* queue() const { return queue_; }
  PlayerVolumeModel* volume() const { return volume_; }
  AudioOutputGateModel* outputGate() const { return outputGate_; }

 private:
  PlayerScreenActions actions_;
  NowPlayingModel* nowPlaying_;
  PlayerQueueModel* queue_;
  PlayerVolumeModel* volume_;
  AudioOutputGateModel* outputGate_;
};

// Makes "import Yosk.Player" (the player's screen components) and the shared
// components available to `engine`.
void installPlayerScreensQml(QQmlEngine& engine);

}  // namespace yosk::player
