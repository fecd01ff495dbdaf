/*
 * Turns the source's states into the view QML shows and passes presses on to the actions. Each
 * delivered state is kept, presented again and announced only if the view differs. Commands test
 * the view's flags inside the dispatched call, so what counts is the view at the time the call
 * runs.
 */
#include "features/player/presentation/screens/now_playing_model.h"

#include <QPointer>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"

namespace yosk::player {

NowPlayingModel::NowPlayingModel(PlayerScreenSource& source, PlayerScreenActions& actions,
                                 widgets::QmlLocalizations& l10n, QObject* parent)
    : QObject(parent), source_(source), actions_(actions), l10n_(l10n), state_(source.current()) {
  changes_ = source_.changes().listen([this](const PlayerScreenState& next) {
    state_ = next;
    refresh();
  });
  // Announces the change without comparing views, because the picker message is not part of
  // `view_` and a comparison would miss it.
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this, [this] {
    // The message is stored as translated text, so one that is showing has to be made again in the
    // new language.
    if (!pickerMessage_.isEmpty()) {
      pickerMessage_ = QString::fromStdString(outputPickerUnavailableMessage(l10n_.localizations()));
    }
    view_ = presentNowPlaying(state_, l10n_.localizations());
    Q_EMIT changed();
  });
  view_ = presentNowPlaying(state_, l10n_.localizations());
}

void NowPlayingModel::refresh() {
  auto next = presentNowPlaying(state_, l10n_.localizations());
  if (next == view_) return;
  view_ = std::move(next);
  Q_EMIT changed();
}

void NowPlayingModel::togglePlay() {
  async::QtEventLoop::dispatch([this] {
    if (view_.canTogglePlay) actions_.togglePlay();
  });
}

void NowPlayingModel::next() {
  async::QtEventLoop::dispatch([this] {
    if (view_.canNext) actions_.next();
  });
}

void NowPlayingModel::previous() {
  async::QtEventLoop::dispatch([this] {
    if (view_.canPrevious) actions_.previous();
  });
}

void NowPlayingModel::seekTo(qreal fraction) {
  async::QtEventLoop::dispatch([this, fraction] {
    // Without a target for this state and fraction the press is dropped.
    if (auto target = seekTarget(state_, fraction)) actions_.seek(*target);
  });
}

void NowPlayingModel::cycleLoopMode() {
  async::QtEventLoop::dispatch([this] {
    if (view_.canChangeModes) actions_.cycleLoopMode();
  });
}

void NowPlayingModel::toggleShuffle() {
  async::QtEventLoop::dispatch([this] {
    if (view_.canChangeModes) actions_.toggleShuffle();
  });
}

void NowPlayingModel::showOutputPicker() {
  async::QtEventLoop::dispatch([this] {
    // A message from an earlier attempt goes away before the new one starts.
    if (!pickerMessage_.isEmpty()) {
      pickerMessage_.clear();
      Q_EMIT changed();
    }
    // The answer may come after the model is gone; the QPointer is then null and the answer is
    // ignored.
    actions_.showOutputPicker([self = QPointer<NowPlayingModel>(this)](bool opened) {
      if (!self || opened) return;
      self->pickerMessage_ = QString::fromStdString(outputPickerUnavailableMessage(self->l10n_.localizations()));
      Q_EMIT self->changed();
    });
  });
}

}  // namespace yosk::player
