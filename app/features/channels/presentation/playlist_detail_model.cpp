/*
 * Builds the detail page of one playlist in two stages: the metadata first, then the tracks if the
 * metadata says there are some. Every change runs refresh(), which resets the track-related fields
 * and fills them again for the state reached. It keeps two views of the tracks: context_ in
 * playlist order, which is what gets played, and rows_ in display order, which is what the user
 * taps. Playback, retry and scheduling are queued on the loop and use what the last refresh()
 * stored.
 */
#include "features/channels/presentation/playlist_detail_model.h"

#include "core/async/qt_event_loop.h"
#include "core/logging/logging_providers.h"
#include "core/widgets/qml_localizations.h"
#include "features/channels/application/explore_state.h"
#include "features/channels/presentation/browse_pages_presentation.h"
#include "features/channels/presentation/playlist_playback.h"
#include "features/library/application/saved_playlists.h"

namespace yosk::channels {
namespace {

// A track as the download buttons take it.
QVariantMap downloadTrackOf(const player::PlayerTrack& track) {
  return {{"id", QString::fromStdString(track.id)},
          {"title", QString::fromStdString(track.title)},
          {"artist", QString::fromStdString(track.artist)},
          {"playlistName", QString::fromStdString(track.playlistName)},
          {"channelId", QString::fromStdString(track.channelId)}};
}

}  // namespace

// Listens to the metadata and the sort order at once, but not to the tracks; refresh() decides
// about those. The schedule device is followed before the first refresh(), which already asks for
// its id.
PlaylistDetailModel::PlaylistDetailModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                                         std::shared_ptr<ChannelsNavigator> navigator, std::string channelId,
                                         std::unique_ptr<QObject> downloads, QObject* parent)
    : ChannelsPageModel(container, l10n, std::move(navigator), parent),
      channelId_(std::move(channelId)),
      downloads_(std::move(downloads)) {
  const auto again = [this](const auto&, const auto&) { refresh(); };
  meta_.emplace(container_.listen(channelMetaProvider(channelId_), again));
  sort_.emplace(container_.listen(trackSortProvider(channelId_), again));
  followScheduleDevice();
  followSavedFlags();
  refresh();
}

PlaylistDetailModel::~PlaylistDetailModel() = default;

// Called on every refresh(), so it must be repeatable: an existing subscription is kept, and only
// a missing one is created. Dropping it also tells retry() that there are no tracks to load again.
void PlaylistDetailModel::followTracks(bool wanted) {
  if (!wanted) {
    tracks_.reset();
    return;
  }
  if (!tracks_) {
    tracks_.emplace(container_.listen(playlistDetailProvider(channelId_), [this](const auto&, const auto&) { refresh(); }));
  }
}

void PlaylistDetailModel::refresh() {
  // meta_ stays empty until its listen call has returned, so a refresh() arriving before that does
  // nothing.
  if (!meta_) return;
  const auto& texts = l10n_.localizations();
  const auto meta = container_.read(channelMetaProvider(channelId_));
  const auto* metaValue = meta.value();
  playlist_ = metaValue ? std::optional<Playlist>(metaValue->playlist) : std::nullopt;
  // An error counts as a failure only when there is no value. A failed reload that still holds the
  // old metadata keeps the page as it is.
  metaFailed_ = !metaValue && meta.hasError();
  title_ = playlist_ ? q(playlist_->name) : QString();
  canSave_ = playlist_ && !playlist_->editable;
  saved_ = playlist_ && library::isShownSaved(overrides_, *playlist_);
  saveLabel_ = q(texts.text(saved_ ? "playlistUnsave" : "playlistSave"));
  scheduleRequest_ = detailScheduleRequest(playlist_ ? &*playlist_ : nullptr, scheduleDeviceId());
  // Everything that depends on the tracks is dropped first, so a loading or failed page cannot
  // show old rows. Without context_, the play actions also do nothing.
  hero_.clear();
  rowMaps_.clear();
  downloadTracks_.clear();
  rows_.clear();
  context_.reset();
  hasDates_ = false;
  const auto sort = container_.read(trackSortProvider(channelId_));
  recentlyAdded_ = sort == TrackSort::recentlyAdded;

  // Must come before the tracks are read below, so that they are listened to by then. A playlist
  // with a count of zero never asks for its tracks.
  followTracks(playlist_ && playlist_->trackCount > 0);
  if (!playlist_) {
    state_ = metaFailed_ ? "error" : "loading";
  } else if (playlist_->trackCount == 0) {
    state_ = "empty";
    // With no track to take a cover from, the playlist's own gradient is used, and the count and
    // date lines are left out.
    hero_ = {{"name", q(playlist_->name)},
             {"artworkUrl", q(playlist_->artworkUrl)},
             {"gradient", static_cast<int>(playlist_->cover)}};
  } else {
    const auto tracks = container_.read(playlistDetailProvider(channelId_));
    if (!tracks.value()) {
      state_ = tracks.hasError() ? "error" : "loading";
    } else {
      state_ = "tracks";
      context_ = *tracks.value();
      rows_ = detailTrackRows(*context_, metaValue->addedDates, sort);
      // One time for the new-track count and all rows, so the headline and the marks on the rows
      // cannot disagree at a boundary.
      const auto now = container_.read(exploreClockProvider)();
      const auto fresh = newTrackCount(rows_, now);
      // The loaded list can be empty even though the metadata counted tracks, and front() on an
      // empty vector is undefined; hence the fixed gradient.
      const auto firstCover = context_->tracks.empty() ? widgets::CoverGradient::cafe : context_->tracks.front().cover;
      hero_ = {{"channelId", q(context_->channelId)},
               {"name", q(context_->channelName)},
               {"description", q(context_->description)},
               {"artworkUrl", q(context_->artworkUrl.value_or(""))},
               {"gradient", static_cast<int>(firstCover)},
               {"countLine", q(detailTrackCountLine(texts, context_->tracks.size()))},
               {"newLine", q(detailNewTracksLine(texts, fresh))}};
      // Numbers follow the display order from 1, so after sorting by date the newest track is
      // number 1, whatever its place in the playlist.
      int number = 1;
      for (const auto& row : rows_) {
        // A single dated row is enough to set this for the whole list.
        hasDates_ = hasDates_ || row.addedAt.has_value();
        const auto dates = addedDateTexts(texts, row.track.artist, row.addedAt, now);
        rowMaps_.push_back(QVariantMap{{"number", number++},
                                       {"title", q(row.track.title)},
                                       {"artist", q(row.track.artist)},
                                       {"duration", q(trackDurationText(row.track.duration))},
                                       {"dateCell", q(dates.cell)},
                                       {"dateTooltip", q(dates.tooltip)},
                                       {"subtitle", q(dates.subtitle)},
                                       {"isNew", dates.isNew},
                                       {"artworkUrl", q(row.track.artworkUrl.value_or(""))},
                                       {"gradient", static_cast<int>(row.track.cover)},
                                       {"track", downloadTrackOf(row.track)}});
      }
      // Taken from context_, not rows_, so the sort order does not change what is handed to the
      // download button.
      for (const auto& track : context_->tracks) downloadTracks_.push_back(downloadTrackOf(track));
    }
  }
  Q_EMIT changed();
}

