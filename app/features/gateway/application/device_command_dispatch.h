#pragma once
// How one non-support remote command acts on the player: the command table,
// the strict order of schedule-origin commands, and the small memory of the
// last slot applied that keeps a slot's volume and play commands from undoing
// what the local schedule evaluator already did. These commands answer the
// service with nothing: their effect shows in the next published state.
//
// Loop thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "core/logging/app_logger.h"
#include "features/gateway/application/remote_control_ports.h"
#include "features/player/domain/player_state.h"
#include "gen/service_descriptors.h"

namespace yosk::player {
class NowPlayingNotifier;
class VolumeController;
}  // namespace yosk::player

namespace yosk::gateway {

inline constexpr const char* kDispatchLogTag = "gateway.dispatch";

// Runs tasks one at a time in arrival order; a failed task fails only its own
// future and never stops the ones after it.
class OrderedCommandQueue {
 public:
  async::Future<void> run(std::function<async::Future<void>()> task);

 private:
  async::SerialQueue tail_;
};

enum class ScheduledPlayDisposition { resume, ensurePlaying, drop };

class ScheduledSlotFollowUps {
 public:
  void clear();
  // unknownSlot is kept as none; the volume is armed for any other outcome.
  void arm(ScheduledSlotOutcome outcome);
  // Whether the next schedule volume is to be ignored; disarms it.
  bool takeVolume();
  // What the next schedule play does; forgets the slot.
  ScheduledPlayDisposition takePlay();

  std::optional<ScheduledSlotOutcome> lastOutcome() const { return lastOutcome_; }
  bool volumeArmed() const { return volumeArmed_; }

 private:
  std::optional<ScheduledSlotOutcome> lastOutcome_;
  bool volumeArmed_ = false;
};

struct PlayModeUpdate {
  std::optional<player::VenueLoopMode> loopMode;
  std::optional<bool> shuffle;
  bool operator==(const PlayModeUpdate&) const = default;
};

// None unless the mask names "loop" and/or "shuffle", each once, and a named
// loop is off, all or one.
std::optional<PlayModeUpdate> decodePlayModeUpdate(const music::v1::DeviceCommand& command);

// "PLAY", "SET_CHANNEL", ... for log lines.
std::string commandTypeName(music::v1::CommandType type);

// What a command acts on. The ports and the live log are none while their
// feature does not run in this player.
struct DeviceCommandTargets {
  std::shared_ptr<player::NowPlayingNotifier> nowPlaying;
  std::shared_ptr<player::VolumeController> volume;
  std::shared_ptr<RemoteSchedulePort> schedule;
  std::shared_ptr<RemoteStationPort> stations;
  std::shared_ptr<RemoteDiagnosticsPort> diagnostics;
  // LiveLogSession::apply (seconds); empty without a live log session.
  std::function<void(int)> applyLiveLog;
  // Shows the takeover notice with the command's reason.
  std::function<void(const std::string&)> showTakeover;
  logging::ScopedAppLogger logger;
};

// Executes one non-support command. A failing action fails the future.
async::Future<void> applyDeviceCommand(music::v1::DeviceCommand command, DeviceCommandTargets targets,
                                       std::shared_ptr<ScheduledSlotFollowUps> followUps);

}  // namespace yosk::gateway
