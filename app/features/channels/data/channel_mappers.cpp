/*
 * Translates channel-service messages into the app's browsing values and a browsing query back
 * into a request. Channels inside pages, explore contexts and details all pass through toPlaylist,
 * so a playlist gets the same tag, cover and editable flag wherever it comes from. Empty protobuf
 * strings become absent values where the app tells the two apart. The functions share no state and
 * copy what they keep, so results don't depend on the message they were read from.
 */
#include "features/channels/data/channel_mappers.h"

#include "core/utils/utf16.h"
#include "gen/timestamps.h"

namespace yosk::channels {
namespace {

using widgets::CoverGradient;

// Returns the raw key, not a translated label: a channel with no vibe and the venues "gym" and
// "spa" is tagged "gym".
std::string tagOf(const music::v1::Channel& channel) {
  if (!channel.vibe().empty()) return channel.vibe();
  if (!channel.venues().empty()) return channel.venues(0);
  if (!channel.times().empty()) return channel.times(0);
  return channel.has_vocals() ? "Vocals" : "Instrumental";
}

// Unlike a track's cover, "gym" names no playlist gradient.
CoverGradient coverOf(const music::v1::Channel& channel) {
  // The channel's own venue order decides, not the order of these tests. For "hotel",
  // "restaurant", "cafe" the first matches nothing and the second returns dine before "cafe" is
  // looked at. The match is exact, so "cafe_bar" sets no gradient here.
  for (const auto& venue : channel.venues()) {
    if (venue == "cafe") return CoverGradient::cafe;
    if (venue == "restaurant") return CoverGradient::dine;
    if (venue == "bar") return CoverGradient::night;
    if (venue == "spa") return CoverGradient::spa;
  }
  return channel.has_vocals() ? CoverGradient::cafe : CoverGradient::pool;
}

// A plain protobuf string reads as empty when unset, so empty is taken to mean that there is no
// value.
std::optional<std::string> nonEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

std::vector<std::string> listOf(const google::protobuf::RepeatedPtrField<std::string>& keys) {
  return {keys.begin(), keys.end()};
}

std::vector<VenueOption> optionsOf(const google::protobuf::RepeatedPtrField<music::v1::TaxonomyOption>& options) {
  std::vector<VenueOption> out;
  out.reserve(options.size());
  for (const auto& option : options) out.push_back({option.key(), option.label()});
  return out;
}

}  // namespace

Playlist toPlaylist(const music::v1::Channel& channel) {
  Playlist p;
  p.id = channel.id();
  p.name = channel.name();
  p.tag = tagOf(channel);
  p.trackCount = channel.track_count();
  p.cover = coverOf(channel);
  p.artworkUrl = channel.artwork_url();
  p.description = channel.description();
  p.saved = channel.saved();
  // Both halves are needed: a custom channel that is marked saved isn't editable, and neither is
  // an unsaved one from another source.
  p.editable = channel.source() == music::v1::CHANNEL_SOURCE_CUSTOM && !channel.saved();
  p.venues = listOf(channel.venues());
  p.times = listOf(channel.times());
  p.moods = listOf(channel.moods());
  p.vibe = channel.vibe();
  p.hasVocals = channel.has_vocals();
  p.featured = channel.featured();
  p.recentTrackCount = channel.recent_track_count();
  return p;
}

PlaylistPage toPlaylistPage(const music::v1::ListChannelsResponse& response) {
  PlaylistPage page;
  page.playlists.reserve(response.channels_size());
  for (const auto& channel : response.channels()) page.playlists.push_back(toPlaylist(channel));
  page.totalSize = response.total_size();
  // An empty token means the last page. As an absent value it tells the paging code to stop, where
  // an empty string would still look like a token.
  page.nextPageToken = nonEmpty(response.next_page_token());
  return page;
}

ExploreContext toExploreContext(const music::v1::GetExploreContextResponse& response) {
  ExploreContext context;
  context.customerVenueType = nonEmpty(response.customer_venue_type());
  context.venue = nonEmpty(response.venue());
  context.customerName = nonEmpty(response.customer_name());
  context.timeSlot = parseTimeSlot(response.time_slot());
  context.slotStartMinute = response.slot_start_minute();
  context.slotEndMinute = response.slot_end_minute();
  // Without the presence check an unset timestamp would read as the epoch, a slot that ended long
  // ago.
  if (response.has_slot_ends_at()) context.slotEndsAt = music::v1::toDateTime(response.slot_ends_at());
  // A lead may be set and yet have no id; without one it can't be opened as a channel, so it's
  // left out. Alternates aren't checked this way.
  if (response.has_lead() && !response.lead().id().empty()) context.lead = toPlaylist(response.lead());
  context.alternates.reserve(response.alternates_size());
  for (const auto& channel : response.alternates()) context.alternates.push_back(toPlaylist(channel));
  return context;
}

ChannelTaxonomy toChannelTaxonomy(const music::v1::ChannelTaxonomy& taxonomy) {
  // The values are matched by position, so their order must follow the fields of ChannelTaxonomy.
  // The message's times aren't carried over.
  return {optionsOf(taxonomy.venues()), optionsOf(taxonomy.moods()), optionsOf(taxonomy.vibes())};
}

ChannelDetailMeta toChannelDetailMeta(const music::v1::GetChannelResponse& response) {
  ChannelDetailMeta meta;
  meta.playlist = toPlaylist(response.channel());
  for (const auto& added : response.track_added_dates()) {
    // Tracks without a date are left out of the map rather than stored with a default one, so a
    // lookup by id finds nothing for them. Assigning through the key lets a later entry for the
    // same track replace an earlier one.
    if (added.has_added_at()) meta.addedDates[added.track_id()] = music::v1::toDateTime(added.added_at());
  }
  return meta;
}

music::v1::ListChannelsRequest toListChannelsRequest(const ChannelQuery& query) {
  music::v1::ListChannelsRequest request;
  // Treats an absent value and an empty string alike, so a cleared filter isn't sent as a filter
  // on "".
  const auto given = [](const std::optional<std::string>& value) { return value && !value->empty(); };
  if (given(query.venue)) request.set_venue(*query.venue);
  if (given(query.mood)) request.set_mood(*query.mood);
  if (given(query.vibe)) request.set_vibe(*query.vibe);
  if (given(query.time)) request.set_time(*query.time);
  if (query.query) {
    // Trimmed before the emptiness test, so a query of spaces alone is dropped, while "  jazz " is
    // sent as "jazz".
    auto text = utils::trim(*query.query);
    if (!text.empty()) request.set_query(std::move(text));
  }
  if (query.featuredOnly) request.set_featured_only(true);
  request.set_page_size(query.pageSize);
  if (given(query.pageToken)) request.set_page_token(*query.pageToken);
  // There is no default branch, so compilers that check enum switches can point here when a filter
  // is added.
  switch (query.vocals) {
    case VocalsFilter::any:
      request.set_vocals(music::v1::VOCALS_FILTER_UNSPECIFIED);
      break;
    case VocalsFilter::instrumental:
      request.set_vocals(music::v1::VOCALS_FILTER_INSTRUMENTAL);
      break;
    case VocalsFilter::vocals:
      request.set_vocals(music::v1::VOCALS_FILTER_VOCALS);
      break;
  }
  return request;
}

}  // namespace yosk::channels
