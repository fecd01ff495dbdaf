#pragma once
// The view model of the volume control: a mute button and a 0..100 slider
// that sets the level live while dragged and commits it on release. Loop
// thread; QML calls enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>

#include "core/async/stream.h"
#include "features/player/presentation/screens/player_screen_actions.h"
#include "features/player/presentation/screens/player_screen_presentation.h"
#include "features/player/presentation/screens/player_screen_source.h"

namespace yosk::widgets {
class QmlLocalizations;
}

namespace yosk::player {

class PlayerVolumeModel : public QObject {
  Q_OBJECT
  // What the slider shows: the drag, else the level (0 while muted).
  Q_PROPERTY(int value READ value NOTIFY changed)
  Q_PROPERTY(bool muted READ muted NOTIFY changed)
  Q_PROPERTY(QString muteLabel READ muteLabel NOTIFY changed)
  Q_PROPERTY(QString volumeLabel READ volumeLabel NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)

 public:
  // `source` and `actions` must outlive the model.
  PlayerVolumeModel(PlayerScreenSource& source, PlayerScreenActions& actions, widgets::QmlLocalizations& l10n,
                    QObject* parent = nullptr);

  int value() const { return slider_.shownPercent(state_.volume); }
  bool muted() const { return state_.volume.muted; }
  QString muteLabel() const;
  QString volumeLabel() const;
  bool enabled() const { return state_.settled; }

  // The slider moved to `percent` while pressed.
  Q_INVOKABLE void move(int percent);
  // The slider was let go at `percent`.
  Q_INVOKABLE void release(int percent);
  Q_INVOKABLE void toggleMute();

 signals:
  void changed();

 private:
  PlayerScreenActions& actions_;
  widgets::QmlLocalizations& l10n_;
  PlayerScreenState state_;
  VolumeSlider slider_;
  async::Subscription changes_;
};

}  // namespace yosk::player
