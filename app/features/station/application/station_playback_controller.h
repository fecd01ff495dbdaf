#pragma once
// The station feature's single entry point for a player: publishes which
// station and block the player follows and whether the station stopped,
// takes the commands that start or update a station, follows the minute
// tick, the player's track changes and reconnects, and runs every station
// operation on one chain so that no two interleave. Built eagerly with the
// player's runtime; it restores the player's last station. Loop thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "features/player/application/audio_clear_participant.h"
#include "features/player/domain/support_playback_command.h"
#include "features/station/application/station_queue_runtime.h"

namespace yosk::station {

struct StationPlaybackState {
  std::optional<std::string> stationId;
  std::int64_t stationVersion = 0;
  std::optional<std::string> blockId;
  std::optional<std::string> blockName;
  std::optional<StationInstant> validUntil;
  std::optional<std::string> chainLocalDate;
  std::string timezone;
  std::optional<StationStopReason> stopReason;
  bool pendingApply = false;

  // An absent argument keeps the field.
  StationPlaybackState copyWith(std::optional<std::int64_t> stationVersion,
                                std::optional<std::string> chainLocalDate = std::nullopt,
                                std::optional<StationStopReason> stopReason = std::nullopt,
                                std::optional<bool> pendingApply = std::nullopt) const;
  bool operator==(const StationPlaybackState&) const = default;
};

class StationPlaybackController : public di::Notifier<StationPlaybackState>,
                                  public player::StationAudioMaintenancePort,
                                  public std::enable_shared_from_this<StationPlaybackController> {
 public:
  static constexpr const char* kLogTag = "station.playback";

  StationPlaybackState build() override;

  async::Future<void> play(std::string stationId);
  async::Future<player::SupportPlaybackApplicationOutcome> playForSupport(std::string stationId);
  void onStationUpdated(const std::string& stationId, std::int64_t version);
  void reconcileOnReconnect();
  void onConnectivityRestored();
  void dismissStop();
  async::Future<void> drainOperations() const { return chain_.tail(); }
  void clearStation();
  async::Future<player::StationAudioMaintenanceSnapshot> closeAndDrainForAudioClear() override;
  void reopenAdmissionAfterAudioClear() override;
  bool isActive() const;
  StationPlaybackState current() const { return state(); }

 private:
  // Runs `op` on the chain when, at its turn, the controller is neither
  // disposed nor closed and its generation is still the one noted now.
  async::Future<void> queue(std::function<async::Future<void>()> op, bool failWhenGated = false);
  void apply(const StationRuntimeOutcome& outcome);
  bool hasStation() const { return state().stationId.has_value(); }
  void tickStep();
  async::Future<void> refreshStep();
  void attributionStep(const player::NowPlaying& now);
  std::optional<StationAttributionSnapshot> attributionSnapshot() const;
  void attributePlayingTrack();
  void releaseOnForeignChannel(const player::NowPlaying& now);
  void drainPending();
  void applyStop();
  void restoreStep();

  std::shared_ptr<StationQueueRuntime> runtime_;
  std::shared_ptr<StationStopPolicy> stopPolicy_;
  std::shared_ptr<StationPlayAttributionLog> attribution_;
  std::shared_ptr<StationPlaybackPrefetchController> prefetch_;
  std::shared_ptr<StationPlaybackCache> cache_;
  std::function<async::Duration()> jitter_;
  async::SerialQueue chain_;
  std::optional<async::Subscription> transitions_;
  bool disposed_ = false;
  bool admissionOpen_ = true;
  std::int64_t generation_ = 0;
  std::optional<async::Future<player::StationAudioMaintenanceSnapshot>> drain_;
};

inline const auto stationPlaybackControllerProvider =
    di::NotifierProvider<StationPlaybackController>("stationPlaybackControllerProvider");

inline const auto stationsEnabledProvider = di::Provider<bool>("stationsEnabledProvider", [](di::Ref) { return true; });

// A uniformly random whole number of milliseconds from 0 to 120,000.
extern const di::Provider<std::function<async::Duration()>> stationUpdateJitterProvider;

inline const auto stationAudioMaintenancePortProvider =
    di::Provider<std::shared_ptr<player::StationAudioMaintenancePort>>(
        "stationAudioMaintenancePortProvider", [](di::Ref ref) -> std::shared_ptr<player::StationAudioMaintenancePort> {
          return ref.read(stationPlaybackControllerProvider.notifier());
        });

}  // namespace yosk::station
