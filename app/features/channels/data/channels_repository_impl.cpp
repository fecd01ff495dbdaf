/*
 * Implements the repository by chaining one mapping step onto each future of the data source, then
 * registers both objects as providers. The mapping lambdas capture nothing, so they do not touch
 * the repository when an answer arrives. No call attaches an error handler, which is how a failure
 * passes through to the caller.
 */
#include "features/channels/data/channels_repository_impl.h"

#include "core/network/rpc/service_providers.h"
#include "features/channels/data/channel_mappers.h"

namespace yosk::channels {

async::Future<ExploreContext> ChannelsRepositoryImpl::getExploreContext() {
  return datasource_->fetchExploreContext().then(
      [](const music::v1::GetExploreContextResponse& response) { return toExploreContext(response); });
}

async::Future<ChannelTaxonomy> ChannelsRepositoryImpl::listTaxonomy() {
  return datasource_->fetchTaxonomy().then(
      [](const music::v1::ChannelTaxonomy& taxonomy) { return toChannelTaxonomy(taxonomy); });
}

async::Future<PlaylistPage> ChannelsRepositoryImpl::listChannels(ChannelQuery query) {
  return datasource_->fetchChannels(query).then(
      [](const music::v1::ListChannelsResponse& response) { return toPlaylistPage(response); });
}

async::Future<ChannelDetailMeta> ChannelsRepositoryImpl::getChannelMeta(std::string channelId) {
  return datasource_->fetchChannel(channelId).then(
      [](const music::v1::GetChannelResponse& response) { return toChannelDetailMeta(response); });
}

async::Future<std::vector<Playlist>> ChannelsRepositoryImpl::listLibraryPlaylists() {
  // One playlist for each channel, in the order received; an empty library gives an empty vector.
  return datasource_->fetchLibraryChannels().then([](const std::vector<music::v1::Channel>& channels) {
    std::vector<Playlist> out;
    out.reserve(channels.size());
    for (const auto& channel : channels) out.push_back(toPlaylist(channel));
    return out;
  });
}

async::Future<void> ChannelsRepositoryImpl::saveChannel(std::string channelId) {
  // The empty continuation drops the message and leaves a future without a value. The channel in
  // the answer is never read, so a caller that needs the new state must fetch it.
  return datasource_->saveChannel(channelId).then([](const music::v1::SaveChannelResponse&) {});
}

async::Future<void> ChannelsRepositoryImpl::unsaveChannel(std::string channelId) {
  return datasource_->unsaveChannel(channelId).then([](const music::v1::UnsaveChannelResponse&) {});
}

// A const at namespace scope has internal linkage by default; the extern declaration in the header
// is what lets other sources link to this provider and the next.
const di::Provider<std::shared_ptr<const ChannelsRemoteDatasource>> channelsRemoteDatasourceProvider(
    "channelsRemoteDatasourceProvider", [](di::Ref ref) {
      return std::make_shared<const ChannelsRemoteDatasource>(ref.watch(network::channelServiceClientProvider));
    });

const di::Provider<std::shared_ptr<ChannelsRepository>> channelsRepositoryProvider(
    "channelsRepositoryProvider", [](di::Ref ref) -> std::shared_ptr<ChannelsRepository> {
      // Watching the provider above, not building a data source here, is what ties the
      // repository's lifetime to that of its source.
      return std::make_shared<ChannelsRepositoryImpl>(ref.watch(channelsRemoteDatasourceProvider));
    });

}  // namespace yosk::channels
