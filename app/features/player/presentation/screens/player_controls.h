#pragma once
// What the player screens can ask of a player. Contract: loop thread only;
// each call starts the operation and returns its future, which fails with
// the operation's error. Calls on a state that is not settled do nothing.
// The screens never call these directly: they go through
// PlayerScreenActions (the local action runner, errors logged).
#include <chrono>
#include <cstddef>

#include "core/async/future.h"

namespace yosk::player {

class PlayerControls {
 public:
  virtual ~PlayerControls() = default;

  virtual async::Future<void> togglePlay() = 0;
  virtual async::Future<void> next() = 0;
  virtual async::Future<void> previous() = 0;
  virtual async::Future<void> seek(std::chrono::microseconds position) = 0;
  // An index of the effective queue.
  virtual async::Future<void> selectQueueIndex(std::size_t index) = 0;
  // off → all → one → off.
  virtual async::Future<void> cycleLoopMode() = 0;
  virtual async::Future<void> toggleShuffle() = 0;
  // 0..100. While the slider moves: the engine follows at once.
  virtual async::Future<void> setVolume(int percent) = 0;
  // 0..100. The level where the slider was released: the one to keep.
  virtual async::Future<void> commitVolume(int percent) = 0;
  virtual async::Future<void> toggleMute() = 0;
  // Opens the system's sound settings; false when it could not.
  virtual async::Future<bool> showOutputPicker() = 0;
  // Asks for a fresh audio-output status; it arrives through the source.
  virtual async::Future<void> checkOutput() = 0;
};

}  // namespace yosk::player
