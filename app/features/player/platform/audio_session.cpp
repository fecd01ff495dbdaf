/*
 * Holds the process-wide audio session in one function-local static, which instance() fills with
 * the granting default when it is empty.
 */
#include "features/player/platform/audio_session.h"

namespace yosk::player {
namespace {

std::shared_ptr<AudioSession>& slot() {
  static std::shared_ptr<AudioSession> session;
  return session;
}

}  // namespace

std::shared_ptr<AudioSession> AudioSession::instance() {
  // A reference, so that the default made here is stored and later calls return the same object.
  auto& s = slot();
  if (!s) s = std::make_shared<GrantingAudioSession>();
  return s;
}

void AudioSession::setInstance(std::shared_ptr<AudioSession> session) { slot() = std::move(session); }

async::Future<bool> GrantingAudioSession::setActive(bool) { return async::Future<bool>::value(true); }

}  // namespace yosk::player
