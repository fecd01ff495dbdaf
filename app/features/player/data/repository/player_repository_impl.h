#pragma once
// The player's repository over its channel service: a channel's context
// from the datasource, the default one from the first listed channel.
#include <memory>

#include "features/player/data/repository/channel_playback_datasource.h"
#include "features/player/data/repository/player_repository.h"
#include "gen/service_clients.h"

namespace yosk::player {

class PlayerRepositoryImpl : public PlayerRepository {
 public:
  PlayerRepositoryImpl(std::shared_ptr<ChannelPlaybackDatasource> datasource, music::v1::ChannelServiceClient client)
      : datasource_(std::move(datasource)), client_(std::move(client)) {}

  async::Future<PlaybackContext> loadContext(const std::string& channelId) override;
  // An empty ListChannels; the context of the first channel it answers.
  async::Future<PlaybackContext> loadDefaultContext() override;

 private:
  std::shared_ptr<ChannelPlaybackDatasource> datasource_;
  music::v1::ChannelServiceClient client_;
};

}  // namespace yosk::player
