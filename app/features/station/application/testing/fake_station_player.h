/*
 * Replaces the two ends of the station runtime in tests: the player it drives and the loader it
 * asks for days. Both record their calls in public fields and answer from other public fields that
 * the test sets beforehand. Apart from a slot the test chooses to hold, the futures returned are
 * already settled.
 */
#pragma once
// A player that records what the station runtime gives it, and a loader
// whose answers the test scripts.
#include <deque>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "features/station/application/station_playback_loader.h"
#include "features/station/application/station_player_port.h"

namespace yosk::station::testing {

class FakeStationPlayer : public StationPlayerPort {
 public:
  // One apply call reduced to the values tests compare; the defaulted equality lets a whole list
  // of them be matched at once.
  struct Applied {
    std::string channelId;
    std::string firstTrackId;
    bool reseat = false;
    player::PlaybackIntent intent = player::PlaybackIntent::playing;
    bool operator==(const Applied&) const = default;
  };

  void pause() override { ++pauses; }
  void setStationPlayMode() override { ++playModeSets; }
  async::Future<player::PlaybackSlotAdmission> ensureSlot(std::string channelId) override {
    slotsAsked.push_back(channelId);
    // A held call stays open until the test completes heldSlot. Each held call puts a new promise
    // there, so with two calls open only the later one can be reached through the field.
    if (holdSlot) {
      heldSlot = async::Promise<player::PlaybackSlotAdmission>();
      return heldSlot->future();
    }
    return async::Future<player::PlaybackSlotAdmission>::value(admission);
  }
  async::Future<void> applyResolvedChannel(player::PlaybackContext context,
                                           player::ScheduledSlotPlayer::ApplyOptions options) override {
    // Recorded before the failure check, so a failed apply still shows up here while
    // playingChannel and track keep their old values. A context without tracks is recorded with an
    // empty firstTrackId.
    applied.push_back({context.channelId, context.tracks.empty() ? "" : context.tracks.front().id, options.reseat,
                       options.startIntent});
    if (failApply) return async::Future<void>::error(std::runtime_error("engine gone"));
    playingChannel = context.channelId;
    // An empty context changes the channel but leaves the previous track as the current one.
    if (!context.tracks.empty()) track = context.tracks.front().id;
    return async::Future<void>::value();
  }
  std::optional<std::string> currentTrackId() const override { return track; }
  // Reports what the test put in intent; applying a channel records its startIntent but does not
  // change this value.
  std::optional<player::PlaybackIntent> settledIntent() const override { return intent; }

  // The slot is granted by default, so a test sets this only when it needs another admission.
  player::PlaybackSlotAdmission admission = player::PlaybackSlotAcquired{"sess-1", ""};
  bool holdSlot = false;
  std::optional<async::Promise<player::PlaybackSlotAdmission>> heldSlot;
  bool failApply = false;
  std::vector<Applied> applied;
  std::vector<std::string> slotsAsked;
  std::string playingChannel;
  std::optional<std::string> track;
  std::optional<player::PlaybackIntent> intent;
  int pauses = 0;
  int playModeSets = 0;
};

class FakeStationLoader : public StationPlaybackLoader {
 public:
  using Answer = std::variant<StationDay, StationUnavailableException, std::exception_ptr>;
  // The base gets null dependencies, which the two overridden loads never use.
  FakeStationLoader() : StationPlaybackLoader(nullptr, nullptr) {}

  async::Future<StationLoadResult> loadWithCacheFallback(std::string stationId) override {
    calls.push_back("fallback " + stationId);
    return next();
  }
  async::Future<StationLoadResult> loadFresh(std::string stationId) override {
    calls.push_back("fresh " + stationId);
    return next();
  }

  // Each load takes the next answer; without one, `day`.
  std::deque<Answer> answers;
  std::optional<StationDay> day;
  std::vector<std::string> calls;

 private:
  async::Future<StationLoadResult> next() {
    // The answer used when the queue is empty: the standing day if set, otherwise an error.
    Answer answer = day ? Answer(*day) : Answer(std::make_exception_ptr(std::runtime_error("offline")));
    // Queued answers win over the standing day, and both kinds of load draw from the same queue.
    // With day set and one StationUnavailableException queued, the first load yields
    // StationUnpublished and the second StationLoaded.
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    if (const auto* d = std::get_if<StationDay>(&answer)) return async::Future<StationLoadResult>::value(StationLoaded{*d});
    // An unavailable station is a successful load with its own result type; only an exception_ptr
    // makes the future fail.
    if (const auto* u = std::get_if<StationUnavailableException>(&answer)) {
      return async::Future<StationLoadResult>::value(StationUnpublished{*u});
    }
    return async::Future<StationLoadResult>::error(std::get<std::exception_ptr>(answer));
  }
};

}  // namespace yosk::station::testing
