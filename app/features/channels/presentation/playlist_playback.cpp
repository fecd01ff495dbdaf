/*
 * Hands playlists to the player, in order, shuffled, or by channel id alone. All three ways end in
 * playPlaylist(), which uses the starter held by a provider; that starter runs the change of the
 * now-playing context through the local action runner.
 */
#include "features/channels/presentation/playlist_playback.h"

#include <utility>

#include "features/channels/application/playlist_detail_state.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/domain/queue_order.h"
#include "features/player/presentation/screens/binding/player_screen_binding_providers.h"

namespace yosk::channels {

const di::Provider<PlaylistStarter> playlistStarterProvider("playlistStarterProvider", [](di::Ref ref) {
  return PlaylistStarter([ref](player::PlaybackContext context, std::size_t startIndex) {
    const auto runner = ref.read(player::localActionRunnerProvider);
    // The lambda is mutable so that the captured context can be moved into the player instead of
    // copied.
    return runner->run([ref, context = std::move(context), startIndex]() mutable {
      ref.read(player::nowPlayingNotifierProvider.notifier())->playContext(std::move(context), startIndex);
      return async::Future<void>::value();
    });
  });
});

async::Future<void> playPlaylist(di::ProviderContainer& container, player::PlaybackContext context,
                                 std::size_t startIndex) {
  return container.read(playlistStarterProvider)(std::move(context), startIndex);
}

player::PlaybackContext shuffledContext(const player::PlaybackContext& context,
                                        const std::function<std::size_t(std::size_t)>& randomBelow) {
  auto tracks = context.tracks;
  // Fisher-Yates: each order equally likely.
  for (std::size_t i = tracks.size(); i > 1; --i) std::swap(tracks[i - 1], tracks[randomBelow(i)]);
  player::PlaybackContext shuffled;
  shuffled.channelId = context.channelId;
  shuffled.channelName = context.channelName;
  shuffled.tracks = std::move(tracks);
  return shuffled;
}

async::Future<void> playPlaylistShuffled(di::ProviderContainer& container, const player::PlaybackContext& context) {
  return playPlaylist(container, shuffledContext(context, player::systemRandomIndex()), 0);
}

// The id is taken by value because a coroutine can outlive its caller's argument; the container is
// a reference and must last until the end.
async::Future<void> playPlaylistNow(di::ProviderContainer& container, std::string channelId) {
  // Keeps the detail provider alive while it loads.
  auto keep = std::make_shared<di::ProviderSubscription>(
      container.listen(playlistDetailProvider(channelId), [](const auto&, const auto&) {}));
  auto context = co_await container.read(playlistDetailProvider(channelId).future());
  // The context is held locally by now, so the subscription is no longer needed while playback
  // starts.
  keep.reset();
  co_await playPlaylist(container, std::move(context), 0);
}

}  // namespace yosk::channels
