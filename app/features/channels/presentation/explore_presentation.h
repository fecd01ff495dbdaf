#pragma once
// What the explore page shows, decided from the explore context, the venue
// label and the taxonomy: the greeting, the hero's texts, the shelves with
// their queries, and the browse tiles. Plain C++; no Qt.
#include <optional>
#include <string>
#include <vector>

#include <date/date.h>

#include "core/i18n/app_localizations.h"
#include "features/channels/domain/channel_models.h"
#include "features/channels/presentation/channel_schedule_request.h"

namespace yosk::channels {

// The greeting by the context's slot (by the local hour without one), then
// ", " and the customer's name when known.
std::string exploreGreeting(const i18n::AppLocalizations& l10n, const ExploreContext* context,
                            date::local_seconds now);
// From the venue label and the slot window; empty when neither is known.
std::string exploreSubtitle(const i18n::AppLocalizations& l10n, const ExploreContext* context,
                            const std::optional<std::string>& venueLabel);
// "Picked for <label> · <slot>" (the page shows it upper-cased).
std::string heroEyebrow(const i18n::AppLocalizations& l10n, const ExploreContext& context,
                        const std::optional<std::string>& venueLabel);
// "<n> tracks · Vocals" or "· Instrumental".
std::string heroTrackLine(const i18n::AppLocalizations& l10n, const Playlist& playlist);
// "<tag> · <n> tracks".
std::string playlistTagLine(const i18n::AppLocalizations& l10n, const Playlist& playlist);
// "+<n> new" when the card shows counts and there are recent tracks, else "".
std::string playlistNewLine(const i18n::AppLocalizations& l10n, const Playlist& playlist, bool showRecentCount);

// The hero's "Add to schedule": the lead on the schedule's device, proposing
// the slot's minutes when the context has a time slot. None (the action is
// not offered) without a lead or without a device.
std::optional<ChannelScheduleRequest> heroScheduleRequest(const ExploreContext* context,
                                                          const std::optional<std::string>& deviceId);

struct SeeAllTarget {
  BrowseDimension dimension = BrowseDimension::venue;
  std::string key;
  bool operator==(const SeeAllTarget&) const = default;
};

struct PlaylistShelf {
  std::optional<std::string> title;
  ChannelQuery query;
  std::optional<std::string> subtitle;
  bool totalAsSubtitle = false;
  bool showRecentCounts = false;
  std::optional<SeeAllTarget> seeAll;
  bool operator==(const PlaylistShelf&) const = default;
};

// None while there is no venue key.
std::optional<PlaylistShelf> venueShelf(const i18n::AppLocalizations& l10n, const ExploreContext& context,
                                        const std::optional<std::string>& venueLabel);
PlaylistShelf vocalsShelf(const i18n::AppLocalizations& l10n, VocalsFilter vocals, const ExploreContext* context,
                          const std::optional<std::string>& venueLabel);
std::string vocalsShelfTitle(const i18n::AppLocalizations& l10n, VocalsFilter vocals);
// The total as "<n> curated playlists" when the shelf shows it, else its own.
std::string shelfSubtitle(const i18n::AppLocalizations& l10n, const PlaylistShelf& shelf, const PlaylistPage* page);

struct BrowseTileSpec {
  std::string key;
  std::string label;
  std::optional<std::string> badge;
  bool highlighted = false;
  bool operator==(const BrowseTileSpec&) const = default;
};

// The four dimensions offered by the browse section, in tab order.
const std::vector<BrowseDimension>& browseSectionDimensions();
std::string browseTabLabel(const i18n::AppLocalizations& l10n, BrowseDimension dimension);
std::vector<VenueOption> taxonomyOptionsFor(const ChannelTaxonomy* taxonomy, BrowseDimension dimension);
// time: the four slots; else the taxonomy's options, the context's venue
// first, badged and highlighted on the venue tab.
std::vector<BrowseTileSpec> browseTiles(const i18n::AppLocalizations& l10n, BrowseDimension dimension,
                                        const ChannelTaxonomy* taxonomy, const std::optional<std::string>& venue);
// The time slot's name for a slot key, the option's label for the others,
// else the key itself.
std::string keywordLabel(const i18n::AppLocalizations& l10n, const ChannelTaxonomy* taxonomy,
                         BrowseDimension dimension, const std::string& key);

// Columns of the browse tiles (6, 4, 2) and of the keyword grid (5, 3, 2)
// by breakpoint: 0 compact, 1 medium, 2 expanded.
int browseTileColumns(int breakpoint);
int keywordGridColumns(int breakpoint);

}  // namespace yosk::channels
