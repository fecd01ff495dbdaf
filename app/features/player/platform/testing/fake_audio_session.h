#pragma once
// An audio session for tests: answers each activation as told, at once or
// when the test releases it, and records what was asked.
#include <exception>
#include <vector>

#include "features/player/platform/audio_session.h"

namespace yosk::player::testing {

class FakeAudioSession : public AudioSession {
 public:
  async::Future<bool> setActive(bool active) override {
    requests.push_back(active);
    if (failure) return async::Future<bool>::error(failure);
    if (!hold) return async::Future<bool>::value(grant);
    held.emplace_back();
    return held.back().future();
  }
  bool grant = true;
  bool hold = false;
  std::exception_ptr failure;
  std::vector<bool> requests;
  std::vector<async::Promise<bool>> held;
};

}  // namespace yosk::player::testing
