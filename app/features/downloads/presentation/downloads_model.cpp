/*
 * Keeps the latest downloads snapshot, turns it into what QML binds to, and sends QML's requests
 * the other way. A new snapshot or a locale change runs refresh(), which derives the groups and
 * the screen view again, raises the revision and signals the change; the button methods present
 * the stored snapshot on demand. Requests copy their arguments into a closure given to
 * QtEventLoop::dispatch and go out through the launcher. They leave the snapshot untouched: a
 * result shows once the source sends a new one.
 */
#include "features/downloads/presentation/downloads_model.h"

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"

namespace yosk::downloads {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

// The names are the strings QML compares under "kind". The final return covers download and also a
// value outside the enum.
const char* playlistKindName(PlaylistDownloadButtonView::Kind kind) {
  switch (kind) {
    case PlaylistDownloadButtonView::Kind::downloaded: return "downloaded";
    case PlaylistDownloadButtonView::Kind::progress: return "progress";
    case PlaylistDownloadButtonView::Kind::download: break;
  }
  return "download";
}

const char* trackKindName(TrackDownloadButtonView::Kind kind) {
  switch (kind) {
    case TrackDownloadButtonView::Kind::progress: return "progress";
    case TrackDownloadButtonView::Kind::downloaded: return "downloaded";
    case TrackDownloadButtonView::Kind::retry: return "retry";
    case TrackDownloadButtonView::Kind::download: break;
  }
  return "download";
}

std::vector<player::PlayerTrack> tracksFrom(const QVariantList& list) {
  std::vector<player::PlayerTrack> tracks;
  for (const auto& item : list) tracks.push_back(playerTrackFromMap(item.toMap()));
  return tracks;
}
}  // namespace

// A missing key becomes an empty string, not an error. For channelId that matters: groupDownloads
// then groups the track by its playlist name.
player::PlayerTrack playerTrackFromMap(const QVariantMap& map) {
  player::PlayerTrack track;
  track.id = map.value("id").toString().toStdString();
  track.title = map.value("title").toString().toStdString();
  track.artist = map.value("artist").toString().toStdString();
  track.playlistName = map.value("playlistName").toString().toStdString();
  track.channelId = map.value("channelId").toString().toStdString();
  return track;
}

DownloadsModel::DownloadsModel(DownloadsScreenSource& source, DownloadsActionLauncher& launcher,
                               widgets::QmlLocalizations& l10n, QObject* parent)
    : QObject(parent), source_(source), launcher_(launcher), l10n_(l10n), snapshot_(source.current()) {
  changes_ = source_.changes().listen([this](const DownloadsSnapshot& next) {
    snapshot_ = next;
    refresh();
  });
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this, [this] { refresh(); });
  // Derived directly and not through refresh(), so construction leaves the revision at 0 and emits
  // nothing.
  groups_ = groupDownloads(snapshot_.entries);
  view_ = presentDownloadsScreen(snapshot_, l10n_.localizations());
}

// Both derived members are rebuilt from the same snapshot, and the revision is raised, before the
// signal goes out, because bindings read the properties again in response to it.
void DownloadsModel::refresh() {
  groups_ = groupDownloads(snapshot_.entries);
  view_ = presentDownloadsScreen(snapshot_, l10n_.localizations());
  ++revision_;
  Q_EMIT changed();
}

// Walks view_ and groups_ in step, since a view row has no playlist name or channel id of its own.
// The shared indexes hold because both come from one snapshot and presentDownloadsScreen adds one
// group per DownloadGroup and one row per entry, in order. Filtering or sorting in just one of
// them would pair rows with the wrong tracks or read past the end.
QVariantList DownloadsModel::groups() const {
  QVariantList out;
  for (std::size_t g = 0; g < view_.groups.size(); ++g) {
    const auto& group = view_.groups[g];
    QVariantList rows;
    for (std::size_t r = 0; r < group.rows.size(); ++r) {
      const auto& row = group.rows[r];
      const auto& track = groups_[g].entries[r].track;
      rows.push_back(QVariantMap{{"id", q(row.trackId)},
                                 {"title", q(row.title)},
                                 {"artist", q(row.artist)},
                                 {"playlistName", q(track.playlistName)},
                                 {"channelId", q(track.channelId)},
                                 {"showProgress", row.showProgress},
                                 {"progress", row.progress},
                                 {"statusText", q(row.statusText)}});
    }
    out.push_back(QVariantMap{{"key", q(group.key)}, {"title", q(group.title)}, {"canPlay", group.canPlay},
                              {"rows", rows}});
  }
  return out;
}

