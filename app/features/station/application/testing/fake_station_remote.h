/*
 * Answers station requests from a script and builds the protobuf messages for it out of domain
 * days. A test wraps a day with answerWith(), queues the reply in answers, and moves the event
 * loop on when the reply has a delay. The station ids asked for and the number of list calls are
 * kept for later checks.
 */
#pragma once
// The station service as a test scripts it: each call takes the next answer
// after the given delay on the virtual clock.
#include <deque>
#include <exception>
#include <variant>

#include "core/async/event_loop.h"
#include "features/station/data/station_repository.h"

namespace yosk::station::testing {

class FakeStationRemote : public StationRemoteDatasource {
 public:
  // The null client is never reached, because both calls below are overridden without using the
  // base.
  FakeStationRemote() : StationRemoteDatasource(music::v1::StationServiceClient(nullptr)) {}

  struct Answer {
    std::variant<music::v1::GetStationPlaybackResponse, std::exception_ptr> reply;
    async::Duration delay{0};
  };

  async::Future<music::v1::GetStationPlaybackResponse> getStationPlayback(const std::string& stationId) override {
    requested.push_back(stationId);
    // A request beyond the script fails with an error of its own instead of staying open forever.
    auto answer = answers.empty() ? Answer{std::make_exception_ptr(std::runtime_error("no answer scripted"))}
                                  : answers.front();
    if (!answers.empty()) answers.pop_front();
    async::Promise<music::v1::GetStationPlaybackResponse> promise;
    // Captures copies of the promise and the reply, since a delayed run happens after this
    // function has returned. It relies on a copied promise settling the same future that is
    // returned below.
    auto settle = [promise, reply = answer.reply] {
      if (const auto* error = std::get_if<std::exception_ptr>(&reply)) {
        promise.completeError(*error);
      } else {
        promise.complete(std::get<music::v1::GetStationPlaybackResponse>(reply));
      }
    };
    // Without a positive delay the future is already settled on return. Delays run side by side,
    // not one after another: a reply with 2 s requested first lands after one with 1 s requested
    // right behind it.
    if (answer.delay > async::Duration::zero()) {
      timers.push_back(async::Timer::oneShot(answer.delay, settle));
    } else {
      settle();
    }
    return promise.future();
  }
  async::Future<music::v1::ListStationsResponse> listStations() override {
    ++listCalls;
    // Completes at once with the current list; the answers queue and its delays do not apply here.
    return async::Future<music::v1::ListStationsResponse>::value(stations);
  }

  std::deque<Answer> answers;
  std::vector<std::string> requested;
  music::v1::ListStationsResponse stations;
  int listCalls = 0;
  // Handles of the delayed replies, kept as long as the fake lives; fired timers are not removed.
  std::vector<async::Timer> timers;
};

// The day as the service would send it.
inline music::v1::StationPlayback playbackOf(const StationDay& day) {
  music::v1::StationPlayback p;
  p.set_station_id(day.stationId);
  p.set_station_version(day.stationVersion);
  p.set_timezone(day.timezone);
  // Splits a count of microseconds into the whole seconds and nanoseconds of a protobuf Timestamp.
  // For example, 1'500'250 gives 1 second and 500'250 * 1000 = 500'250'000 nanos.
  const auto resolvedUs = day.resolvedAt.time_since_epoch().count();
  p.mutable_resolved_at()->set_seconds(resolvedUs / 1'000'000);
  p.mutable_resolved_at()->set_nanos(static_cast<int>(resolvedUs % 1'000'000) * 1000);
  p.set_local_date(day.chainLocalDate);
  for (const auto& t : day.tracks) {
    auto* track = p.add_tracks();
    track->set_id(t.id);
    track->set_title(t.title);
    track->set_artist(t.artist);
    track->set_duration_ms(static_cast<std::int32_t>(t.durationMs));
    track->set_artwork_url(t.artworkUrl);
    // A fixed text that does not come from the day, so a mapping that carries the album along
    // would show it.
    track->set_album("not kept");
  }
  // Does the same split as for resolvedAt, for the two instants of each block.
  const auto stamp = [](google::protobuf::Timestamp* ts, StationInstant at) {
    const auto us = at.time_since_epoch().count();
    ts->set_seconds(us / 1'000'000);
    ts->set_nanos(static_cast<int>(us % 1'000'000) * 1000);
  };
  for (const auto& b : day.blocks) {
    auto* block = p.add_blocks();
    block->set_block_id(b.blockId);
    block->set_name(b.name);
    block->set_start_minute(static_cast<std::int32_t>(b.startMinute));
    block->set_dow_mask(static_cast<std::int32_t>(b.dowMask));
    block->set_is_shuffle(b.isShuffle);
    block->set_local_date(b.localDate);
    stamp(block->mutable_starts_at(), b.startsAt);
    stamp(block->mutable_valid_until(), b.validUntil);
    // The tracks were added above in the day's order, so positions in that list remain valid when
    // copied unchanged.
    for (const auto i : b.trackIndexes) block->add_track_indexes(static_cast<std::int32_t>(i));
    for (const auto& s : b.trackSourceChannelIds) block->add_track_source_channel_ids(s);
  }
  return p;
}

inline music::v1::GetStationPlaybackResponse answerWith(const StationDay& day) {
  music::v1::GetStationPlaybackResponse response;
  *response.mutable_playback() = playbackOf(day);
  return response;
}

}  // namespace yosk::station::testing
