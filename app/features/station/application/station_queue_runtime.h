#pragma once
// Turns a station's chain into what the player plays: the block covering the
// station's current time from the track the clock places there, block
// boundaries on the minute tick, reloads with backoff when the chain runs
// out, refreshed chains taken in without cutting the playing track, the
// queue put back on the clock after a skip, and the last station restored
// after a restart. It owns no visible state: each operation returns an
// outcome for the playback controller, which serialises every operation but
// `reset`; `reset` makes every suspended operation give up. Loop thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "features/player/domain/player_state.h"
#include "features/station/application/station_playback_loader.h"
#include "features/station/application/station_playback_prefetch_controller.h"
#include "features/station/application/station_player_port.h"
#include "features/station/application/station_stop_policy.h"
#include "features/station/data/station_day_store.h"

namespace yosk::station {

struct StationPlaybackProjection {
  std::string stationId;
  std::int64_t stationVersion = 0;
  std::string blockId;
  std::optional<std::string> blockName;
  std::optional<StationInstant> validUntil;
  std::string chainLocalDate;
  std::string timezone;
  bool operator==(const StationPlaybackProjection&) const = default;
};

struct StationRuntimeUnchanged {
  bool operator==(const StationRuntimeUnchanged&) const = default;
};
struct StationRuntimeProjected {
  StationPlaybackProjection projection;
  bool operator==(const StationRuntimeProjected&) const = default;
};
struct StationRuntimePendingChanged {
  bool operator==(const StationRuntimePendingChanged&) const = default;
};
struct StationRuntimeStopDue {
  StationStopReason reason = StationStopReason::unpublished;
  bool operator==(const StationRuntimeStopDue&) const = default;
};
struct StationRuntimeChainRenewed {
  std::int64_t stationVersion = 0;
  std::string chainLocalDate;
  bool operator==(const StationRuntimeChainRenewed&) const = default;
};
struct StationRuntimeCleared {
  bool operator==(const StationRuntimeCleared&) const = default;
};
using StationRuntimeOutcome = std::variant<StationRuntimeUnchanged, StationRuntimeProjected,
                                           StationRuntimePendingChanged, StationRuntimeStopDue,
                                           StationRuntimeChainRenewed, StationRuntimeCleared>;

struct StartBlockResult {
  bool started = false;
  std::optional<StationPlaybackProjection> projection;
};

struct StationRestoreResult {
  // Settles with a stop reason when the service meanwhile unpublished the station.
  std::optional<async::Future<std::optional<StationStopReason>>> freshen;
  StationRuntimeOutcome outcome;
};

class StationQueueRuntime : public std::enable_shared_from_this<StationQueueRuntime> {
 public:
  static constexpr const char* kLogTag = "station.playback";
  static constexpr std::chrono::seconds kFirstBackoff{60};
  static constexpr std::chrono::seconds kLongestBackoff{1800};
  static constexpr std::chrono::seconds kReconnectInterval{30};

  struct Ports {
    std::shared_ptr<StationPlayerPort> player;
    std::shared_ptr<StationPlaybackLoader> loader;
    std::shared_ptr<StationPlaybackPrefetchController> prefetch;
    std::shared_ptr<StationStopPolicy> stopPolicy;
    // The paired device's id once the pairing is loaded; none without one.
    std::function<async::Future<std::optional<std::string>>()> deviceId;
    std::function<async::Future<std::shared_ptr<StationDayStore>>()> store;
    std::function<void()> refreshStations;
  };

  StationQueueRuntime(Ports ports, logging::ScopedAppLogger logger);

  async::Future<StationRuntimeOutcome> play(std::string stationId, bool hasStation, bool switching);
  async::Future<StationRuntimeOutcome> onTick(std::optional<std::string> shownBlockId, bool hasStation, bool isActive,
                                              std::function<async::Future<void>()> refresh);
  async::Future<StationRuntimeOutcome> refreshAndApply(std::optional<std::string> stationId);
  async::Future<StationRuntimeOutcome> drainPendingApply();
  async::Future<StationRuntimeOutcome> onPlayerTransition(player::PlayerTransitionEvent event, bool isActive);
  async::Future<StationRestoreResult> restore();
  StationRuntimeOutcome reset();
  void armJitteredRefresh(async::Duration delay, std::function<void()> action);
  bool chainCoversNow(const std::optional<std::string>& chainLocalDate, const std::string& timezone) const;
  bool shouldReconcileOnReconnect(async::WallTime now);

  const std::optional<StationDay>& currentDay() const { return currentDay_; }
  const std::optional<StationDayBlock>& currentBlock() const { return currentBlock_; }
  const std::optional<std::string>& currentKey() const { return currentKey_; }
  std::int64_t currentTrackIndex() const { return currentTrackIndex_; }
  void dropPendingRepair() { pendingRepairKey_.reset(); }
  // A block start is between giving the player its key and the player
  // having applied the block's queue.
  bool applying() const { return applying_ > 0; }

 private:
  struct PendingApply {
    StationDay day;
    StationDayBlock block;
    std::int64_t trackIndex = 0;
  };
  struct Previous {
    std::optional<StationDay> day;
    std::optional<StationDayBlock> block;
  };
  struct StartOptions {
    std::optional<Previous> previous;
    bool reseat = false;
    std::optional<player::PlaybackIntent> startIntent;
  };

  async::Future<StartBlockResult> startBlock(StationDay day, StationDayBlock block, std::int64_t trackIndex,
                                             bool hasStation, StartOptions options);
  async::Future<StationRuntimeOutcome> handleExhausted(std::string stationId, bool hasStation,
                                                       std::optional<Previous> previous,
                                                       std::optional<player::PlaybackIntent> startIntent);
  async::Future<StationRuntimeOutcome> tick(std::optional<std::string> shownBlockId, bool hasStation, bool isActive,
                                            std::function<async::Future<void>()> refresh);
  async::Future<StationRuntimeOutcome> repairAfterNavigation(player::PlayerTransitionEvent event);
  player::PlaybackIntent resolveStartIntent(std::optional<player::PlaybackIntent> intent) const;
  bool slotPermits(const player::PlaybackSlotAdmission& admission) const;
  void armExhaustedBackoff();
  void logEmptyBlockOnce(const StationDayBlock& block);
  void warm(const StationDay& day, const StationDayBlock& block);
  StationInstant deviceNow() const;
  static StationRuntimeOutcome outcomeOf(const StartBlockResult& result);

  Ports ports_;
  logging::ScopedAppLogger logger_;
  std::int64_t generation_ = 0;
  std::optional<StationDay> currentDay_;
  std::optional<StationDayBlock> currentBlock_;
  std::optional<std::string> currentKey_;
  std::int64_t currentTrackIndex_ = 0;
  std::optional<StationDay> heldDay_;
  std::optional<PendingApply> pendingApply_;
  std::optional<std::string> pendingRepairKey_;
  std::optional<std::string> restorePendingStationId_;
  bool followPlayerIntent_ = false;
  std::optional<StationInstant> exhaustedUntil_;
  std::chrono::seconds exhaustedDelay_ = kFirstBackoff;
  std::optional<std::string> emptyBlockLogged_;
  async::Timer refreshTimer_;
  std::optional<async::WallTime> lastReconnectReconcile_;
  int applying_ = 0;
};

extern const di::Provider<std::shared_ptr<StationQueueRuntime>> stationQueueRuntimeProvider;

}  // namespace yosk::station
