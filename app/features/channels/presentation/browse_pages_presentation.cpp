/*
 * Works out what the keyword and channel detail pages show from values passed in: titles, chips,
 * footer, paging decisions and the texts of a track row. The functions keep no state between
 * calls, so the pages call them again whenever their input changes. Absent input, such as no page
 * state, no date or no device, mostly yields an empty text or no value.
 */
#include "features/channels/presentation/browse_pages_presentation.h"

#include <date/tz.h>

#include "core/i18n/added_date_label.h"
#include "core/i18n/formatting.h"
#include "features/channels/presentation/explore_presentation.h"

namespace yosk::channels {

std::optional<KeywordArgs> keywordArgsOf(const std::string& dimension, const std::string& key) {
  const auto parsed = parseBrowseDimension(dimension);
  // The key is required for every dimension, so "all" with an empty key is rejected too, as is
  // "Mood", because parsing is case-sensitive.
  if (!parsed || key.empty()) return std::nullopt;
  return KeywordArgs{*parsed, key};
}

std::string keywordTitle(const i18n::AppLocalizations& l10n, const ChannelTaxonomy* taxonomy, const KeywordArgs& args) {
  if (args.dimension == BrowseDimension::all) return l10n.text("browseTabAll");
  return keywordLabel(l10n, taxonomy, args.dimension, args.key);
}

std::string keywordSubtitle(const i18n::AppLocalizations& l10n, const KeywordArgs& args, const std::string& title,
                            const KeywordPageState* state) {
  // No state means the total is not known yet, so the line stays empty and does not claim zero
  // playlists.
  if (!state) return "";
  if (args.dimension == BrowseDimension::all) return l10n.plural("exploreCuratedPlaylists", state->total);
  return l10n.plural("keywordCuratedFor", state->total, {{"title", title}});
}

std::vector<KeywordChip> keywordChips(const i18n::AppLocalizations& l10n, const ChannelTaxonomy* taxonomy,
                                      const KeywordArgs& args, const KeywordSelection& selection) {
  using Kind = KeywordChip::Kind;
  std::vector<KeywordChip> chips;
  // Lit when no secondary key is chosen. If the chosen key is missing from the taxonomy, neither
  // this chip nor a secondary one is lit.
  chips.push_back({Kind::all, "", l10n.text("filterAll"), !selection.secondary});
  for (const auto& option : taxonomyOptionsFor(taxonomy, secondaryDimensionOf(args.dimension))) {
    chips.push_back({Kind::secondary, option.key, option.label, selection.secondary == option.key});
  }
  chips.push_back({Kind::divider, "", "", false});
  // The two vocals chips reflect one value, so at most one is lit; with VocalsFilter::any both are
  // off.
  chips.push_back({Kind::vocals, "", l10n.text("filterVocals"), selection.vocals == VocalsFilter::vocals});
  chips.push_back(
      {Kind::instrumental, "", l10n.text("filterInstrumental"), selection.vocals == VocalsFilter::instrumental});
  return chips;
}

KeywordFooter keywordFooter(const i18n::AppLocalizations& l10n, const KeywordPageState& state) {
  // Checked before the failure, so progress wins if both flags are set.
  if (state.isLoadingMore) return {KeywordFooter::Kind::progress, ""};
  if (state.loadMoreFailed) return {KeywordFooter::Kind::retry, l10n.text("channelSearchLoadMoreFailed")};
  return {KeywordFooter::Kind::count,
          l10n.format("keywordLoadedOfTotal",
                      {{"loaded", std::to_string(state.playlists.size())}, {"total", std::to_string(state.total)}})};
}

bool keywordCanLoadMore(const di::AsyncValue<KeywordPageState>& page) {
  const auto* value = page.value();
  // A failed page blocks further automatic loading until the flag is cleared; otherwise staying
  // near the end of the list could repeat the failing request.
  return !page.isLoading() && value && value->nextPageToken && !value->isLoadingMore && !value->loadMoreFailed;
}

bool shouldLoadMore(bool canLoadMore, double contentBelowView) {
  // Strictly less: content reaching exactly kLoadMoreDistance below the view does not load yet.
  return canLoadMore && contentBelowView < kLoadMoreDistance;
}

std::string detailTrackCountLine(const i18n::AppLocalizations& l10n, std::size_t trackCount) {
  return l10n.plural("playlistTrackCount", static_cast<int>(trackCount));
}

std::string detailNewTracksLine(const i18n::AppLocalizations& l10n, int newCount) {
  if (newCount <= 0) return "";
  return l10n.plural("detailNewTracks", newCount);
}

AddedDateTexts addedDateTexts(const i18n::AppLocalizations& l10n, const std::string& artist,
                              const std::optional<DateTime>& addedAt, DateTime now) {
  // Without a date the subtitle is the artist alone, with no separator, and the track is not
  // marked new.
  if (!addedAt) return {"", artist, "", false};
  const auto label = i18n::formatAddedDate(*addedAt, now);
  AddedDateTexts texts;
  texts.cell = i18n::AddedDateLabelText::text(label, l10n);
  texts.isNew = label.isNew;
  // The day is taken in the device's time zone: 23:30 UTC on the 4th falls on the 5th at UTC+2.
  // Flooring to seconds drops the fraction.
  const date::zoned_time local{date::current_zone(), std::chrono::floor<std::chrono::seconds>(*addedAt)};
  texts.tooltip = date::format("%d/%m/%Y", date::floor<date::days>(local.get_local_time()));
  // Uses the cell and tooltip set above, so it must come after them. A new track repeats the
  // cell's label; an older one gives the calendar date.
  texts.subtitle = artist + " \u00b7 " + (label.isNew ? texts.cell : l10n.format("detailAddedOn", {{"date", texts.tooltip}}));
  return texts;
}

std::string trackDurationText(std::chrono::microseconds duration) {
  // Zero or negative gives no text. A positive duration under a millisecond passes this check and
  // is cut to 0 ms below.
  if (duration <= std::chrono::microseconds::zero()) return "";
  return i18n::formatClock(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
}

std::optional<ChannelScheduleRequest> detailScheduleRequest(const Playlist* playlist,
                                                            const std::optional<std::string>& deviceId) {
  // A schedule request needs both the loaded playlist and a device, so either one missing gives
  // none.
  if (!playlist || !deviceId) return std::nullopt;
  return ChannelScheduleRequest{*deviceId, *playlist, std::nullopt, std::nullopt};
}

}  // namespace yosk::channels
