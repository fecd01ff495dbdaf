#pragma once
// The screens' one reader of a player's state. Contract: loop thread only;
// current() is the latest value; changes() delivers every later value (it
// does not replay the current one) and ends when the source goes. The
// source outlives the screens that read it.
#include "core/async/stream.h"
#include "features/player/presentation/screens/player_screen_state.h"

namespace yosk::player {

class PlayerScreenSource {
 public:
  virtual ~PlayerScreenSource() = default;
  virtual PlayerScreenState current() const = 0;
  virtual async::Stream<PlayerScreenState> changes() const = 0;
};

}  // namespace yosk::player
