#pragma once
// What every channel page's view model shares: the player's container, the
// texts, the navigator, the playlist card's row, its save toggle, "Add to
// schedule" and the short messages a page shows. Loop thread; QML calls
// enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/di/di.h"
#include "features/channels/domain/channel_models.h"
#include "features/channels/presentation/channel_schedule_request.h"
#include "features/channels/presentation/channels_navigator.h"

namespace yosk::widgets {
class QmlLocalizations;
}
namespace yosk::schedule {
class AddToScheduleModel;
}

namespace yosk::channels {

class ChannelsPageModel : public QObject {
  Q_OBJECT

 public:
  // The container (a player's), `l10n` and the navigator must outlive the model.
  ChannelsPageModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                    std::shared_ptr<ChannelsNavigator> navigator, QObject* parent = nullptr);
  ~ChannelsPageModel() override;

  // Pushes the playlist's detail page.
  Q_INVOKABLE void openPlaylist(const QString& channelId);
  // Saves or unsaves as the card shows it now; a failure rolls back and
  // shows "Couldn't update saved status. Try again.".
  Q_INVOKABLE void toggleSaved(const QString& channelId, bool shownSaved);

 Q_SIGNALS:
  void changed();
  // A short message for the page's message area.
  void message(const QString& text);

 protected:
  static QString q(const std::string& text) { return QString::fromStdString(text); }
  // A card's row: channelId, name, tagLine, newLine, artworkUrl, gradient, saved.
  QVariantMap playlistRow(const Playlist& playlist, bool showRecentCount) const;
  // The whole playlist from its first track; a failure is logged under
  // "explore.play" and told.
  void playNow(const std::string& channelId);
  // Called on every change of what the page shows (and of the language).
  virtual void refresh() = 0;
  void followSavedFlags();
  // For a page that offers "Add to schedule": makes the flow's model (its
  // requests for QML) and refreshes when the paired device changes.
  void followScheduleDevice();
  // Whose schedule "Add to schedule" edits: the player route's device, else
  // the paired device, else none.
  std::optional<std::string> scheduleDeviceId() const;
  // The flow's model; none before followScheduleDevice.
  QObject* scheduleModel() const;
  // Runs the flow; a failure is logged under "explore.schedule" and told.
  void addChannelToSchedule(const ChannelScheduleRequest& request);

  di::ProviderContainer& container_;
  widgets::QmlLocalizations& l10n_;
  std::shared_ptr<ChannelsNavigator> navigator_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::map<std::string, bool> overrides_;

 private:
  std::optional<di::ProviderSubscription> saved_, paired_;
  schedule::AddToScheduleModel* schedule_ = nullptr;
};

}  // namespace yosk::channels
