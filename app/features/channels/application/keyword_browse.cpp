/*
 * Turns a keyword and its filters into playlist queries and keeps the resulting list, one page at
 * a time. The selection controller holds the filters; the page controller watches them, so a
 * changed filter starts again at the first page. Further pages are appended by `loadMore()`, which
 * compares a generation counter before and after its wait so that an answer for an earlier build
 * is not mixed into the current list.
 */
#include "features/channels/application/keyword_browse.h"

#include "core/async/attempt.h"
#include "core/network/rpc/connectivity_restored_epoch.h"
#include "features/channels/application/explore_state.h"
#include "features/channels/data/channels_repository_impl.h"

namespace yosk::channels {

BrowseDimension secondaryDimensionOf(BrowseDimension dimension) {
  switch (dimension) {
    case BrowseDimension::venue:
    case BrowseDimension::vibe:
    case BrowseDimension::time:
      return BrowseDimension::mood;
    case BrowseDimension::mood:
    case BrowseDimension::all:
      break;
  }
  return BrowseDimension::venue;
}

ChannelQuery keywordQueryFor(const KeywordArgs& args, const KeywordSelection& selection) {
  ChannelQuery query{.vocals = selection.vocals, .featuredOnly = false, .pageSize = kBrowsePageSize};
  switch (args.dimension) {
    case BrowseDimension::venue:
      query.venue = args.key;
      query.mood = selection.secondary;
      break;
    case BrowseDimension::mood:
      query.mood = args.key;
      query.venue = selection.secondary;
      break;
    case BrowseDimension::vibe:
      query.vibe = args.key;
      query.mood = selection.secondary;
      break;
    case BrowseDimension::time:
      query.time = args.key;
      query.mood = selection.secondary;
      break;
    case BrowseDimension::all:
      query.venue = selection.secondary;
      break;
  }
  return query;
}

void KeywordSelectionController::selectSecondary(std::optional<std::string> key) {
  // The state is replaced as a whole, so the filter that is not being changed has to be carried
  // over.
  setState({std::move(key), state().vocals});
}

void KeywordSelectionController::toggleVocals(VocalsFilter filter) {
  setState({state().secondary, state().vocals == filter ? VocalsFilter::any : filter});
}

void KeywordSelectionController::clear() { setState({}); }

async::Future<KeywordPageState> KeywordPageController::build() {
  // Raised before the first wait, so a `loadMore()` already in flight finds a different number
  // when it resumes and drops its answer.
  ++generation_;
  auto r = ref();
  r.watch(currentDeviceTokenProvider);
  const auto selection = r.watch(keywordSelectionProvider(args_));
  const auto repository = r.watch(channelsRepositoryProvider);
  const auto page = co_await network::refetchAfterReconnectIfFailed(
      r, repository->listChannels(keywordQueryFor(args_, selection)));
  co_return KeywordPageState{page.playlists, page.totalSize, page.nextPageToken, false, false};
}

async::Future<void> KeywordPageController::loadMore() {
  auto self = shared_from_this();  // the frame keeps the controller
  if (!mounted()) co_return;
  const auto& current = state();
  const auto* value = current.value();
  // The loading check matters during a rebuild: the old list may still be readable then, but its
  // page token belongs to the previous query.
  if (current.isLoading() || !value || !value->nextPageToken || value->isLoadingMore) co_return;
  // A copy, because `value` points into the state that `setState` is about to replace.
  auto before = *value;
  before.loadMoreFailed = false;
  const auto generation = generation_;
  auto loading = before;
  loading.isLoadingMore = true;
  // Published before the request is sent, so a second call returns at the check above.
  setState(di::AsyncValue<KeywordPageState>::data(loading));
  // Read, not watched, as this is no build. A changed selection rebuilds the controller, and the
  // generation check covers that case.
  const auto selection = ref().read(keywordSelectionProvider(args_));
  const auto repository = ref().read(channelsRepositoryProvider);
  // A failed request comes back as a value here, so it can be recorded in the state instead of
  // being thrown to the caller.
  auto answer = co_await async::attempt(
      repository->listChannels(keywordQueryFor(args_, selection).copyWith(before.nextPageToken)));
  if (generation != generation_ || !mounted()) co_return;
  if (answer.failed()) {
    before.loadMoreFailed = true;
    // `before` still has its page token and is not marked as loading, so the next call asks for
    // the same page again.
    setState(di::AsyncValue<KeywordPageState>::data(before));
    co_return;
  }
  const auto& page = answer.value();
  // Starting from `before` also clears the loading mark. With 20 playlists listed and 20 more in
  // the answer, the list grows to 40, while total and token are taken from the new page.
  auto next = before;
  next.playlists.insert(next.playlists.end(), page.playlists.begin(), page.playlists.end());
  next.total = page.totalSize;
  next.nextPageToken = page.nextPageToken;
  setState(di::AsyncValue<KeywordPageState>::data(std::move(next)));
}

const di::ProviderFamily<di::NotifierProvider<KeywordSelectionController>, KeywordArgs> keywordSelectionProvider(
    "keywordSelectionProvider", di::Disposal::autoDispose);
const di::ProviderFamily<di::AsyncNotifierProvider<KeywordPageController>, KeywordArgs>
    keywordPageControllerProvider("keywordPageControllerProvider", di::Disposal::autoDispose);

}  // namespace yosk::channels
