#pragma once
// The view model of ScheduleScreen (the page of a player's schedule branch)
// and the "add to schedule" action of the channel screens. Both ask QML for
// snack bars, dialogs and the slot form through `ui`. Loop thread; QML calls
// enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

#include "features/player/presentation/routes/player_routes.h"
#include "features/schedule/presentation/add_to_schedule_flow.h"
#include "features/schedule/presentation/schedule_screen.h"
#include "features/schedule/presentation/schedule_ui_bridge.h"

namespace yosk::schedule {

// Where the schedule's screens navigate.
struct ScheduleNavigation {
  std::function<player::RouteLocation()> location;
  std::function<void(const std::string&)> replace;
};

class ScheduleScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* ui READ ui CONSTANT)
  // "progress", "failed", "readOnly" or "editor".
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(bool updatedElsewhere READ updatedElsewhere NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(QString zoneLine READ zoneLine NOTIFY changed)
  // Each {title, emptyMessage, description, expanded, collapsible, addLabel, cards: [{times,
  // overnight, seasonLabel, weekdays, sourceName, volumeText, volumeLabel, shuffle, channelLine,
  // playNowEnabled}]}.
  Q_PROPERTY(QVariantMap defaults READ defaults NOTIFY changed)
  Q_PROPERTY(QVariantMap seasonal READ seasonal NOTIFY changed)
  Q_PROPERTY(QString errorLine READ errorLine NOTIFY changed)
  Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)

 public:
  ScheduleScreenModel(di::ProviderContainer& container, ScheduleNavigation navigation, widgets::QmlLocalizations& l10n,
                      std::optional<logging::ScopedAppLogger> logger, QObject* parent = nullptr);
  ~ScheduleScreenModel() override;

  QObject* ui() { return bridge_; }
  QString body() const;
  QString message() const { return QString::fromStdString(screen_->view().message); }
  bool updatedElsewhere() const { return screen_->view().updatedElsewhere; }
  bool enabled() const { return screen_->view().enabled; }
  QString zoneLine() const { return QString::fromStdString(screen_->view().zoneLine); }
  QVariantMap defaults() const;
  QVariantMap seasonal() const;
  QString errorLine() const { return QString::fromStdString(screen_->view().errorLine); }
  bool saveEnabled() const { return screen_->view().saveEnabled; }
  bool saving() const { return screen_->view().saving; }

  Q_INVOKABLE void refresh();
  Q_INVOKABLE void setEnabled(bool enabled);
  Q_INVOKABLE void add(bool seasonal);
  Q_INVOKABLE void edit(bool seasonal, int index);
  Q_INVOKABLE void remove(bool seasonal, int index);
  Q_INVOKABLE void save();
  Q_INVOKABLE void reload();
  Q_INVOKABLE void setSeasonalExpanded(bool expanded);
  Q_INVOKABLE void runNow(bool seasonal, int index);

 signals:
  void changed();
  void refreshed();

 private:
  ScheduleUiBridge* bridge_;
  std::unique_ptr<ScheduleScreen> screen_;
  widgets::QmlLocalizations& l10n_;
  std::optional<logging::ScopedAppLogger> logger_;
};

class AddToScheduleModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* ui READ ui CONSTANT)

 public:
  AddToScheduleModel(di::ProviderContainer& container, ScheduleNavigation navigation, widgets::QmlLocalizations& l10n,
                     std::optional<logging::ScopedAppLogger> logger, QObject* parent = nullptr);

  QObject* ui() { return bridge_; }
  // Runs the flow for a playlist of the channel screens on `deviceId`;
  // start and end below 0 mean none. An error escaping the flow reaches the
  // caller, whose screen tells it.
  async::Future<void> addChannel(std::string deviceId, channels::Playlist playlist, int startMinute = -1,
                                 int endMinute = -1);

 private:
  di::ProviderContainer& container_;
  ScheduleNavigation navigation_;
  widgets::QmlLocalizations& l10n_;
  std::optional<logging::ScopedAppLogger> logger_;
  ScheduleUiBridge* bridge_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~AddToScheduleModel() override { *alive_ = false; }
};

// "Play now" of a card: runOwnScheduleEntryNow in the player's container.
extern const di::Provider<std::function<async::Future<void>(ScheduleEntry)>> scheduleRunNowProvider;

// The schedule route of a location: the player's own under a device's
// pages, else "/schedule".
std::string scheduleRouteFor(const player::RouteLocation& location);

}  // namespace yosk::schedule
