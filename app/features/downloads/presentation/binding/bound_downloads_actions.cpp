/*
 * Forwards each screen action to the player's downloads controller or playback launcher, looked up
 * in the container at the time of the call. The lambdas capture the method's parameters by
 * reference, so they have to run before the method returns.
 */
#include "features/downloads/presentation/binding/bound_downloads_actions.h"

#include <set>

#include "features/player/data/downloads/downloads_playback_launcher.h"
#include "features/player/data/downloads/downloads_providers.h"

namespace yosk::downloads {

namespace pd = player::downloads;

namespace {

std::shared_ptr<pd::DownloadsController> controllerOf(di::ProviderContainer& container) {
  return container.read(pd::downloadsControllerProvider.notifier());
}

}  // namespace

async::Future<void> BoundDownloadsActions::downloadAll(std::vector<player::PlayerTrack> tracks) {
  // The lambda returns nothing, so the future reports that the request was handed over, not that
  // the tracks are downloaded. The same holds for download, retry and cancel, whereas the
  // deletions and playGroup return the future of the work itself.
  return async::futureOf([&] { controllerOf(container_)->downloadAll(std::move(tracks)); });
}

async::Future<void> BoundDownloadsActions::download(player::PlayerTrack track) {
  return async::futureOf([&] { controllerOf(container_)->download(std::move(track)); });
}

async::Future<void> BoundDownloadsActions::retry(std::string trackId) {
  return async::futureOf([&] { controllerOf(container_)->retry(trackId); });
}

async::Future<void> BoundDownloadsActions::cancel(std::string trackId) {
  return async::futureOf([&] { controllerOf(container_)->cancel(trackId); });
}

async::Future<void> BoundDownloadsActions::deleteDownload(std::string trackId) {
  return async::futureOf([&] { return controllerOf(container_)->deleteDownload(std::move(trackId)); });
}

async::Future<void> BoundDownloadsActions::deleteGroup(std::vector<std::string> trackIds) {
  return async::futureOf([&]() -> async::Future<void> {
    const auto controller = controllerOf(container_);
    // The screen names a group by its tracks; the controller by their key.
    const std::set<std::string> ids(trackIds.begin(), trackIds.end());
    // A set, so that several tracks of one group lead to one deletion. One matching track is
    // enough to delete its whole group, including tracks the caller did not name.
    std::set<pd::DownloadGroupKey> keys;
    const auto list = container_.read(pd::downloadsControllerProvider);
    // Without a loaded list, only the pending tracks below can supply keys.
    if (list.hasValue()) {
      for (const auto& d : *list.value()) {
        if (ids.contains(d.track.id)) keys.insert(pd::downloadGroupKeyOf(d.track));
      }
    }
    // A group with no finished download is absent from the list and is found only here.
    for (const auto& track : controller->pendingTracks()) {
      if (ids.contains(track.id)) keys.insert(pd::downloadGroupKeyOf(track));
    }
    std::vector<async::Future<void>> deleting;
    for (const auto& key : keys) deleting.push_back(controller->deleteGroup(key));
    return async::Future<void>::all(std::move(deleting));
  });
}

async::Future<void> BoundDownloadsActions::playGroup(player::PlaybackContext context) {
  return async::futureOf([&] {
    pd::DownloadGroup group;
    // The name is part of the key only when there is no channel id: id "ch-2" named "Lounge" gives
    // "ch-2" and an empty name, while an empty id gives an empty id and "Lounge".
    group.key = {context.channelId, context.channelId.empty() ? context.channelName : std::string()};
    group.playlistName = context.channelName;
    group.tracks = std::move(context.tracks);
    return container_.read(pd::downloadsPlaybackLauncherProvider)->playDownloadGroup(group);
  });
}

}  // namespace yosk::downloads
