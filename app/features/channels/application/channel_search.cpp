/*
 * Fetches search results page by page and merges them into one list. build loads the first page
 * for the text; loadMore asks for the next with the token of the last page held and appends the
 * answer. Both produce a fresh ChannelSearchState without repeated ids, and channelSearchFooterOf
 * turns such a state into what the footer shows.
 */
#include "features/channels/application/channel_search.h"

#include <unordered_set>

#include "core/async/attempt.h"
#include "core/network/rpc/connectivity_restored_epoch.h"
#include "core/utils/utf16.h"
#include "features/channels/application/explore_state.h"
#include "features/channels/data/channels_repository_impl.h"

namespace yosk::channels {

ChannelSearchState ChannelSearchState::firstPage(const PlaylistPage& page) {
  ChannelSearchState state;
  std::unordered_set<std::string> seen;
  for (const auto& playlist : page.playlists) {
    // insert reports false for an id already seen, so a page of a, b, a gives a, b.
    if (seen.insert(playlist.id).second) state.playlists.push_back(playlist);
  }
  state.total = page.totalSize;
  state.nextPageToken = page.nextPageToken;
  return state;
}

ChannelSearchState ChannelSearchState::appending(const PlaylistPage& page) const {
  ChannelSearchState next;
  next.playlists = playlists;
  std::unordered_set<std::string> seen;
  // Seeded with the ids already listed: a, b followed by a page of b, c gives a, b, c.
  for (const auto& playlist : playlists) seen.insert(playlist.id);
  for (const auto& playlist : page.playlists) {
    if (seen.insert(playlist.id).second) next.playlists.push_back(playlist);
  }
  next.total = page.totalSize;
  next.nextPageToken = page.nextPageToken;
  return next;
}

ChannelSearchState ChannelSearchState::withLoadMore(bool loading, bool failed) const {
  auto next = *this;
  next.isLoadingMore = loading;
  next.loadMoreFailed = failed;
  return next;
}

ChannelQuery channelSearchQuery(const std::string& text, std::optional<std::string> pageToken) {
  return {.query = utils::trim(text), .pageSize = kSearchPageSize, .pageToken = std::move(pageToken)};
}

async::Future<ChannelSearchState> ChannelSearchController::build() {
  // Comes before the blank check and the first await, so a loadMore begun earlier sees a new
  // number however this build ends.
  ++generation_;
  if (utils::isBlank(text_)) co_return ChannelSearchState{};
  auto r = ref();
  r.watch(currentDeviceTokenProvider);
  const auto repository = r.watch(channelsRepositoryProvider);
  const auto page = co_await network::refetchAfterReconnectIfFailed(
      r, repository->listChannels(channelSearchQuery(text_, std::nullopt)));
  co_return ChannelSearchState::firstPage(page);
}

async::Future<void> ChannelSearchController::loadMore() {
  auto self = shared_from_this();  // the frame keeps the controller
  if (!mounted()) co_return;
  const auto& current = state();
  const auto* value = current.value();
  if (current.isLoading() || !value || !value->nextPageToken || value->isLoadingMore) co_return;
  // A copy, because setState below replaces the state that value points into.
  const auto before = *value;
  const auto generation = generation_;
  // Set before the request goes out, so a second call made meanwhile returns at the check above.
  setState(di::AsyncValue<ChannelSearchState>::data(before.withLoadMore(true, false)));
  const auto repository = ref().read(channelsRepositoryProvider);
  auto answer = co_await async::attempt(repository->listChannels(channelSearchQuery(text_, before.nextPageToken)));
  if (generation != generation_ || !mounted()) co_return;
  if (answer.failed()) {
    // Built from the copy, which still has its token, so a retry asks for the same page again.
    setState(di::AsyncValue<ChannelSearchState>::data(before.withLoadMore(false, true)));
    co_return;
  }
  setState(di::AsyncValue<ChannelSearchState>::data(before.appending(answer.value())));
}

const di::ProviderFamily<di::AsyncNotifierProvider<ChannelSearchController>, std::string> channelSearchProvider(
    "channelSearchProvider", di::Disposal::autoDispose);

ChannelSearchFooter channelSearchFooterOf(const ChannelSearchState& state, const i18n::AppLocalizations& l10n) {
  // No token means no further page, so the footer stays empty whatever the two flags say.
  if (!state.nextPageToken) return {};
  if (state.isLoadingMore) return {ChannelSearchFooter::Kind::progress, ""};
  return {ChannelSearchFooter::Kind::button,
          l10n.text(state.loadMoreFailed ? "channelSearchLoadMoreFailed" : "channelSearchLoadMore")};
}

}  // namespace yosk::channels
