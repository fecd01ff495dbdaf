/*
 * Turns the player's output status and the result of the sound settings call into what a dialog
 * shows. Status arrives through the source's change stream, user actions leave through the event
 * loop to the actions and the launcher, and the single changed signal makes QML read the
 * properties again.
 */
#include "features/player/presentation/screens/audio_output_gate_model.h"

#include <QPointer>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "features/player/presentation/screens/player_screen_presentation.h"

namespace yosk::player {

AudioOutputGateModel::AudioOutputGateModel(PlayerScreenSource& source, PlayerScreenActions& actions,
                                           update::UrlLauncher& launcher, widgets::QmlLocalizations& l10n,
                                           QObject* parent)
    : QObject(parent), actions_(actions), launcher_(launcher), l10n_(l10n), status_(source.current().outputStatus) {
  changes_ = source.changes().listen([this](const PlayerScreenState& next) {
    // The source reports other changes of the player too. Without this check each of them would
    // clear the picker message.
    if (next.outputStatus == status_) return;
    status_ = next.outputStatus;
    // A new status closes the dialog or opens it afresh, without an old message.
    pickerFailed_ = false;
    Q_EMIT changed();
  });
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this, &AudioOutputGateModel::changed);
}

bool AudioOutputGateModel::dialogOpen() const { return outputDialogOpen(status_); }

QString AudioOutputGateModel::pickerMessage() const {
  return pickerFailed_ ? QString::fromStdString(outputPickerUnavailableMessage(l10n_.localizations())) : QString();
}

QString AudioOutputGateModel::text(const char* key) const {
  return QString::fromStdString(l10n_.localizations().text(key));
}

void AudioOutputGateModel::shown() {
  async::QtEventLoop::dispatch([this] {
    // The flag is tested and set inside the dispatched task, so of two quick calls the second
    // finds it set and does nothing.
    if (checked_) return;
    checked_ = true;
    actions_.checkOutput();
  });
}

void AudioOutputGateModel::openSoundSettings() {
  async::QtEventLoop::dispatch([this] {
    actions_.showOutputPicker([self = QPointer<AudioOutputGateModel>(this)](bool opened) {
      // The answer may come after the model is gone, which leaves the QPointer null. An unchanged
      // result is dropped as well: opened with no earlier failure compares false with false and
      // emits nothing.
      if (!self || self->pickerFailed_ == !opened) return;
      self->pickerFailed_ = !opened;
      Q_EMIT self->changed();
    });
  });
}

void AudioOutputGateModel::getHelp() {
  async::QtEventLoop::dispatch([this] { launcher_.launch(platform::audioOutputTroubleshootingUrl); });
}

}  // namespace yosk::player
