#pragma once
// Browsing every playlist of one keyword (a venue type, mood, style, time of
// day, or all playlists), narrowed by a second dimension and by vocals: the
// filter selection and the paged result, one of each per keyword, disposed
// once unwatched. Loop thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/channels/domain/channel_models.h"

namespace yosk::channels {

struct KeywordArgs {
  BrowseDimension dimension = BrowseDimension::all;
  std::string key;

  bool operator==(const KeywordArgs&) const = default;
  auto operator<=>(const KeywordArgs&) const = default;
};

// mood for venue, vibe and time pages; venue for mood and all pages.
BrowseDimension secondaryDimensionOf(BrowseDimension dimension);

struct KeywordSelection {
  std::optional<std::string> secondary;
  VocalsFilter vocals = VocalsFilter::any;

  bool operator==(const KeywordSelection&) const = default;
};

// The first page's query: 20 a page; the "all" page ignores its key.
ChannelQuery keywordQueryFor(const KeywordArgs& args, const KeywordSelection& selection);

class KeywordSelectionController : public di::Notifier<KeywordSelection> {
 public:
  explicit KeywordSelectionController(KeywordArgs) {}
  KeywordSelection build() override { return {}; }

  void selectSecondary(std::optional<std::string> key);
  // The filter again returns to any; the other one switches directly.
  void toggleVocals(VocalsFilter filter);
  void clear();
};

struct KeywordPageState {
  std::vector<Playlist> playlists;
  std::int32_t total = 0;
  std::optional<std::string> nextPageToken;
  bool isLoadingMore = false;
  bool loadMoreFailed = false;

  bool operator==(const KeywordPageState&) const = default;
};

class KeywordPageController : public di::AsyncNotifier<KeywordPageState>,
                              public std::enable_shared_from_this<KeywordPageController> {
 public:
  explicit KeywordPageController(KeywordArgs args) : args_(std::move(args)) {}

  // The first page for the current selection; rebuilt when the selection or
  // the device token changes.
  async::Future<KeywordPageState> build() override;
  // The next page when one is due; never fails. A failed further page keeps
  // the list and does not block a new attempt; an answer from before a
  // rebuild is dropped. Repeats of earlier playlists are listed again.
  async::Future<void> loadMore();

 private:
  KeywordArgs args_;
  std::uint64_t generation_ = 0;
};

extern const di::ProviderFamily<di::NotifierProvider<KeywordSelectionController>, KeywordArgs>
    keywordSelectionProvider;
extern const di::ProviderFamily<di::AsyncNotifierProvider<KeywordPageController>, KeywordArgs>
    keywordPageControllerProvider;

}  // namespace yosk::channels
