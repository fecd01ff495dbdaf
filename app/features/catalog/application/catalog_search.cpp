/*
 * Runs the catalogue searches: one replaces its track list with each answer, the other, shared by
 * albums and artists, also appends further pages. Each search takes a new number from counter_,
 * and its answer counts only while that number is the latest and the notifier is mounted, so a
 * slow old answer cannot overwrite a newer one. Both repeat the last request when connectivity
 * returns and the state is an error. The paged kind sends its first result through the future that
 * build() returned.
 */
#include "features/catalog/application/catalog_search.h"

#include <unordered_set>

#include "core/async/attempt.h"
#include "core/network/rpc/connectivity_restored_epoch.h"
#include "core/utils/utf16.h"
#include "features/catalog/data/catalog_repository_impl.h"

namespace yosk::catalog {
namespace {

// insert() tells whether the id was new, so the first track of each id stays and the order is
// kept: a, b, a gives a, b.
std::vector<Track> firstOfEachId(const std::vector<Track>& tracks) {
  std::vector<Track> out;
  std::unordered_set<std::string> seen;
  for (const auto& t : tracks) {
    if (seen.insert(t.id).second) out.push_back(t);
  }
  return out;
}

// Lets continuations already queued (a build's settling) run first, so that
// a search started in the same turn is not overwritten by them.
async::Future<void> afterQueuedWork() { return async::Future<void>::value(); }

}  // namespace

async::Future<std::vector<Track>> SearchNotifier::build() {
  // Weak, so that the listener does not keep the notifier alive.
  std::weak_ptr<SearchNotifier> weak = weak_from_this();
  ref().listen(network::connectivityRestoredEpochProvider, [weak](const std::optional<int>&, const int&) {
    auto self = weak.lock();
    if (self && self->mounted() && self->state().hasError()) self->search(self->lastQuery_, self->lastFilters_).ignore();
  });
  return async::Future<std::vector<Track>>::value({});
}

async::Future<void> SearchNotifier::search(std::string query, SearchFilters filters) {
  // Held in the coroutine frame, so the members stay valid across each co_await.
  auto self = shared_from_this();
  lastQuery_ = utils::trim(query);
  lastFilters_ = filters;
  // Taken before the first wait: of two calls in one turn, numbered 1 and 2, the first wakes to
  // find counter_ at 2 and stops.
  const auto mine = ++counter_;
  co_await afterQueuedWork();
  if (mine != counter_ || !mounted()) co_return;
  // Nothing to search for clears the list without a request. The counter has already moved on, so
  // an answer still under way is dropped too.
  if (lastQuery_.empty() && !filters.isActive()) {
    setState(di::AsyncValue<std::vector<Track>>::data({}));
    co_return;
  }
  setState(di::AsyncValue<std::vector<Track>>::loading());
  const auto repository = ref().read(catalogRepositoryProvider);
  auto answer = co_await async::attempt(repository->listTracks(filters.genre, filters.mood, lastQuery_, filters.vocals));
  // Checked before either outcome is published, so an outdated failure is dropped as well.
  if (mine != counter_ || !mounted()) co_return;
  if (answer.failed()) {
    setState(di::AsyncValue<std::vector<Track>>::error(answer.error()));
  } else {
    setState(di::AsyncValue<std::vector<Track>>::data(firstOfEachId(answer.value())));
  }
}

template <class Item>
async::Future<std::vector<Item>> CatalogPagedSearch<Item>::build() {
  std::weak_ptr<CatalogPagedSearch> weak = this->weak_from_this();
  this->ref().listen(network::connectivityRestoredEpochProvider, [weak](const std::optional<int>&, const int&) {
    auto self = weak.lock();
    // Repeats the query that was asked for; loadedQuery_ still names the last one that succeeded.
    if (self && self->mounted() && self->state().hasError()) self->run(self->requestedQuery_);
  });
  // Disposed before the first page came: the build waits no more (the
  // promise would otherwise keep this notifier alive for good).
  this->ref().onDispose([weak] {
    if (auto self = weak.lock()) self->building_.reset();
  });
  // Must be set before run(), which looks at building_ to skip the loading state and leave the
  // first result to the promise.
  building_.emplace();
  auto answer = building_->future();
  run("");
  return answer;
}

template <class Item>
void CatalogPagedSearch<Item>::publish(di::AsyncValue<std::vector<Item>> value) {
  if (building_) {
    // The member is cleared before the promise completes, so code woken by it finds the build
    // finished and later results go to setState().
    auto promise = std::move(*building_);
    building_.reset();
    if (value.hasError()) {
      promise.completeError(value.error());
    } else if (value.value()) {
      promise.complete(*value.value());
    }
    return;
  }
  this->setState(std::move(value));
}

template <class Item>
async::Future<void> CatalogPagedSearch<Item>::search(std::string query) {
  auto self = this->shared_from_this();
  auto trimmed = utils::trim(query);
  // Compared after trimming, so " jazz " after a loaded "jazz" sends nothing, unless the state is
  // an error.
  if (trimmed == loadedQuery_ && !this->state().hasError()) co_return;
  run(std::move(trimmed));
}

template <class Item>
void CatalogPagedSearch<Item>::run(std::string query) {
  requestedQuery_ = query;
  const auto mine = ++counter_;
  // A page load overtaken by this run returns without clearing its token, so it is cleared here.
  loadingMoreToken_.reset();
  if (!building_) this->setState(di::AsyncValue<std::vector<Item>>::loading());
  auto repository = this->ref().read(catalogRepositoryProvider);
  std::weak_ptr<CatalogPagedSearch> weak = this->weak_from_this();
  fetch(*repository, query, "").onComplete([weak, mine, query](const async::Future<Page>& done) {
    auto self = weak.lock();
    if (!self || !self->mounted() || mine != self->counter_) {
      done.ignore();
      return;
    }
    if (done.hasError()) {
      self->publish(di::AsyncValue<std::vector<Item>>::error(done.errorPtr()));
      return;
    }
    const auto& page = done.get();
    // Query and token are stored together and before publishing, so a loadMore() set off by the
    // new list continues that list.
    self->loadedQuery_ = query;
    self->nextPageToken_ = page.nextPageToken;
    self->publish(di::AsyncValue<std::vector<Item>>::data(page.items));
  });
}

template <class Item>
async::Future<void> CatalogPagedSearch<Item>::loadMore() {
  auto self = this->shared_from_this();
  // An empty token means there is no further page; a token equal to the one being loaded means
  // this page is already on its way.
  if (nextPageToken_.empty() || loadingMoreToken_ == nextPageToken_ || !this->mounted()) co_return;
  // Read but not raised: a further page belongs to the current search, and a new run() makes it
  // outdated.
  const auto mine = counter_;
  const auto* shown = this->state().value();
  auto current = shown ? *shown : std::vector<Item>{};
  const auto token = nextPageToken_;
  loadingMoreToken_ = token;
  const auto repository = this->ref().read(catalogRepositoryProvider);
  auto answer = co_await async::attempt(fetch(*repository, loadedQuery_, token));
  if (mine != counter_ || !this->mounted()) co_return;
  loadingMoreToken_.reset();
  // A failed page leaves the list and nextPageToken_ alone, so the same page can be asked for
  // again.
  if (answer.failed()) co_return;
  nextPageToken_ = answer.value().nextPageToken;
  for (auto& item : answer.value().items) current.push_back(item);
  this->setState(di::AsyncValue<std::vector<Item>>::data(std::move(current)));
}

// The template bodies are in this .cpp, so each item type has to be instantiated here.
template class CatalogPagedSearch<Album>;
template class CatalogPagedSearch<Artist>;

async::Future<AlbumsNotifier::Page> AlbumsNotifier::fetch(CatalogRepository& repository, const std::string& query,
                                                          const std::string& pageToken) {
  // Repacked into the common Page, so the shared code needs no knowledge of albums.
  return repository.listAlbums(query, pageToken).then([](const AlbumsPage& page) {
    return Page{page.albums, page.nextPageToken};
  });
}

async::Future<ArtistsNotifier::Page> ArtistsNotifier::fetch(CatalogRepository& repository, const std::string& query,
                                                            const std::string& pageToken) {
  return repository.listArtists(query, pageToken).then([](const ArtistsPage& page) {
    return Page{page.artists, page.nextPageToken};
  });
}

const di::AsyncNotifierProvider<SearchNotifier> searchNotifierProvider("searchNotifierProvider",
                                                                       di::Disposal::autoDispose);
const di::AsyncNotifierProvider<AlbumsNotifier> albumsNotifierProvider("albumsNotifierProvider",
                                                                       di::Disposal::autoDispose);
const di::AsyncNotifierProvider<ArtistsNotifier> artistsNotifierProvider("artistsNotifierProvider",
                                                                         di::Disposal::autoDispose);

}  // namespace yosk::catalog
