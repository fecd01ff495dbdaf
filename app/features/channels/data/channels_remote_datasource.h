#pragma once
// One unary call of the channel service per operation, answered with the raw
// message. Loop thread only; no headers, deadline or retry of its own (the
// transport's rules apply); errors come back as the transport gives them.
#include <memory>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/channels/domain/channel_models.h"
#include "gen/service_clients.h"

namespace yosk::channels {

class ChannelsRemoteDatasource {
 public:
  explicit ChannelsRemoteDatasource(std::shared_ptr<rpc::Transport> transport)
      : client_(std::move(transport)) {}

  async::Future<music::v1::GetExploreContextResponse> fetchExploreContext() const;
  // The response's taxonomy; an empty one when unset.
  async::Future<music::v1::ChannelTaxonomy> fetchTaxonomy() const;
  async::Future<music::v1::ListChannelsResponse> fetchChannels(const ChannelQuery& query) const;
  // Only the library scope: no page size, token or filters; the first page's channels.
  async::Future<std::vector<music::v1::Channel>> fetchLibraryChannels() const;
  async::Future<music::v1::GetChannelResponse> fetchChannel(const std::string& channelId) const;
  async::Future<music::v1::SaveChannelResponse> saveChannel(const std::string& channelId) const;
  async::Future<music::v1::UnsaveChannelResponse> unsaveChannel(const std::string& channelId) const;

 private:
  music::v1::ChannelServiceClient client_;
};

}  // namespace yosk::channels
