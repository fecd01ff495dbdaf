#pragma once
// The slot form's channel picker outside its drawing: the library's
// playlists with a shelf of featured suggestions, or, for a search text
// (taken 350 ms after the last key), the library's matches and the
// catalogue's results. Choosing a playlist outside the library saves it
// there first and waits for the library to reload, so that a slot never
// names a channel outside the library. One save at a time. Each row can
// preview its playlist on the player's preview output, which stops when the
// picker goes. Loop thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/di/di.h"
#include "core/i18n/app_localizations.h"
#include "core/logging/app_logger.h"
#include "features/channels/application/channel_preview.h"
#include "features/channels/application/channel_search.h"
#include "features/channels/domain/channel_models.h"

namespace yosk::schedule {

inline constexpr std::chrono::milliseconds kPickerDebounce{350};

using channels::ChannelPreviewStatus;

struct PickerPreviewButton {
  enum class Icon { play, spinner, stop };
  Icon icon = Icon::play;
  std::string tooltip;
  bool blocked = false;
  bool pressable = false;
  bool operator==(const PickerPreviewButton&) const = default;
};
// A running preview can always be stopped; others wait while the venue plays.
PickerPreviewButton pickerPreviewButton(ChannelPreviewStatus status, bool venuePlaybackActive, bool rowEnabled,
                                        const i18n::AppLocalizations& l10n);

struct PickerRow {
  enum class Trailing { none, spinner, emptyBadge, equaliser };
  channels::Playlist playlist;
  std::string subtitle;  // empty for an empty playlist
  bool selected = false;
  bool saving = false;
  bool enabled = false;
  Trailing trailing = Trailing::none;
  // Pressable only for a playlist with tracks.
  PickerPreviewButton preview;
  bool operator==(const PickerRow&) const = default;
};

struct PickerSection {
  std::string title;
  std::vector<PickerRow> rows;
  bool operator==(const PickerSection&) const = default;
};

struct PickerView {
  enum class Body { progress, libraryFailed, list, emptyLibrary };
  Body body = Body::progress;
  bool searching = false;  // the search results rather than the default list
  std::vector<PickerSection> sections;
  std::string message;     // the library failure
  bool searchProgress = false;
  std::string searchError;  // with the action "Try again"
  channels::ChannelSearchFooter footer;
  std::string nothingFound;
  bool operator==(const PickerView&) const = default;
};

// The suggestions shelf's query: featured only, any vocals, 12.
channels::ChannelQuery pickerSuggestionsQuery();

class ScheduleChannelPicker {
 public:
  struct Ports {
    // Closes the sheet with the chosen playlist, or none.
    std::function<void(std::optional<channels::Playlist>)> close;
    std::function<void(const std::string&)> showMessage;
    std::optional<logging::ScopedAppLogger> logger;
  };

  ScheduleChannelPicker(di::ProviderContainer& container, std::string chosenChannelId,
                        const i18n::AppLocalizations& l10n, Ports ports, std::function<void()> changed);
  ~ScheduleChannelPicker();

  const PickerView& view() const { return view_; }
  const std::string& query() const { return query_; }
  const std::optional<std::string>& savingChannelId() const { return saving_; }

  void setText(std::string text);
  async::Future<void> select(channels::Playlist playlist);
  void loadMore();
  void retrySearch();
  // Starts or stops the preview of that row's playlist.
  void togglePreview(const std::string& channelId);
  // The sheet closed: no timer, no further close.
  void dismiss();

 private:
  void rebuild();
  void followQuery();
  PickerRow rowOf(const channels::Playlist& p) const;
  std::vector<channels::Playlist> libraryPlaylists() const;

  di::ProviderContainer& container_;
  std::string chosen_;
  const i18n::AppLocalizations* l10n_;
  Ports ports_;
  std::function<void()> changed_;
  std::string text_;
  std::string query_;
  async::Timer debounce_;
  std::optional<std::string> saving_;
  bool shown_ = true;
  PickerView view_;
  std::vector<di::ProviderSubscription> subscriptions_;
  std::optional<di::ProviderSubscription> searchSubscription_;
  channels::ChannelPreviewState preview_;
  bool venuePlaying_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace yosk::schedule
