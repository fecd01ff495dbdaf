#pragma once
// The one way every browsing screen starts a playlist on the player: a
// playback context handed, through the local-action runner, to the player's
// now-playing notifier. Loop thread only.
#include <cstddef>
#include <functional>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/player/domain/player_track.h"

namespace yosk::channels {

// Hands a context to the player: by default through the local-action runner
// to the player's now-playing notifier, from `startIndex`. Completes once
// handed over; fails with the runner's error.
using PlaylistStarter = std::function<async::Future<void>(player::PlaybackContext context, std::size_t startIndex)>;
extern const di::Provider<PlaylistStarter> playlistStarterProvider;

async::Future<void> playPlaylist(di::ProviderContainer& container, player::PlaybackContext context,
                                 std::size_t startIndex);
// Uniformly shuffled copy with the same id and name, no description, no
// artwork, not a station context; from its first track.
async::Future<void> playPlaylistShuffled(di::ProviderContainer& container, const player::PlaybackContext& context);
player::PlaybackContext shuffledContext(const player::PlaybackContext& context,
                                        const std::function<std::size_t(std::size_t)>& randomBelow);

// The whole playlist from its first track: its context is read from
// playlistDetailProvider, then played. Fails when either step does.
async::Future<void> playPlaylistNow(di::ProviderContainer& container, std::string channelId);

}  // namespace yosk::channels
