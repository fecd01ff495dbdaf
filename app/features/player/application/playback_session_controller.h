#pragma once
// The player's playback slot at the service: one slot for the channel it
// plays, acquired before playing and released when the channel changes, at
// sign-out and at shutdown. Every operation runs on the controller's lock, in
// call order. Loop thread only.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "features/player/domain/player_state.h"
#include "gen/service_clients.h"

namespace yosk::player {

class PlaybackSessionController {
 public:
  static constexpr const char* kLogTag = "player.session";
  // An acquisition the service does not answer within this is transient:
  // the player plays without the slot instead of waiting out the connect timer.
  static constexpr std::chrono::seconds kAcquireDeadline{3};

  PlaybackSessionController(music::v1::PlaybackServiceClient client, logging::ScopedAppLogger logger);

  // The held slot for this channel, or a new one (releasing a slot held for
  // another channel first; that release's failure is logged and passed
  // over). An empty id releases the held slot and answers channel-less. A
  // retryable transport failure, or no answer within kAcquireDeadline, is
  // transient; any other failure a denial.
  async::Future<PlaybackSlotAdmission> ensureSlot(std::string channelId);
  // Releases the held slot and forgets it, whatever the service says. A
  // retryable transport failure is logged and completes normally (the
  // service lets the slot lapse); other failures reach the caller. Without
  // a slot it completes at once.
  async::Future<void> end();
  // The held slot's session id.
  std::optional<std::string> currentSessionId() const;

 private:
  async::Future<void> releaseHeld(bool passOnFailures);

  music::v1::PlaybackServiceClient client_;
  logging::ScopedAppLogger logger_;
  async::SerialQueue lock_;
  std::optional<PlaybackSlotAcquired> held_;
};

extern const di::Provider<std::shared_ptr<PlaybackSessionController>> playbackSessionControllerProvider;

}  // namespace yosk::player
