#pragma once
// Whether the player has any audio output: asked of the platform at build,
// before every start (`check`), on every resumed minute tick, and every 5
// seconds while none is present.
// Loop thread only.
#include <chrono>
#include <memory>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/di/di.h"
#include "core/platform/audio_output_platform.h"

namespace yosk::player {

class AudioOutputMonitor : public di::Notifier<platform::AudioOutputStatus>,
                           public std::enable_shared_from_this<AudioOutputMonitor> {
 public:
  static constexpr std::chrono::seconds kUnavailablePoll{5};

  platform::AudioOutputStatus build() override;
  // Asks the platform now; a failed query reads as unknown.
  async::Future<platform::AudioOutputStatus> check();

 private:
  void follow(platform::AudioOutputStatus status);

  async::Timer poll_;
};

inline const auto audioOutputMonitorProvider = di::NotifierProvider<AudioOutputMonitor>("audioOutputMonitorProvider");

}  // namespace yosk::player
