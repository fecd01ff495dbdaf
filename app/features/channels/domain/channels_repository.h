#pragma once
// Where every channel screen reads its data: the channel service, no local
// cache. Loop thread only. A failure of the service or the transport fails
// the returned future unchanged; the caller decides what to keep.
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/channels/domain/channel_models.h"

namespace yosk::channels {

class ChannelsRepository {
 public:
  virtual ~ChannelsRepository() = default;

  virtual async::Future<ExploreContext> getExploreContext() = 0;
  virtual async::Future<ChannelTaxonomy> listTaxonomy() = 0;
  virtual async::Future<PlaylistPage> listChannels(ChannelQuery query) = 0;
  virtual async::Future<ChannelDetailMeta> getChannelMeta(std::string channelId) = 0;
  // The customer's library, in the service's order: the first page only.
  virtual async::Future<std::vector<Playlist>> listLibraryPlaylists() = 0;
  // Complete once the service has answered.
  virtual async::Future<void> saveChannel(std::string channelId) = 0;
  virtual async::Future<void> unsaveChannel(std::string channelId) = 0;
};

}  // namespace yosk::channels
