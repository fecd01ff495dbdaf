/*
 * Supplies what the channel pages have in common: card rows, opening, saving and playing a
 * playlist, and adding one to a schedule. The language signal and the subscriptions to saved flags
 * and the paired device all end in refresh(), which the derived page implements. Saving, playing
 * and scheduling start detached asynchronous work and report a failure through message(). Their
 * completions hold a copy of alive_, which the destructor sets to false, so a late answer does not
 * touch a model that is gone. A page has to call followSavedFlags and followScheduleDevice itself
 * to get those subscriptions.
 */
#include "features/channels/presentation/channels_page_model.h"

#include "core/async/qt_event_loop.h"
#include "core/logging/logging_providers.h"
#include "core/network/identity/device_identity.h"
#include "core/widgets/qml_localizations.h"
#include "features/channels/presentation/explore_presentation.h"
#include "features/channels/presentation/playlist_playback.h"
#include "features/library/application/saved_playlists.h"
#include "features/schedule/presentation/schedule_screen_model.h"

namespace yosk::channels {

ChannelsPageModel::ChannelsPageModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                                     std::shared_ptr<ChannelsNavigator> navigator, QObject* parent)
    : QObject(parent), container_(container), l10n_(l10n), navigator_(std::move(navigator)) {
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this, [this] { refresh(); });
}

ChannelsPageModel::~ChannelsPageModel() { *alive_ = false; }

// fireImmediately calls refresh() before this returns. As refresh() is pure virtual here, the call
// belongs in the derived class and not in this class's constructor.
void ChannelsPageModel::followSavedFlags() {
  saved_.emplace(container_.listen(
      library::savedOverridesProvider,
      [this](const auto&, const std::map<std::string, bool>& next) {
        overrides_ = next;
        refresh();
      },
      {.fireImmediately = true}));
}

QVariantMap ChannelsPageModel::playlistRow(const Playlist& playlist, bool showRecentCount) const {
  const auto& texts = l10n_.localizations();
  return {
      {"channelId", q(playlist.id)},
      {"name", q(playlist.name)},
      {"tagLine", q(playlistTagLine(texts, playlist))},
      {"newLine", q(playlistNewLine(texts, playlist, showRecentCount))},
      {"artworkUrl", q(playlist.artworkUrl)},
      {"gradient", static_cast<int>(playlist.cover)},
      {"saved", library::isShownSaved(overrides_, playlist)},
  };
}

void ChannelsPageModel::openPlaylist(const QString& channelId) {
  async::QtEventLoop::dispatch([this, id = channelId.toStdString()] {
    // The route is built from the location at the time of the push. An id such as "ch a" is
    // escaped, giving /channels/detail/ch%20a.
    navigator_->push(player::channelDetailRouteFor(navigator_->location(), id));
  });
}

void ChannelsPageModel::toggleSaved(const QString& channelId, bool shownSaved) {
  async::QtEventLoop::dispatch([this, id = channelId.toStdString(), shownSaved] {
    const auto failedText = q(l10n_.localizations().text("playlistSaveFailed"));
    async::detach(library::toggleChannelSaved(container_, id, shownSaved).then([this, alive = alive_, failedText](bool ok) {
      if (*alive && !ok) Q_EMIT message(failedText);
    }));
  });
}

void ChannelsPageModel::playNow(const std::string& channelId) {
  // The text in the language of the moment the venue asked.
  const auto failedText = q(l10n_.localizations().text("explorePlayFailed"));
  // The handler keeps its own logger, so a failure is logged even after the page has gone. Only
  // the message needs a living model.
  auto logger = container_.read(logging::deviceRuntimeLoggerProvider);
  async::detach(playPlaylistNow(container_, channelId).catchError([this, alive = alive_, failedText, logger](std::exception_ptr error) mutable {
    logger.warn("explore.play", "play now failed", error);
    if (*alive) Q_EMIT message(failedText);
  }));
}

void ChannelsPageModel::followScheduleDevice() {
  // A second call does nothing, so a page has at most one schedule model and one subscription to
  // the paired device.
  if (schedule_) return;
  schedule_ = new schedule::AddToScheduleModel(
      container_,
      {.location = [n = navigator_] { return n->location(); },
       .replace = [n = navigator_](const std::string& path) { n->go(path); }},
      l10n_, container_.read(logging::deviceRuntimeLoggerProvider), this);
  paired_.emplace(container_.listen(network::pairedDeviceControllerProvider, [this](const auto&, const auto&) { refresh(); }));
}

std::optional<std::string> ChannelsPageModel::scheduleDeviceId() const {
  return schedule::scheduleDeviceIdOf(navigator_->location(), container_);
}

QObject* ChannelsPageModel::scheduleModel() const { return schedule_; }

void ChannelsPageModel::addChannelToSchedule(const ChannelScheduleRequest& request) {
  if (!schedule_) return;
  // The text in the language of the moment the venue asked.
  const auto failedText = q(l10n_.localizations().text("exploreScheduleFailed"));
  auto logger = container_.read(logging::deviceRuntimeLoggerProvider);
  // -1 tells the flow that no minute is proposed: an unset startMinute goes in as -1, while 17:00
  // goes in as 1020.
  async::detach(schedule_
                    ->addChannel(request.deviceId, request.playlist, request.startMinute.value_or(-1),
                                 request.endMinute.value_or(-1))
                    .catchError([this, alive = alive_, failedText, logger](std::exception_ptr error) mutable {
                      logger.warn("explore.schedule", "add to schedule failed", error);
                      if (*alive) Q_EMIT message(failedText);
                    }));
}

}  // namespace yosk::channels
