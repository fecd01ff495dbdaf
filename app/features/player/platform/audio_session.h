#pragma once
// The platform's shared audio session, which every deck asks to make active
// before it plays. On Windows it stands for the system audio session of music
// playback (focus, ducking); Linux has no such arbiter, so the default session
// grants every activation at once.
//
// Loop thread only. setActive completes with whether the platform granted it;
// it fails only when the platform itself failed. configure, run once at host
// start, says what kind of audio the session carries; a platform without an
// arbiter keeps it only.
#include <memory>
#include <optional>

#include "core/async/future.h"

namespace yosk::player {

enum class AudioSessionCategory { playback };
enum class AudioSessionMode { defaultMode };
enum class AudioContentType { music };
enum class AudioUsage { media };
enum class AudioFocusGain { gain };

struct AudioSessionConfiguration {
  AudioSessionCategory category = AudioSessionCategory::playback;
  AudioSessionMode mode = AudioSessionMode::defaultMode;
  AudioContentType contentType = AudioContentType::music;
  AudioUsage usage = AudioUsage::media;
  // No flags are defined; none is set.
  unsigned flags = 0;
  AudioFocusGain focusGain = AudioFocusGain::gain;

  bool operator==(const AudioSessionConfiguration&) const = default;
};

class AudioSession {
 public:
  virtual ~AudioSession() = default;
  virtual async::Future<bool> setActive(bool active) = 0;
  virtual async::Future<void> configure(const AudioSessionConfiguration& configuration) {
    configuration_ = configuration;
    return async::Future<void>::value();
  }
  const std::optional<AudioSessionConfiguration>& configuration() const { return configuration_; }

  // The shared session: the one set last, else the granting default.
  static std::shared_ptr<AudioSession> instance();
  // Tests and the host start put another session in its place; null restores
  // the default.
  static void setInstance(std::shared_ptr<AudioSession> session);

 private:
  std::optional<AudioSessionConfiguration> configuration_;
};

// Grants every activation at once.
class GrantingAudioSession : public AudioSession {
 public:
  async::Future<bool> setActive(bool active) override;
};

}  // namespace yosk::player
