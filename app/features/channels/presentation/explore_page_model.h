#pragma once
// The explore page's view model: greeting, hero, the venue and vocals
// shelves, the stations shelf, the browse section and its tiles, each with
// its own loading and error state; "Play now" on the lead and the
// alternates, "Add to schedule" on the lead. Decisions come from
// explore_presentation. Loop thread; QML calls enter through
// QtEventLoop::dispatch.
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <map>

#include "features/channels/presentation/channels_page_model.h"
#include "features/channels/presentation/explore_presentation.h"

namespace yosk::station {
class StationShelfModel;
}

namespace yosk::channels {

class ExplorePageModel : public ChannelsPageModel {
  Q_OBJECT
  Q_PROPERTY(QString greeting READ greeting NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  // "loading", "error", "none" or "lead".
  Q_PROPERTY(QString heroState READ heroState NOTIFY changed)
  Q_PROPERTY(QVariantMap lead READ lead NOTIFY changed)
  Q_PROPERTY(QVariantList alternates READ alternates NOTIFY changed)
  // The lead's "Add to schedule": offered while the schedule's device is known.
  Q_PROPERTY(bool canAddToSchedule READ canAddToSchedule NOTIFY changed)
  // The add-to-schedule flow's requests for snack bars and the slot form.
  Q_PROPERTY(QObject* schedule READ schedule CONSTANT)
  // The "Radio" shelf (StationRadioSection's model).
  Q_PROPERTY(QObject* stations READ stations CONSTANT)
  // Each: state ("none", "placeholder", "loading", "error", "empty", "page"),
  // title, subtitle, seeAll, playlists.
  Q_PROPERTY(QVariantMap venueShelf READ venueShelf NOTIFY changed)
  Q_PROPERTY(QVariantMap vocalsShelf READ vocalsShelf NOTIFY changed)
  Q_PROPERTY(QVariantMap instrumentalShelf READ instrumentalShelf NOTIFY changed)
  Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
  // "loading", "error" or "tiles".
  Q_PROPERTY(QString tilesState READ tilesState NOTIFY changed)
  Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)

 public:
  ExplorePageModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                   std::shared_ptr<ChannelsNavigator> navigator, QObject* parent = nullptr);
  ~ExplorePageModel() override;

  QString greeting() const { return greeting_; }
  QString subtitle() const { return subtitle_; }
  QString heroState() const { return heroState_; }
  QVariantMap lead() const { return lead_; }
  QVariantList alternates() const { return alternates_; }
  bool canAddToSchedule() const { return scheduleRequest_.has_value(); }
  QObject* schedule() const { return scheduleModel(); }
  QObject* stations() const;
  QVariantMap venueShelf() const { return shelfRows_.value("venue").toMap(); }
  QVariantMap vocalsShelf() const { return shelfRows_.value("vocals").toMap(); }
  QVariantMap instrumentalShelf() const { return shelfRows_.value("instrumental").toMap(); }
  QVariantList tabs() const { return tabs_; }
  QString tilesState() const { return tilesState_; }
  QVariantList tiles() const { return tiles_; }
  BrowseDimension selectedDimension() const { return dimension_; }

  Q_INVOKABLE void openSearch();
  Q_INVOKABLE void playPlaylist(const QString& channelId);
  // A failure is logged under "explore.schedule" and told.
  Q_INVOKABLE void addLeadToSchedule();
  Q_INVOKABLE void selectTab(int index);
  Q_INVOKABLE void openTile(const QString& key);
  // "venue", "vocals" or "instrumental".
  Q_INVOKABLE void seeAll(const QString& shelf);
  Q_INVOKABLE void retryShelf(const QString& shelf);
  Q_INVOKABLE void retryHero();
  Q_INVOKABLE void retryTaxonomy();
  Q_INVOKABLE void openAllPlaylists();

 protected:
  void refresh() override;

 private:
  struct ShelfSlot {
    std::optional<PlaylistShelf> shelf;
    std::optional<di::ProviderSubscription> subscription;
  };
  void follow(const std::string& name, std::optional<PlaylistShelf> shelf);
  QVariantMap shelfRow(const std::string& name, bool contextLoading) const;

  std::optional<di::ProviderSubscription> context_, taxonomy_, label_;
  station::StationShelfModel* stations_;
  std::optional<ChannelScheduleRequest> scheduleRequest_;
  std::map<std::string, ShelfSlot> shelves_;
  BrowseDimension dimension_ = BrowseDimension::venue;
  bool refreshing_ = false;

  QString greeting_, subtitle_, heroState_, tilesState_;
  QVariantMap lead_, shelfRows_;
  QVariantList alternates_, tabs_, tiles_;
};

}  // namespace yosk::channels
