#pragma once
// A channel as a player plays it, read from the channel service. Loop
// thread only; a fetch keeps what it needs, so the datasource may go while
// one is waiting.
#include <memory>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/player/domain/player_track.h"
#include "gen/service_clients.h"

namespace yosk::player {

class ChannelPlaybackDatasource {
 public:
  explicit ChannelPlaybackDatasource(music::v1::ChannelServiceClient client) : client_(std::move(client)) {}

  // GetChannel: the channel's id, name, description and artwork address
  // (none when empty), its tracks in response order with later duplicates
  // of an id dropped, each carrying the channel's id, name and gradient.
  // ChannelHasNoTracks when the answer has none; other errors as they come.
  async::Future<PlaybackContext> fetchContext(const std::string& channelId) const;

 private:
  music::v1::ChannelServiceClient client_;
};

// Over the player's channel service client.
extern const di::Provider<std::shared_ptr<ChannelPlaybackDatasource>> channelPlaybackDatasourceProvider;

}  // namespace yosk::player
