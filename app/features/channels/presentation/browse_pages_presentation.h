#pragma once
// What the browse-by-keyword and playlist-detail pages show: titles, filter
// chips, the grid's footer, when to fetch more, the detail's count line,
// added-date texts and whether it offers "Add to schedule". Plain C++; no Qt.
#include <optional>
#include <string>
#include <vector>

#include "core/i18n/app_localizations.h"
#include "features/channels/application/keyword_browse.h"
#include "features/channels/application/playlist_detail_state.h"
#include "features/channels/presentation/channel_schedule_request.h"

namespace yosk::channels {

// The route's two strings; none when the dimension is not one of the five
// keys or the keyword is empty ("This page does not exist").
std::optional<KeywordArgs> keywordArgsOf(const std::string& dimension, const std::string& key);

std::string keywordTitle(const i18n::AppLocalizations& l10n, const ChannelTaxonomy* taxonomy, const KeywordArgs& args);
// Once a value is loaded: "<n> curated playlists" (all) or "... for <title>".
std::string keywordSubtitle(const i18n::AppLocalizations& l10n, const KeywordArgs& args, const std::string& title,
                            const KeywordPageState* state);

struct KeywordChip {
  enum class Kind { all, secondary, divider, vocals, instrumental };
  Kind kind = Kind::all;
  std::string key;  // the secondary option's key
  std::string label;
  bool selected = false;
  bool operator==(const KeywordChip&) const = default;
};
std::vector<KeywordChip> keywordChips(const i18n::AppLocalizations& l10n, const ChannelTaxonomy* taxonomy,
                                      const KeywordArgs& args, const KeywordSelection& selection);

struct KeywordFooter {
  enum class Kind { progress, retry, count };
  Kind kind = Kind::count;
  std::string text;
  bool operator==(const KeywordFooter&) const = default;
};
KeywordFooter keywordFooter(const i18n::AppLocalizations& l10n, const KeywordPageState& state);

// Only when the page is not loading and has a value with a next token that is
// neither loading more nor failed.
bool keywordCanLoadMore(const di::AsyncValue<KeywordPageState>& page);
// Fetch when the content still below the visible area is under 480 px.
inline constexpr double kLoadMoreDistance = 480;
bool shouldLoadMore(bool canLoadMore, double contentBelowView);

// "<n> tracks", and " · +<k> new tracks in the last 7 days" is `newLine`.
std::string detailTrackCountLine(const i18n::AppLocalizations& l10n, std::size_t trackCount);
std::string detailNewTracksLine(const i18n::AppLocalizations& l10n, int newCount);

struct AddedDateTexts {
  std::string cell;      // "Today", "3 days ago", "dd/MM/yyyy"; empty without a date
  std::string subtitle;  // "<artist> · <label>" (or "Added dd/MM/yyyy" once old)
  std::string tooltip;   // the local date as "dd/MM/yyyy"
  bool isNew = false;
  bool operator==(const AddedDateTexts&) const = default;
};
AddedDateTexts addedDateTexts(const i18n::AppLocalizations& l10n, const std::string& artist,
                              const std::optional<DateTime>& addedAt, DateTime now);
// "m:ss", or empty for a duration that is not positive.
std::string trackDurationText(std::chrono::microseconds duration);

// The detail's "Add to schedule": the playlist on the schedule's device,
// proposing no times. None (the button is absent) before the playlist is
// known or without a device.
std::optional<ChannelScheduleRequest> detailScheduleRequest(const Playlist* playlist,
                                                            const std::optional<std::string>& deviceId);

}  // namespace yosk::channels
