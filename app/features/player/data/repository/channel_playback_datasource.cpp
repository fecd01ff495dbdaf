/*
 * Fetches a channel by id over RPC and turns the reply into a playback context. The conversion
 * runs when the reply arrives, and a channel without tracks ends in an error, not in an empty
 * context.
 */
#include "features/player/data/repository/channel_playback_datasource.h"

#include <unordered_set>

#include "core/async/event_loop.h"
#include "core/network/rpc/service_providers.h"
#include "features/player/data/repository/player_track_mapper.h"
#include "features/player/domain/player_errors.h"

namespace yosk::player {
namespace {

PlaybackContext toContext(const std::string& requestedId, const music::v1::GetChannelResponse& response) {
  const auto& channel = response.channel();
  // The error names the id that was asked for, while the context below takes its id from the
  // reply.
  if (response.tracks().empty()) throw ChannelHasNoTracks(requestedId);
  PlaybackContext context;
  context.channelId = channel.id();
  context.channelName = channel.name();
  context.description = channel.description();
  // Protobuf gives an empty string for an unset text field, so empty is mapped to no artwork.
  if (!channel.artwork_url().empty()) context.artworkUrl = channel.artwork_url();
  const auto cover = channelCoverGradient(channel);
  std::unordered_set<std::string> seen;
  context.tracks.reserve(response.tracks_size());
  for (const auto& track : response.tracks()) {
    // Only the first track with a given id is kept, in order: a, b, a becomes a, b.
    if (!seen.insert(track.id()).second) continue;
    context.tracks.push_back(PlayerTrackMapper::fromProto(track, channel.id(), channel.name(), cover, false));
  }
  return context;
}

}  // namespace

async::Future<PlaybackContext> ChannelPlaybackDatasource::fetchContext(const std::string& channelId) const {
  YOSK_ASSERT_LOOP_THREAD(async::EventLoop::current());
  music::v1::GetChannelRequest request;
  request.set_channel_id(channelId);
  // The id is captured by value because the caller's string may be gone when the reply arrives.
  return client_.getChannel(request).then(
      [channelId](const music::v1::GetChannelResponse& response) { return toContext(channelId, response); });
}

const di::Provider<std::shared_ptr<ChannelPlaybackDatasource>> channelPlaybackDatasourceProvider(
    "channelPlaybackDatasourceProvider", [](di::Ref ref) {
      return std::make_shared<ChannelPlaybackDatasource>(
          music::v1::ChannelServiceClient(ref.watch(network::channelServiceClientProvider)));
    });

}  // namespace yosk::player
