/*
 * Maps the explore context, venue label and taxonomy to localized texts, shelf descriptions and
 * browse tiles. The functions keep no mutable state and fetch nothing: a shelf carries the query
 * for its page, and the caller loads that page and hands it back to shelfSubtitle(). Inputs may be
 * missing while data loads, so null pointers and empty optionals lead to shorter texts, fallbacks
 * or empty results. Browse tiles and keyword labels share one taxonomy lookup, while time slots
 * are handled apart from it.
 */
#include "features/channels/presentation/explore_presentation.h"

#include "features/channels/application/explore_state.h"

namespace yosk::channels {

namespace {

// The start and end minutes are used only when a time slot is set; without one there is no window.
std::optional<std::string> slotWindowOf(const ExploreContext* context) {
  if (!context || !context->timeSlot) return std::nullopt;
  return formatSlotWindow(context->slotStartMinute, context->slotEndMinute);
}

}  // namespace

std::string exploreGreeting(const i18n::AppLocalizations& l10n, const ExploreContext* context,
                            date::local_seconds now) {
  auto greeting = greetingFor(l10n, context ? context->timeSlot : std::nullopt, now);
  // An empty name counts as unknown, otherwise the greeting would end in a bare comma. "Hello"
  // with the name "Ana" becomes "Hello, Ana".
  if (context && context->customerName && !context->customerName->empty()) {
    greeting += ", " + *context->customerName;
  }
  return greeting;
}

// Tries the case with both parts first, then each part alone; testing the label alone first would
// hide the window whenever both are known.
std::string exploreSubtitle(const i18n::AppLocalizations& l10n, const ExploreContext* context,
                            const std::optional<std::string>& venueLabel) {
  const auto window = slotWindowOf(context);
  if (venueLabel && window) return l10n.format("explorePicksForFitting", {{"venue", *venueLabel}, {"window", *window}});
  if (venueLabel) return l10n.format("explorePicksFor", {{"venue", *venueLabel}});
  if (window) return l10n.format("explorePicksFitting", {{"window", *window}});
  return "";
}

// Without a label the general text stands in, and the slot is appended in either case when the
// context has one.
std::string heroEyebrow(const i18n::AppLocalizations& l10n, const ExploreContext& context,
                        const std::optional<std::string>& venueLabel) {
  auto eyebrow = venueLabel ? l10n.format("explorePickedFor", {{"venue", *venueLabel}}) : l10n.text("explorePickedForYou");
  if (context.timeSlot) eyebrow += " \u00b7 " + timeSlotLabel(l10n, *context.timeSlot);
  return eyebrow;
}

std::string heroTrackLine(const i18n::AppLocalizations& l10n, const Playlist& playlist) {
  return l10n.plural(playlist.hasVocals ? "exploreTrackLineVocals" : "exploreTrackLineInstrumental",
                     playlist.trackCount);
}

std::optional<ChannelScheduleRequest> heroScheduleRequest(const ExploreContext* context,
                                                          const std::optional<std::string>& deviceId) {
  if (!context || !context->lead || !deviceId) return std::nullopt;
  // Both minutes start out empty and are set together. A slot from 420 to 660 proposes exactly
  // those values; without a slot the request still exists but proposes no time.
  ChannelScheduleRequest request{*deviceId, *context->lead, std::nullopt, std::nullopt};
  if (context->timeSlot) {
    request.startMinute = context->slotStartMinute;
    request.endMinute = context->slotEndMinute;
  }
  return request;
}

std::string playlistTagLine(const i18n::AppLocalizations& l10n, const Playlist& playlist) {
  return playlist.tag + " \u00b7 " + l10n.plural("playlistTrackCount", playlist.trackCount);
}

std::string playlistNewLine(const i18n::AppLocalizations& l10n, const Playlist& playlist, bool showRecentCount) {
  // A count of zero or less gives no line, so a card never announces zero new tracks.
  if (!showRecentCount || playlist.recentTrackCount <= 0) return "";
  return l10n.format("playlistNewCount", {{"count", std::to_string(playlist.recentTrackCount)}});
}

// The label affects only the title, with the raw key standing in until it is known. Because the
// query holds just the key, a label that arrives later changes the text without changing which
// page is requested.
std::optional<PlaylistShelf> venueShelf(const i18n::AppLocalizations& l10n, const ExploreContext& context,
                                        const std::optional<std::string>& venueLabel) {
  if (!context.venue) return std::nullopt;
  const auto& key = *context.venue;
  PlaylistShelf shelf;
  shelf.title = l10n.format("exploreForVenue", {{"venue", venueLabel.value_or(key)}});
  shelf.query = {.venue = key, .vocals = VocalsFilter::any, .featuredOnly = false, .pageSize = kShelfPageSize};
  shelf.totalAsSubtitle = true;
  shelf.showRecentCounts = true;
  shelf.seeAll = SeeAllTarget{BrowseDimension::venue, key};
  return shelf;
}

// Separate from vocalsShelf() so that a loading placeholder can show the title before a shelf
// exists. Any filter other than vocals gets the instrumental title.
std::string vocalsShelfTitle(const i18n::AppLocalizations& l10n, VocalsFilter vocals) {
  return l10n.text(vocals == VocalsFilter::vocals ? "exploreMusicWithVocals" : "exploreInstrumentalMusic");
}

// Accepts a null context and then builds a shelf whose query has no venue and which offers no "see
// all".
PlaylistShelf vocalsShelf(const i18n::AppLocalizations& l10n, VocalsFilter vocals, const ExploreContext* context,
                          const std::optional<std::string>& venueLabel) {
  PlaylistShelf shelf;
  shelf.title = vocalsShelfTitle(l10n, vocals);
  if (venueLabel) shelf.subtitle = l10n.format("exploreFits", {{"venue", *venueLabel}});
  const auto venue = context ? context->venue : std::nullopt;
  shelf.query = {.venue = venue, .vocals = vocals, .featuredOnly = false, .pageSize = kShelfPageSize};
  // The target is the venue, not the vocals filter, so both vocals shelves lead to the same place
  // as the venue shelf.
  if (venue) shelf.seeAll = SeeAllTarget{BrowseDimension::venue, *venue};
  return shelf;
}

std::string shelfSubtitle(const i18n::AppLocalizations& l10n, const PlaylistShelf& shelf, const PlaylistPage* page) {
  if (shelf.totalAsSubtitle) {
    // Uses the total size rather than the number of playlists in this page: a page holding 10 of
    // 42 reports 42. Until the page is there the subtitle is empty.
    return page ? l10n.plural("exploreCuratedPlaylists", page->totalSize) : "";
  }
  return shelf.subtitle.value_or("");
}

// Tab indexes are positions in this list, so reordering it changes which dimension an index
// selects. The static vector lives on after the call, which keeps the returned reference valid.
const std::vector<BrowseDimension>& browseSectionDimensions() {
  static const std::vector<BrowseDimension> dimensions = {BrowseDimension::venue, BrowseDimension::mood,
                                                          BrowseDimension::vibe, BrowseDimension::time};
  return dimensions;
}

std::string browseTabLabel(const i18n::AppLocalizations& l10n, BrowseDimension dimension) {
  switch (dimension) {
    case BrowseDimension::venue:
      return l10n.text("browseTabVenue");
    case BrowseDimension::mood:
      return l10n.text("browseTabMood");
    case BrowseDimension::vibe:
      return l10n.text("browseTabVibe");
    case BrowseDimension::time:
      return l10n.text("browseTabTime");
    // Listed without a default label, so compilers that check enum switches can point out a
    // dimension added later.
    case BrowseDimension::all:
      break;
  }
  return l10n.text("browseTabAll");
}

// Returns a copy, empty for a null taxonomy. Time and all have no option list here, so callers
// treat time themselves.
std::vector<VenueOption> taxonomyOptionsFor(const ChannelTaxonomy* taxonomy, BrowseDimension dimension) {
  if (!taxonomy) return {};
  switch (dimension) {
    case BrowseDimension::venue:
      return taxonomy->venues;
    case BrowseDimension::mood:
      return taxonomy->moods;
    case BrowseDimension::vibe:
      return taxonomy->vibes;
    case BrowseDimension::time:
    case BrowseDimension::all:
      break;
  }
  return {};
}

std::vector<BrowseTileSpec> browseTiles(const i18n::AppLocalizations& l10n, BrowseDimension dimension,
                                        const ChannelTaxonomy* taxonomy, const std::optional<std::string>& venue) {
  std::vector<BrowseTileSpec> tiles;
  if (dimension == BrowseDimension::time) {
    // These tiles ignore both the taxonomy and the venue, so none is badged or highlighted.
    for (auto slot : {TimeSlot::morning, TimeSlot::midday, TimeSlot::evening, TimeSlot::night}) {
      tiles.push_back({std::string(timeSlotKey(slot)), timeSlotLabel(l10n, slot), std::nullopt, false});
    }
    return tiles;
  }
  for (const auto& option : taxonomyOptionsFor(taxonomy, dimension)) {
    if (dimension == BrowseDimension::venue && venue && option.key == *venue) {
      // Inserted at the front while the others keep their order: options bar, cafe, gym with venue
      // cafe give cafe, bar, gym. A venue that matches no option adds no tile.
      tiles.insert(tiles.begin(), {option.key, option.label, l10n.text("exploreYourVenue"), true});
    } else {
      tiles.push_back({option.key, option.label, std::nullopt, false});
    }
  }
  return tiles;
}

// With a null taxonomy the loop has nothing to visit, so the raw key is shown until the options
// are known. An unparsable slot key is likewise returned unchanged.
std::string keywordLabel(const i18n::AppLocalizations& l10n, const ChannelTaxonomy* taxonomy,
                         BrowseDimension dimension, const std::string& key) {
  if (dimension == BrowseDimension::time) {
    const auto slot = parseTimeSlot(key);
    return slot ? timeSlotLabel(l10n, *slot) : key;
  }
  for (const auto& option : taxonomyOptionsFor(taxonomy, dimension)) {
    if (option.key == key) return option.label;
  }
  return key;
}

// Values above 2 count as expanded and those below 0 as compact, so 3 gives 6 columns and -1 gives
// 2.
int browseTileColumns(int breakpoint) { return breakpoint >= 2 ? 6 : breakpoint == 1 ? 4 : 2; }
int keywordGridColumns(int breakpoint) { return breakpoint >= 2 ? 5 : breakpoint == 1 ? 3 : 2; }

}  // namespace yosk::channels
