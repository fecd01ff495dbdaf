/*
 * Playback steps funnel through step(), which logs a text name, then holds, fails or completes.
 * The text in calls is also the key into failures, so a test scripts a failure with exactly the
 * name it expects in the log. drain() stays outside this path and only raises its own counter.
 */
#pragma once
// A restoration port that records each step and fails the ones it is told
// to, a given number of times; a held step waits for the test.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "features/support/application/support_playback_restorer.h"

namespace yosk::support::testing {

class RecordingRestorationPort final : public SupportPlaybackRestorationPort {
 public:
  SupportAuthoritativeScheduleState schedule;
  // Step name ("channel ch-1", "volume 40", ...) -> failures left.
  std::map<std::string, int> failures;
  // Applies to the next step of whatever name; the test keeps its own handle to the promise to
  // release it.
  std::optional<async::Promise<void>> holdNext;
  std::vector<std::string> calls;
  int drains = 0;

  async::Future<void> step(std::string name) {
    calls.push_back(name);
    if (holdNext) {
      auto held = *holdNext;
      // Cleared before returning, so only one step is held. A held step also skips the failure
      // table and uses up none of its count.
      holdNext.reset();
      return held.future();
    }
    if (auto it = failures.find(name); it != failures.end() && it->second > 0) {
      // With a count of 2 the first two calls of that name fail and the third succeeds.
      --it->second;
      return async::Future<void>::error(std::runtime_error(name + " failed"));
    }
    return async::Future<void>::value();
  }
  async::Future<SupportAuthoritativeScheduleState> refreshSchedule() override {
    // The schedule is copied when the step completes, so a test may change it while a refresh is
    // held. A failed step yields no schedule.
    return step("refresh").then([this] { return schedule; });
  }
  async::Future<void> restoreScheduleChannel(const std::string& id) override { return step("schedule " + id); }
  async::Future<void> restoreChannel(const std::string& id) override { return step("channel " + id); }
  async::Future<void> restoreStation(const std::string& id) override { return step("station " + id); }
  async::Future<void> setLoopMode(player::VenueLoopMode mode) override {
    return step("loop " + std::to_string(static_cast<int>(mode)));
  }
  async::Future<void> setShuffle(bool on) override { return step(on ? "shuffle on" : "shuffle off"); }
  async::Future<void> setVolume(int percent) override { return step("volume " + std::to_string(percent)); }
  async::Future<void> setMuted(bool muted) override { return step(muted ? "muted" : "unmuted"); }
  async::Future<void> setPlaying(bool playing) override { return step(playing ? "play" : "pause"); }
  async::Future<void> drain() override {
    ++drains;
    return async::Future<void>::value();
  }
};

}  // namespace yosk::support::testing
