#pragma once
// PlayerControls that record each call as text ("seek 90000000",
// "selectQueueIndex 2") and answer with a completed future, or with the
// pending one or the error a test arranged.
#include <optional>
#include <string>
#include <vector>

#include "features/player/presentation/screens/player_controls.h"

namespace yosk::player::testing {

class FakePlayerControls final : public PlayerControls {
 public:
  std::vector<std::string> calls;
  // When set, every call but showOutputPicker answers with it.
  std::optional<async::Future<void>> answer;
  bool pickerOpens = true;

  async::Future<void> togglePlay() override { return record("togglePlay"); }
  async::Future<void> next() override { return record("next"); }
  async::Future<void> previous() override { return record("previous"); }
  async::Future<void> seek(std::chrono::microseconds position) override {
    return record("seek " + std::to_string(position.count()));
  }
  async::Future<void> selectQueueIndex(std::size_t index) override {
    return record("selectQueueIndex " + std::to_string(index));
  }
  async::Future<void> cycleLoopMode() override { return record("cycleLoopMode"); }
  async::Future<void> toggleShuffle() override { return record("toggleShuffle"); }
  async::Future<void> setVolume(int percent) override { return record("setVolume " + std::to_string(percent)); }
  async::Future<void> commitVolume(int percent) override { return record("commitVolume " + std::to_string(percent)); }
  async::Future<void> toggleMute() override { return record("toggleMute"); }
  async::Future<bool> showOutputPicker() override {
    calls.push_back("showOutputPicker");
    return async::Future<bool>::value(pickerOpens);
  }
  async::Future<void> checkOutput() override { return record("checkOutput"); }

  std::vector<std::string> takeCalls() {
    auto out = std::move(calls);
    calls.clear();
    return out;
  }

 private:
  async::Future<void> record(std::string call) {
    calls.push_back(std::move(call));
    return answer ? *answer : async::Future<void>::value();
  }
};

}  // namespace yosk::player::testing
