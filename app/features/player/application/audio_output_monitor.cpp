/*
 * Asks the platform for its audio output and publishes the answer as the notifier's state. Each
 * query goes through check, which hands the answer to follow; follow sets the state and, while the
 * output is unavailable, arms a one-shot timer that calls check again, so polling is a chain of
 * single timers that ends with the first other status.
 */
#include "features/player/application/audio_output_monitor.h"

#include "core/time/app_minute_tick.h"

namespace yosk::player {

using platform::AudioOutputStatus;

AudioOutputStatus AudioOutputMonitor::build() {
  ref().onDispose([this] { poll_.cancel(); });
  // A return to the foreground may come with another output device.
  ref().listen(time::appMinuteTickProvider, [this](const std::optional<time::MinuteTick>&, const time::MinuteTick& tick) {
    if (!tick.resumed) return;
    auto again = check();
    async::detach(again);
  });
  auto first = check();
  async::detach(first);
  return AudioOutputStatus::unknown;
}

async::Future<AudioOutputStatus> AudioOutputMonitor::check() {
  std::weak_ptr<AudioOutputMonitor> weak = weak_from_this();
  auto platformOf = ref().read(platform::audioOutputPlatformProvider);
  return platformOf->queryStatus()
      .catchError([](std::exception_ptr) { return AudioOutputStatus::unknown; })
      .then([weak](AudioOutputStatus status) {
        // The answer may come after the monitor is gone; the caller still gets it, but the state
        // stays untouched.
        if (auto self = weak.lock(); self && self->mounted()) self->follow(status);
        return status;
      });
}

void AudioOutputMonitor::follow(AudioOutputStatus status) {
  setState(status);
  if (status != AudioOutputStatus::unavailable) {
    poll_.cancel();
    return;
  }
  // A check by a start or a resumed tick can answer while a poll is pending; the pending one is
  // kept, so polls don't multiply.
  if (poll_.isActive()) return;
  std::weak_ptr<AudioOutputMonitor> weak = weak_from_this();
  poll_ = async::Timer::oneShot(kUnavailablePoll, [weak] {
    auto self = weak.lock();
    if (!self || !self->mounted()) return;
    auto again = self->check();
    async::detach(again);
  });
}

}  // namespace yosk::player