void PlaylistDetailModel::retry() {
  async::QtEventLoop::dispatch([this] {
    // The metadata goes first because nothing else can load without it. When it is fine, tracks_
    // being set means that a track load was wanted; for an empty playlist neither branch applies.
    if (metaFailed_) {
      container_.invalidate(channelMetaProvider(channelId_));
    } else if (tracks_) {
      container_.invalidate(playlistDetailProvider(channelId_));
    }
  });
}

void PlaylistDetailModel::toggleSave() {
  // Passes on the saved state the page last showed. Editable playlists, and pages whose metadata
  // is not there yet, are ignored.
  if (canSave_) toggleSaved(q(channelId_), saved_);
}

void PlaylistDetailModel::setRecentlyAdded(bool recentlyAdded) {
  async::QtEventLoop::dispatch([this, recentlyAdded] {
    // Sets only the provider; its subscription then brings refresh(), which sorts the loaded
    // tracks again and updates recentlyAdded_.
    container_.read(trackSortProvider(channelId_).notifier())
        ->set(recentlyAdded ? TrackSort::recentlyAdded : TrackSort::playlistOrder);
  });
}

// The future may fail after the page is gone, so the text and the logger are fetched now and
// captured by value. The failure is logged in any case, but this is touched only once the shared
// alive flag says the page still exists.
void PlaylistDetailModel::start(async::Future<void> playing) {
  const auto failedText = q(l10n_.localizations().text("explorePlayFailed"));
  auto logger = container_.read(logging::deviceRuntimeLoggerProvider);
  async::detach(playing.catchError([this, alive = alive_, failedText, logger](std::exception_ptr error) mutable {
    logger.warn("explore.play", "play now failed", error);
    if (*alive) Q_EMIT message(failedText);
  }));
}

void PlaylistDetailModel::play() {
  async::QtEventLoop::dispatch([this] {
    // Index 0 of context_ is the playlist's first track, even when the sorted view shows another
    // one on top.
    if (context_) start(playPlaylist(container_, *context_, 0));
  });
}

void PlaylistDetailModel::shufflePlay() {
  async::QtEventLoop::dispatch([this] {
    if (context_) start(playPlaylistShuffled(container_, *context_));
  });
}

void PlaylistDetailModel::playRow(int displayIndex) {
  async::QtEventLoop::dispatch([this, displayIndex] {
    if (!context_ || displayIndex < 0 || displayIndex >= static_cast<int>(rows_.size())) return;
    // Turns the display position into the playlist position. If tracks A, B, C are shown as C, B,
    // A, tapping row 0 gives playlistIndex 2, and C plays from its place in the unsorted playlist.
    start(playPlaylist(container_, *context_, rows_[static_cast<std::size_t>(displayIndex)].playlistIndex));
  });
}

void PlaylistDetailModel::addToSchedule() {
  async::QtEventLoop::dispatch([this] {
    // Empty unless the last refresh() could form a request, which takes both the playlist and a
    // schedule device.
    if (scheduleRequest_) addChannelToSchedule(*scheduleRequest_);
  });
}

}  // namespace yosk::channels
