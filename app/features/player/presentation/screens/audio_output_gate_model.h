#pragma once
// The view model of AudioOutputGate: it asks for a fresh output status when
// the gate is first shown, and its dialog is open exactly while no output
// device exists. Loop thread; QML calls enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>

#include "core/async/stream.h"
#include "core/update/update_http_client.h"
#include "features/player/presentation/screens/player_screen_actions.h"
#include "features/player/presentation/screens/player_screen_source.h"

namespace yosk::widgets {
class QmlLocalizations;
}

namespace yosk::player {

class AudioOutputGateModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(QString openSettingsLabel READ openSettingsLabel NOTIFY changed)
  Q_PROPERTY(QString getHelpLabel READ getHelpLabel NOTIFY changed)
  // Empty until the sound settings could not be opened.
  Q_PROPERTY(QString pickerMessage READ pickerMessage NOTIFY changed)

 public:
  // `source`, `actions` and `launcher` must outlive the model.
  AudioOutputGateModel(PlayerScreenSource& source, PlayerScreenActions& actions, update::UrlLauncher& launcher,
                       widgets::QmlLocalizations& l10n, QObject* parent = nullptr);

  bool dialogOpen() const;
  QString title() const { return text("audioOutputUnavailableTitle"); }
  QString body() const { return text("audioOutputUnavailableBody"); }
  QString openSettingsLabel() const { return text("audioOutputOpenSettings"); }
  QString getHelpLabel() const { return text("audioOutputGetHelp"); }
  QString pickerMessage() const;

  // The gate appeared; only the first call checks the output.
  Q_INVOKABLE void shown();
  Q_INVOKABLE void openSoundSettings();
  Q_INVOKABLE void getHelp();

 signals:
  void changed();

 private:
  QString text(const char* key) const;

  PlayerScreenActions& actions_;
  update::UrlLauncher& launcher_;
  widgets::QmlLocalizations& l10n_;
  platform::AudioOutputStatus status_;
  bool checked_ = false;
  bool pickerFailed_ = false;
  async::Subscription changes_;
};

}  // namespace yosk::player
