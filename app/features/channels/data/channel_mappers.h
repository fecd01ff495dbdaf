#pragma once
// Channel-service messages to the browsing values, and a ChannelQuery to
// its ListChannelsRequest. Pure and total: unset fields read as defaults.
#include "features/channels/domain/channel_models.h"
#include "yosk/music/v1/channel.pb.h"
#include "yosk/music/v1/types.pb.h"

namespace yosk::channels {

// tag: the vibe, else the first venue key, else the first time key, else
// "Vocals" or "Instrumental" (the same in every language). cover: the first
// venue key among cafe, restaurant (dine), bar (night) and spa; without
// one, cafe with vocals, else pool. Editable: customer-made and not saved.
Playlist toPlaylist(const music::v1::Channel& channel);
PlaylistPage toPlaylistPage(const music::v1::ListChannelsResponse& response);
ExploreContext toExploreContext(const music::v1::GetExploreContextResponse& response);
ChannelTaxonomy toChannelTaxonomy(const music::v1::ChannelTaxonomy& taxonomy);
ChannelDetailMeta toChannelDetailMeta(const music::v1::GetChannelResponse& response);

// Filters only when non-empty, the query trimmed, featuredOnly only when
// set, the page size always; scope left unspecified.
music::v1::ListChannelsRequest toListChannelsRequest(const ChannelQuery& query);

}  // namespace yosk::channels
