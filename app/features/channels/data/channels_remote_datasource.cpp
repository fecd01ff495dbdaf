/*
 * Builds a request message for each operation, hands it to the generated client and returns the
 * client's future. The channel listing takes its request from the shared mapper, while the library
 * listing fills in its own for the same listChannels call. The taxonomy and library calls unpack
 * the response; the others pass it on whole, so turning messages into domain values is left to the
 * caller.
 */
#include "features/channels/data/channels_remote_datasource.h"

#include "features/channels/data/channel_mappers.h"

namespace yosk::channels {

async::Future<music::v1::GetExploreContextResponse> ChannelsRemoteDatasource::fetchExploreContext() const {
  return client_.getExploreContext(music::v1::GetExploreContextRequest{});
}

async::Future<music::v1::ChannelTaxonomy> ChannelsRemoteDatasource::fetchTaxonomy() const {
  // The lambda's return type is deduced by value, so the taxonomy is copied out and does not refer
  // into the response.
  return client_.getTaxonomy(music::v1::GetTaxonomyRequest{}).then(
      [](const music::v1::GetTaxonomyResponse& response) { return response.taxonomy(); });
}

async::Future<music::v1::ListChannelsResponse> ChannelsRemoteDatasource::fetchChannels(
    const ChannelQuery& query) const {
  return client_.listChannels(toListChannelsRequest(query));
}

async::Future<std::vector<music::v1::Channel>> ChannelsRemoteDatasource::fetchLibraryChannels() const {
  music::v1::ListChannelsRequest request;
  request.set_scope(music::v1::CHANNEL_SCOPE_LIBRARY);
  return client_.listChannels(request).then([](const music::v1::ListChannelsResponse& response) {
    // Copied out of the repeated field in response order, so the result owns its messages. The
    // response's next page token is dropped here.
    return std::vector<music::v1::Channel>(response.channels().begin(), response.channels().end());
  });
}

async::Future<music::v1::GetChannelResponse> ChannelsRemoteDatasource::fetchChannel(
    const std::string& channelId) const {
  music::v1::GetChannelRequest request;
  request.set_channel_id(channelId);
  return client_.getChannel(request);
}

async::Future<music::v1::SaveChannelResponse> ChannelsRemoteDatasource::saveChannel(
    const std::string& channelId) const {
  music::v1::SaveChannelRequest request;
  request.set_channel_id(channelId);
  return client_.saveChannel(request);
}

async::Future<music::v1::UnsaveChannelResponse> ChannelsRemoteDatasource::unsaveChannel(
    const std::string& channelId) const {
  music::v1::UnsaveChannelRequest request;
  request.set_channel_id(channelId);
  return client_.unsaveChannel(request);
}

}  // namespace yosk::channels
