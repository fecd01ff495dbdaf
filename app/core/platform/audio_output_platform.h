#pragma once
// Whether any audio output exists, and a way to send the user to the sound
// settings: the app's side of "co.yosk.music/audio_output". A missing host
// side reads as unsupported (status) or false (picker), a host error as
// unknown or false; other failures propagate.
#include <memory>

#include "core/async/future.h"
#include "core/di/di.h"

namespace yosk::platform {

inline constexpr const char* kAudioOutputChannel = "co.yosk.music/audio_output";
// The operating system's help page for a missing or undetected audio output.
inline constexpr const char* audioOutputTroubleshootingUrl = "https://wiki.debian.org/Sound";

enum class AudioOutputStatus { available, unavailable, unknown, unsupported };

class AudioOutputPlatform {
 public:
  virtual ~AudioOutputPlatform() = default;
  virtual async::Future<AudioOutputStatus> queryStatus() = 0;
  virtual async::Future<bool> showPicker() = 0;
};

class MethodChannelAudioOutputPlatform : public AudioOutputPlatform {
 public:
  async::Future<AudioOutputStatus> queryStatus() override;
  async::Future<bool> showPicker() override;
};

// Always the same constant platform over the host channel.
std::shared_ptr<AudioOutputPlatform> methodChannelAudioOutputPlatform();
inline const auto audioOutputPlatformProvider = di::Provider<std::shared_ptr<AudioOutputPlatform>>(
    "audioOutputPlatformProvider", [](di::Ref) { return methodChannelAudioOutputPlatform(); });

}  // namespace yosk::platform
