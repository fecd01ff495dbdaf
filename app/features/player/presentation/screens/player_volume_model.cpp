/*
 * Keeps a copy of the player's state, refreshed from the source's stream, and turns slider and
 * mute calls into player actions. Calls from QML are dispatched to the loop and dropped there
 * while the state is not settled.
 */
#include "features/player/presentation/screens/player_volume_model.h"

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"

namespace yosk::player {

PlayerVolumeModel::PlayerVolumeModel(PlayerScreenSource& source, PlayerScreenActions& actions,
                                     widgets::QmlLocalizations& l10n, QObject* parent)
    : QObject(parent), actions_(actions), l10n_(l10n), state_(source.current()) {
  // The stream does not replay the current value, hence the copy taken in the initialiser list. A
  // change of position alone updates the copy but emits nothing.
  changes_ = source.changes().listen([this](const PlayerScreenState& next) {
    const bool same = next.volume == state_.volume && next.settled == state_.settled;
    state_ = next;
    if (!same) Q_EMIT changed();
  });
  // The labels are translated on reading, so a new language must make QML read them again.
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this, &PlayerVolumeModel::changed);
}

QString PlayerVolumeModel::muteLabel() const {
  return QString::fromStdString(player::muteLabel(state_.volume, l10n_.localizations()));
}

QString PlayerVolumeModel::volumeLabel() const {
  return QString::fromStdString(l10n_.localizations().text("playerVolume"));
}

void PlayerVolumeModel::move(int percent) {
  async::QtEventLoop::dispatch([this, percent] {
    if (!state_.settled) return;
    // No result means no new level to send.
    if (auto live = slider_.move(percent)) {
      actions_.setVolume(*live);
      Q_EMIT changed();
    }
  });
}

void PlayerVolumeModel::release(int percent) {
  async::QtEventLoop::dispatch([this, percent] {
    if (!state_.settled) return;
    actions_.commitVolume(slider_.release(percent));
    Q_EMIT changed();
  });
}

void PlayerVolumeModel::toggleMute() {
  async::QtEventLoop::dispatch([this] {
    if (state_.settled) actions_.toggleMute();
  });
}

}  // namespace yosk::player
