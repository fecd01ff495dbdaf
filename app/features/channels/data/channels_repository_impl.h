#pragma once
// The channel repository over the remote data source: each answer mapped,
// nothing cached, nothing caught. Providers for a player's container: the
// data source watches the player's channel transport, so a new transport
// (a new device token) rebuilds both and everything that watches them.
#include <memory>

#include "core/di/di.h"
#include "features/channels/data/channels_remote_datasource.h"
#include "features/channels/domain/channels_repository.h"

namespace yosk::channels {

class ChannelsRepositoryImpl final : public ChannelsRepository {
 public:
  explicit ChannelsRepositoryImpl(std::shared_ptr<const ChannelsRemoteDatasource> datasource)
      : datasource_(std::move(datasource)) {}

  async::Future<ExploreContext> getExploreContext() override;
  async::Future<ChannelTaxonomy> listTaxonomy() override;
  async::Future<PlaylistPage> listChannels(ChannelQuery query) override;
  async::Future<ChannelDetailMeta> getChannelMeta(std::string channelId) override;
  async::Future<std::vector<Playlist>> listLibraryPlaylists() override;
  async::Future<void> saveChannel(std::string channelId) override;
  async::Future<void> unsaveChannel(std::string channelId) override;

 private:
  std::shared_ptr<const ChannelsRemoteDatasource> datasource_;
};

extern const di::Provider<std::shared_ptr<const ChannelsRemoteDatasource>> channelsRemoteDatasourceProvider;
extern const di::Provider<std::shared_ptr<ChannelsRepository>> channelsRepositoryProvider;

}  // namespace yosk::channels
