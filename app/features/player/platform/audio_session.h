#pragma once
// The platform's shared audio session, which every deck asks to make active
// before it plays. On Windows it stands for the system audio session of music
// playback (focus, ducking); Linux has no such arbiter, so the default session
// grants every activation at once.
//
// Loop thread only. setActive completes with whether the platform granted it;
// it fails only when the platform itself failed.
#include <memory>

#include "core/async/future.h"

namespace yosk::player {

class AudioSession {
 public:
  virtual ~AudioSession() = default;
  virtual async::Future<bool> setActive(bool active) = 0;

  // The shared session: the one set last, else the granting default.
  static std::shared_ptr<AudioSession> instance();
  // Tests and the host start put another session in its place; null restores
  // the default.
  static void setInstance(std::shared_ptr<AudioSession> session);
};

// Grants every activation at once.
class GrantingAudioSession : public AudioSession {
 public:
  async::Future<bool> setActive(bool active) override;
};

}  // namespace yosk::player
