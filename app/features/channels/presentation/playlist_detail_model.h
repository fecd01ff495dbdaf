#pragma once
// The playlist detail page's view model for one channel id: the metadata's
// and the tracks' own loading and error states, the hero, the save menu,
// the sort chips and the rows in display order; play, shuffle and play
// from a row (its tap and its menu); the download buttons of the playlist
// and of each track; "Add to schedule" while the schedule's device is known. Loop
// thread; QML calls enter through QtEventLoop::dispatch.
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

#include "features/channels/application/playlist_detail_state.h"
#include "features/channels/presentation/channels_page_model.h"

namespace yosk::channels {

class PlaylistDetailModel : public ChannelsPageModel {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  // "loading", "error", "empty" or "tracks".
  Q_PROPERTY(QString state READ state NOTIFY changed)
  // The save menu and toggle: shown unless the playlist is editable.
  Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
  Q_PROPERTY(bool saved READ saved NOTIFY changed)
  Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
  // channelId, name, description, artworkUrl, gradient, countLine, newLine.
  Q_PROPERTY(QVariantMap hero READ hero NOTIFY changed)
  Q_PROPERTY(bool recentlyAdded READ recentlyAdded NOTIFY changed)
  Q_PROPERTY(bool hasDates READ hasDates NOTIFY changed)
  // Each: number, title, artist, duration, dateCell, dateTooltip, subtitle,
  // isNew, artworkUrl, gradient, and the track for its download button.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  // The tracks the playlist's download button hands over, in playlist order;
  // each {id, title, artist, playlistName, channelId}.
  Q_PROPERTY(QVariantList downloadTracks READ downloadTracks NOTIFY changed)
  // The player's download widgets' models (none: no download buttons).
  Q_PROPERTY(QObject* downloads READ downloads CONSTANT)
  // "Add to schedule": offered while the schedule's device is known.
  Q_PROPERTY(bool canAddToSchedule READ canAddToSchedule NOTIFY changed)
  // The add-to-schedule flow's requests for snack bars and the slot form.
  Q_PROPERTY(QObject* schedule READ schedule CONSTANT)
  // Whether the playlist is the customer's own; the row menus take it.
  Q_PROPERTY(bool editable READ editable NOTIFY changed)

 public:
  // `downloads`: the player's download widgets' models, kept by the page.
  PlaylistDetailModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                      std::shared_ptr<ChannelsNavigator> navigator, std::string channelId,
                      std::unique_ptr<QObject> downloads = nullptr, QObject* parent = nullptr);
  ~PlaylistDetailModel() override;

  QString title() const { return title_; }
  QString state() const { return state_; }
  bool canSave() const { return canSave_; }
  bool saved() const { return saved_; }
  QString saveLabel() const { return saveLabel_; }
  QVariantMap hero() const { return hero_; }
  bool recentlyAdded() const { return recentlyAdded_; }
  bool hasDates() const { return hasDates_; }
  QVariantList rows() const { return rowMaps_; }
  QVariantList downloadTracks() const { return downloadTracks_; }
  QObject* downloads() const { return downloads_.get(); }
  bool canAddToSchedule() const { return scheduleRequest_.has_value(); }
  QObject* schedule() const { return scheduleModel(); }
  bool editable() const { return playlist_ && playlist_->editable; }

  // Invalidates only the load that failed.
  Q_INVOKABLE void retry();
  Q_INVOKABLE void toggleSave();
  Q_INVOKABLE void setRecentlyAdded(bool recentlyAdded);
  Q_INVOKABLE void play();
  Q_INVOKABLE void shufflePlay();
  // The row as displayed: plays the unsorted context from its playlist index.
  Q_INVOKABLE void playRow(int displayIndex);
  // The playlist on the schedule's device, proposing no times; a failure
  // is logged under "explore.schedule" and told.
  Q_INVOKABLE void addToSchedule();

 protected:
  void refresh() override;

 private:
  void followTracks(bool wanted);
  void start(async::Future<void> playing);

  std::string channelId_;
  std::optional<di::ProviderSubscription> meta_, sort_, tracks_;
  std::optional<player::PlaybackContext> context_;
  std::optional<Playlist> playlist_;
  std::optional<ChannelScheduleRequest> scheduleRequest_;
  std::vector<DetailTrackRow> rows_;
  bool metaFailed_ = false;

  QString title_, state_, saveLabel_;
  QVariantMap hero_;
  QVariantList rowMaps_, downloadTracks_;
  std::unique_ptr<QObject> downloads_;
  bool canSave_ = false;
  bool saved_ = false;
  bool recentlyAdded_ = false;
  bool hasDates_ = false;
};

}  // namespace yosk::channels
