#pragma once
// The view model of the download buttons and the downloads screen over a
// DownloadsScreenSource and DownloadsActions. Tracks reach it from QML as
// maps {id, title, artist, playlistName, channelId}. Loop thread; QML calls
// enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "core/async/stream.h"
#include "features/downloads/presentation/downloads_action_launcher.h"
#include "features/downloads/presentation/downloads_presentation.h"

namespace yosk::widgets {
class QmlLocalizations;
}

namespace yosk::downloads {

class DownloadsModel : public QObject {
  Q_OBJECT
  // Rises on every change: the buttons' bindings read it to be re-evaluated.
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  Q_PROPERTY(QString usedText READ usedText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  // Each {key, title, canPlay, rows: [{id, title, artist, playlistName,
  // channelId, showProgress, progress, statusText}]}.
  Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)

 public:
  // `source` and the launcher's actions must outlive the model.
  DownloadsModel(DownloadsScreenSource& source, DownloadsActionLauncher& launcher, widgets::QmlLocalizations& l10n,
                 QObject* parent = nullptr);

  int revision() const { return revision_; }
  QString usedText() const { return QString::fromStdString(view_.usedText); }
  bool empty() const { return view_.empty; }
  QVariantList groups() const;

  // {kind: "downloaded" | "progress" | "download", progress, tooltip, warning}.
  Q_INVOKABLE QVariantMap playlistButton(const QVariantList& tracks) const;
  // {kind: "download" | "progress" | "downloaded" | "retry", progress, tooltip}.
  Q_INVOKABLE QVariantMap trackButton(const QString& trackId) const;

  Q_INVOKABLE void downloadAll(const QVariantList& tracks);
  // The track button's tap: download, cancel or retry; on a downloaded
  // track it does nothing (the button offers deleteDownload instead).
  Q_INVOKABLE void trackTap(const QVariantMap& track);
  Q_INVOKABLE void deleteDownload(const QString& trackId);
  Q_INVOKABLE void playGroup(const QString& key);
  Q_INVOKABLE void deleteGroup(const QString& key);

 signals:
  void changed();

 private:
  void refresh();
  const DownloadGroup* groupOf(const std::string& key) const;

  DownloadsScreenSource& source_;
  DownloadsActionLauncher& launcher_;
  widgets::QmlLocalizations& l10n_;
  DownloadsSnapshot snapshot_;
  std::vector<DownloadGroup> groups_;
  DownloadsScreenView view_;
  int revision_ = 0;
  async::Subscription changes_;
};

// A track map from QML as a PlayerTrack (the fields the downloads use).
player::PlayerTrack playerTrackFromMap(const QVariantMap& map);

}  // namespace yosk::downloads
