/*
 * Copies station messages into the feature's own values. For a day it also derives the clock
 * offset from the resolution time and the caller's midpoint, and releases the day only after the
 * consistency check. Code that later indexes the pool by block entries relies on that check.
 */
#include "features/station/data/station_proto_mapping.h"

#include "core/utils/errors.h"
#include "gen/timestamps.h"

namespace yosk::station {

StationDay stationDayFromProto(const music::v1::StationPlayback& playback, StationInstant midpoint) {
  // An unset protobuf message field reads as a default instance, so its absence has to be caught
  // before an offset is derived from it.
  if (!playback.has_resolved_at()) {
    throw FormatError("station playback for " + playback.station_id() + " has no resolved_at timestamp");
  }
  StationDay day;
  day.stationId = playback.station_id();
  day.stationVersion = playback.station_version();
  day.timezone = playback.timezone();
  day.resolvedAt = music::v1::toDateTime(playback.resolved_at());
  // Positive when the service's clock is ahead: resolvedAt 10:01:30 against a midpoint of 10:00:00
  // gives +90 s, which stationTime() later adds to device time.
  day.serverClockOffset = day.resolvedAt - midpoint;
  day.chainLocalDate = playback.local_date();
  for (const auto& track : playback.tracks()) {
    // Positional initialization: the values must follow the field order of StationDayTrack.
    // Swapping two of the strings would still compile.
    day.tracks.push_back({track.id(), track.title(), track.artist(), track.duration_ms(), track.artwork_url()});
  }
  for (const auto& b : playback.blocks()) {
    StationDayBlock block;
    block.blockId = b.block_id();
    block.name = b.name();
    block.startMinute = b.start_minute();
    block.dowMask = b.dow_mask();
    block.isShuffle = b.is_shuffle();
    block.localDate = b.local_date();
    block.startsAt = music::v1::toDateTime(b.starts_at());
    block.validUntil = music::v1::toDateTime(b.valid_until());
    block.trackIndexes.assign(b.track_indexes().begin(), b.track_indexes().end());
    block.trackSourceChannelIds.assign(b.track_source_channel_ids().begin(), b.track_source_channel_ids().end());
    day.blocks.push_back(std::move(block));
  }
  // Checked once both lists are complete, because each entry is compared with the size of the
  // whole pool.
  if (!day.isConsistent()) {
    throw FormatError("station playback for " + day.stationId + " has block track indexes inconsistent with its " +
                      std::to_string(playback.tracks_size()) + "-track pool");
  }
  return day;
}

StationSummary stationSummaryFromProto(const music::v1::Station& station) {
  StationSummary summary;
  summary.id = station.id();
  summary.name = station.name();
  summary.description = station.description();
  // A proto3 string without presence reads as empty when unset, so empty text is kept as no
  // artwork.
  if (!station.artwork_url().empty()) summary.artworkUrl = station.artwork_url();
  summary.venueTypes.assign(station.venue_types().begin(), station.venue_types().end());
  summary.featured = station.featured();
  summary.sortOrder = station.sort_order();
  return summary;
}

}  // namespace yosk::station
