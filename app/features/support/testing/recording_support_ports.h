/*
 * Playback actions and the other command ports all meet in answer(), so a single calls list shows
 * their order across ports. The outcome is shared too: a test sets it once for whatever is asked
 * next.
 */
#pragma once
// Support command ports that record what they were asked and answer a set
// outcome; a held port answers only when the test releases it.
#include <optional>
#include <string>
#include <vector>

#include "features/support/application/support_command_executor.h"

namespace yosk::support::testing {

class RecordingSupportPorts final : public SupportPlaybackActions {
 public:
  SupportActionOutcome outcome = SupportActionOutcome::applied;
  // Stays set until the test resets it, so further calls wait on the same promise and get its
  // outcome, not the outcome field.
  std::optional<async::Promise<SupportActionOutcome>> hold;
  std::vector<std::string> calls;
  std::vector<std::chrono::microseconds> liveLogDurations;

  async::Future<SupportActionOutcome> answer(std::string call) {
    // Logged before the hold is looked at, so a test can see that a call arrived while its answer
    // is pending.
    calls.push_back(std::move(call));
    if (hold) return hold->future();
    return async::Future<SupportActionOutcome>::value(outcome);
  }
  async::Future<SupportActionOutcome> play() override { return answer("play"); }
  async::Future<SupportActionOutcome> pause() override { return answer("pause"); }
  async::Future<SupportActionOutcome> skip() override { return answer("skip"); }
  async::Future<SupportActionOutcome> setVolume(int v) override { return answer("volume " + std::to_string(v)); }
  async::Future<SupportActionOutcome> setMode(std::optional<player::VenueLoopMode>, std::optional<bool>) override {
    // The arguments are left out of the log, so a test can tell only that the mode was set, not to
    // what.
    return answer("mode");
  }
  async::Future<SupportActionOutcome> setChannel(const std::string& id) override { return answer("channel " + id); }

  // Pass the shared pointer that owns this object: the callbacks copy it and keep the recorder
  // alive as long as the ports.
  SupportCommandExecutor::Ports ports(const std::shared_ptr<RecordingSupportPorts>& self) {
    return SupportCommandExecutor::Ports{
        .playback = self,
        .station = [self](const std::string& id, std::int64_t) { return self->answer("station " + id); },
        .diagnostics = [self] { return self->answer("diagnostics"); },
        .liveLog =
            [self](std::chrono::microseconds d) {
              // The duration goes to its own list, since the text in calls does not carry it.
              self->liveLogDurations.push_back(d);
              return self->answer("live log");
            },
    };
  }
};

}  // namespace yosk::support::testing
