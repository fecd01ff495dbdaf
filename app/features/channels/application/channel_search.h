#pragma once
// Playlists searched by free text as a paged list: the first page with the
// search, further pages on request; a failed further page keeps the list
// and offers a retry. One entry per search text exactly as given (two texts
// that differ in surrounding spaces are two entries), disposed once
// unwatched. Loop thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/i18n/app_localizations.h"
#include "features/channels/domain/channel_models.h"

namespace yosk::channels {

struct ChannelSearchState {
  std::vector<Playlist> playlists;  // each id once, in the service's order
  std::int32_t total = 0;           // as the last page reported
  std::optional<std::string> nextPageToken;
  bool isLoadingMore = false;
  bool loadMoreFailed = false;

  static ChannelSearchState firstPage(const PlaylistPage& page);
  // This list followed by the page's playlists not seen yet; the page's
  // total and token; both flags clear.
  ChannelSearchState appending(const PlaylistPage& page) const;
  ChannelSearchState withLoadMore(bool loading, bool failed) const;

  bool operator==(const ChannelSearchState&) const = default;
};

// The query of one page: the text trimmed, any vocals, 12 a page.
ChannelQuery channelSearchQuery(const std::string& text, std::optional<std::string> pageToken);

class ChannelSearchController : public di::AsyncNotifier<ChannelSearchState>,
                                public std::enable_shared_from_this<ChannelSearchController> {
 public:
  explicit ChannelSearchController(std::string text) : text_(std::move(text)) {}

  // A blank text is an empty result at once, with nothing fetched or
  // watched; otherwise the first page, rebuilt on a new device token.
  async::Future<ChannelSearchState> build() override;

  // The next page when one is due (a value with a token, not loading, not
  // already loading more); at most one at a time. Never fails; an answer
  // from before a rebuild is dropped.
  async::Future<void> loadMore();

 private:
  std::string text_;
  std::uint64_t generation_ = 0;
};

extern const di::ProviderFamily<di::AsyncNotifierProvider<ChannelSearchController>, std::string>
    channelSearchProvider;

// What the footer under the results shows.
struct ChannelSearchFooter {
  enum class Kind { none, progress, button };
  Kind kind = Kind::none;
  std::string label;  // the button's text

  bool operator==(const ChannelSearchFooter&) const = default;
};
ChannelSearchFooter channelSearchFooterOf(const ChannelSearchState& state, const i18n::AppLocalizations& l10n);

}  // namespace yosk::channels
