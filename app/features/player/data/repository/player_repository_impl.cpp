/*
 * Loads a playback context for a given channel or for the first one the service lists. Both ways
 * end in the datasource's fetchContext; the default one is a coroutine that awaits the listing
 * first and then fetches its first id. An error from either step passes through to the caller's
 * future.
 */
#include "features/player/data/repository/player_repository_impl.h"

#include "core/async/event_loop.h"
#include "core/network/rpc/service_providers.h"
#include "features/player/domain/player_errors.h"

namespace yosk::player {
namespace {

// By value: the repository may go while the listing is on its way.
async::Future<PlaybackContext> loadFirstListed(std::shared_ptr<ChannelPlaybackDatasource> datasource,
                                               music::v1::ChannelServiceClient client) {
  auto listing = client.listChannels(music::v1::ListChannelsRequest());
  const auto listed = co_await listing;
  // Must come before channels(0), which has no element to return when the list is empty.
  if (listed.channels().empty()) throw NoChannelsAvailable();
  auto loading = datasource->fetchContext(listed.channels(0).id());
  co_return co_await loading;
}

}  // namespace

async::Future<PlaybackContext> PlayerRepositoryImpl::loadContext(const std::string& channelId) {
  return datasource_->fetchContext(channelId);
}

async::Future<PlaybackContext> PlayerRepositoryImpl::loadDefaultContext() {
  // Checked in this plain function, so it runs on the caller's thread before the coroutine is
  // entered.
  YOSK_ASSERT_LOOP_THREAD(async::EventLoop::current());
  return loadFirstListed(datasource_, client_);
}

const di::Provider<std::shared_ptr<PlayerRepository>> playerRepositoryProvider(
    "playerRepositoryProvider", [](di::Ref ref) -> std::shared_ptr<PlayerRepository> {
      return std::make_shared<PlayerRepositoryImpl>(
          ref.watch(channelPlaybackDatasourceProvider),
          music::v1::ChannelServiceClient(ref.watch(network::channelServiceClientProvider)));
    });

}  // namespace yosk::player