QVariantMap DownloadsModel::playlistButton(const QVariantList& tracks) const {
  const auto view = presentPlaylistDownloadButton(tracksFrom(tracks), snapshot_, l10n_.localizations());
  return {{"kind", playlistKindName(view.kind)},
          {"progress", view.progress},
          {"tooltip", q(view.tooltip)},
          {"warning", view.warning}};
}

QVariantMap DownloadsModel::trackButton(const QString& trackId) const {
  const auto view = presentTrackDownloadButton(snapshot_.statusOf(trackId.toStdString()), l10n_.localizations());
  return {{"kind", trackKindName(view.kind)}, {"progress", view.progress}, {"tooltip", q(view.tooltip)}};
}

void DownloadsModel::downloadAll(const QVariantList& tracks) {
  // The list is converted before the dispatch, so the closure holds its own tracks and no
  // reference to the caller's list.
  async::QtEventLoop::dispatch([this, tracks = tracksFrom(tracks)]() mutable {
    launcher_.launch([tracks = std::move(tracks)](DownloadsActions& a) { return a.downloadAll(tracks); });
  });
}

void DownloadsModel::trackTap(const QVariantMap& map) {
  // The status is looked up when the closure runs, so the action fits the snapshot of that moment:
  // a queued track is cancelled, a failed one retried.
  async::QtEventLoop::dispatch([this, track = playerTrackFromMap(map)] {
    switch (presentTrackDownloadButton(snapshot_.statusOf(track.id), l10n_.localizations()).tap) {
      case TrackDownloadTap::download:
        launcher_.launch([track](DownloadsActions& a) { return a.download(track); });
        break;
      case TrackDownloadTap::cancel:
        launcher_.launch([id = track.id](DownloadsActions& a) { return a.cancel(id); });
        break;
      case TrackDownloadTap::retry:
        launcher_.launch([id = track.id](DownloadsActions& a) { return a.retry(id); });
        break;
      case TrackDownloadTap::offerDelete: break;
    }
  });
}

void DownloadsModel::deleteDownload(const QString& trackId) {
  async::QtEventLoop::dispatch([this, id = trackId.toStdString()] {
    launcher_.launch([id](DownloadsActions& a) { return a.deleteDownload(id); });
  });
}

// The pointer leads into groups_ and is valid until the next refresh() replaces that vector.
// Callers copy out what they need before launching.
const DownloadGroup* DownloadsModel::groupOf(const std::string& key) const {
  for (const auto& g : groups_) {
    if (g.key == key) return &g;
  }
  return nullptr;
}

void DownloadsModel::playGroup(const QString& key) {
  async::QtEventLoop::dispatch([this, key = key.toStdString()] {
    const auto* group = groupOf(key);
    // The key comes from an earlier view; its group may have left the snapshot since, and the call
    // then does nothing.
    if (!group) return;
    auto context = groupPlaybackContext(*group);
    // A group whose entries are still queued or have failed gives no tracks, so there is nothing
    // to play.
    if (context.tracks.empty()) return;
    launcher_.launch([context = std::move(context)](DownloadsActions& a) { return a.playGroup(context); });
  });
}

void DownloadsModel::deleteGroup(const QString& key) {
  async::QtEventLoop::dispatch([this, key = key.toStdString()] {
    const auto* group = groupOf(key);
    if (!group) return;
    // Unlike playGroup, this takes the ids of queued and failed entries too, so the whole group is
    // covered.
    launcher_.launch([ids = groupTrackIds(*group)](DownloadsActions& a) { return a.deleteGroup(ids); });
  });
}

}  // namespace yosk::downloads
