/*
 * Holds a ready-made view of the player for QML and offers the commands that act on it. The
 * getters read `view_`, which is made from `state_`, and only the picker message is kept apart.
 * Transport and mode commands leave the view alone: their effect comes back as a new state from
 * the source. All properties share one signal, so a single emission refreshes every binding.
 */
#pragma once
// The view model of the now-playing parts of the mini player, the player
// bar and the player page: track, transport, modes, seek bar and the output
// button. Loop thread; QML calls enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>

#include "core/async/stream.h"
#include "features/player/presentation/screens/player_screen_actions.h"
#include "features/player/presentation/screens/player_screen_presentation.h"
#include "features/player/presentation/screens/player_screen_source.h"

namespace yosk::widgets {
// A declaration is enough here, since this header only uses references to the class.
class QmlLocalizations;
}

namespace yosk::player {

class NowPlayingModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hasTrack READ hasTrack NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString artist READ artist NOTIFY changed)
  Q_PROPERTY(QString playlistName READ playlistName NOTIFY changed)
  Q_PROPERTY(int cover READ cover NOTIFY changed)
  Q_PROPERTY(QString artworkUrl READ artworkUrl NOTIFY changed)
  Q_PROPERTY(bool playing READ playing NOTIFY changed)
  Q_PROPERTY(QString playPauseLabel READ playPauseLabel NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool canTogglePlay READ canTogglePlay NOTIFY changed)
  Q_PROPERTY(bool canNext READ canNext NOTIFY changed)
  Q_PROPERTY(bool canPrevious READ canPrevious NOTIFY changed)
  Q_PROPERTY(bool canChangeModes READ canChangeModes NOTIFY changed)
  Q_PROPERTY(qreal progress READ progress NOTIFY changed)
  Q_PROPERTY(bool canSeek READ canSeek NOTIFY changed)
  Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
  Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
  // 0 off, 1 all, 2 one.
  Q_PROPERTY(int loopMode READ loopMode NOTIFY changed)
  Q_PROPERTY(QString loopLabel READ loopLabel NOTIFY changed)
  Q_PROPERTY(bool shuffle READ shuffle NOTIFY changed)
  Q_PROPERTY(bool equalizerActive READ equalizerActive NOTIFY changed)
  // Empty until the sound settings could not be opened.
  Q_PROPERTY(QString pickerMessage READ pickerMessage NOTIFY changed)

 public:
  // `source` and `actions` must outlive the model.
  NowPlayingModel(PlayerScreenSource& source, PlayerScreenActions& actions, widgets::QmlLocalizations& l10n,
                  QObject* parent = nullptr);

  bool hasTrack() const { return view_.hasTrack; }
  // fromStdString reads the bytes as UTF-8, so the texts in the view have to be UTF-8.
  QString title() const { return QString::fromStdString(view_.title); }
  QString artist() const { return QString::fromStdString(view_.artist); }
  QString playlistName() const { return QString::fromStdString(view_.playlistName); }
  // Handed to QML as a plain number, so the enum's values are part of what QML depends on.
  int cover() const { return static_cast<int>(view_.cover); }
  QString artworkUrl() const { return QString::fromStdString(view_.artworkUrl); }
  bool playing() const { return view_.playing; }
  QString playPauseLabel() const { return QString::fromStdString(view_.playPauseLabel); }
  bool busy() const { return view_.busy; }
  bool canTogglePlay() const { return view_.canTogglePlay; }
  bool canNext() const { return view_.canNext; }
  bool canPrevious() const { return view_.canPrevious; }
  bool canChangeModes() const { return view_.canChangeModes; }
  qreal progress() const { return view_.progress; }
  bool canSeek() const { return view_.canSeek; }
  QString positionText() const { return QString::fromStdString(view_.positionText); }
  QString durationText() const { return QString::fromStdString(view_.durationText); }
  // The cast relies on the enum's values being 0, 1 and 2 in the order given at the property;
  // reordering the enum would change what QML shows.
  int loopMode() const { return static_cast<int>(view_.loopMode); }
  QString loopLabel() const { return QString::fromStdString(view_.loopLabel); }
  bool shuffle() const { return view_.shuffle; }
  bool equalizerActive() const { return view_.equalizerActive; }
  QString pickerMessage() const { return pickerMessage_; }

  // Ignored while `canTogglePlay` is false; the other transport and mode commands follow their own
  // flags in the same way.
  Q_INVOKABLE void togglePlay();
  Q_INVOKABLE void next();
  Q_INVOKABLE void previous();
  // A fraction 0..1 of the track, from the seek bar.
  Q_INVOKABLE void seekTo(qreal fraction);
  Q_INVOKABLE void cycleLoopMode();
  Q_INVOKABLE void toggleShuffle();
  // Clears the old picker message first and sets a new one only if the answer is false.
  Q_INVOKABLE void showOutputPicker();

 signals:
  void changed();

 private:
  // Presents `state_` again and emits `changed` only when the result differs from `view_`.
  void refresh();

  // References that the model does not own.
  PlayerScreenSource& source_;
  PlayerScreenActions& actions_;
  widgets::QmlLocalizations& l10n_;
  // Kept next to the view because a seek target and a change of language both need the full state.
  PlayerScreenState state_;
  NowPlayingPresentation view_;
  // Already translated text, replaced when the locale changes.
  QString pickerMessage_;
  // Declared last and so destroyed first, before the state and the view its callback writes to.
  async::Subscription changes_;
};

}  // namespace yosk::player
