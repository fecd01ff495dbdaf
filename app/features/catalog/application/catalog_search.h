#pragma once
// The search screen's three searches: catalogue tracks (with filters), and
// albums and artists with paging; each drops answers that arrive after a
// newer search started and reruns by itself after a restored connection
// when it failed. All auto-dispose. Loop thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/catalog/domain/catalog_models.h"
#include "features/catalog/domain/catalog_repository.h"

namespace yosk::catalog {

// Starts as an empty list without a request.
class SearchNotifier : public di::AsyncNotifier<std::vector<Track>>,
                       public std::enable_shared_from_this<SearchNotifier> {
 public:
  async::Future<std::vector<Track>> build() override;
  // A blank query without active filters is an empty list at once, nothing
  // asked; otherwise loading, then the tracks (the first of each id kept)
  // or the error.
  async::Future<void> search(std::string query, SearchFilters filters);

  const std::string& lastQuery() const { return lastQuery_; }
  const SearchFilters& lastFilters() const { return lastFilters_; }

 private:
  std::uint64_t counter_ = 0;
  std::string lastQuery_;
  SearchFilters lastFilters_;
};

// Albums or artists: the first page for the empty query on build; a search
// that repeats the loaded query (and is not an error) asks nothing; "load
// more" appends the next page, and a failed one changes nothing, so the
// next asks for the same page again. A second load-more for the same page
// while one runs is ignored.
template <class Item>
class CatalogPagedSearch : public di::AsyncNotifier<std::vector<Item>>,
                           public std::enable_shared_from_this<CatalogPagedSearch<Item>> {
 public:
  struct Page {
    std::vector<Item> items;
    std::string nextPageToken;
  };

  async::Future<std::vector<Item>> build() override;
  async::Future<void> search(std::string query);
  async::Future<void> loadMore();

  bool hasMore() const { return !nextPageToken_.empty(); }
  const std::string& loadedQuery() const { return loadedQuery_; }
  const std::string& requestedQuery() const { return requestedQuery_; }

 protected:
  virtual async::Future<Page> fetch(CatalogRepository& repository, const std::string& query,
                                    const std::string& pageToken) = 0;

 private:
  void run(std::string query);
  void publish(di::AsyncValue<std::vector<Item>> value);

  std::uint64_t counter_ = 0;
  std::string loadedQuery_;
  std::string requestedQuery_;
  std::string nextPageToken_;
  std::optional<std::string> loadingMoreToken_;
  // The build's answer, until the first accepted page (or error) gives it.
  std::optional<async::Promise<std::vector<Item>>> building_;
};

class AlbumsNotifier final : public CatalogPagedSearch<Album> {
 protected:
  async::Future<Page> fetch(CatalogRepository& repository, const std::string& query,
                            const std::string& pageToken) override;
};

class ArtistsNotifier final : public CatalogPagedSearch<Artist> {
 protected:
  async::Future<Page> fetch(CatalogRepository& repository, const std::string& query,
                            const std::string& pageToken) override;
};

extern const di::AsyncNotifierProvider<SearchNotifier> searchNotifierProvider;
extern const di::AsyncNotifierProvider<AlbumsNotifier> albumsNotifierProvider;
extern const di::AsyncNotifierProvider<ArtistsNotifier> artistsNotifierProvider;

}  // namespace yosk::catalog
