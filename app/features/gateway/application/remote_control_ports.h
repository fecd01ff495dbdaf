#pragma once
// What remote control asks of player features that do not run in a player
// container yet: the own schedule and its evaluator, station playback, the
// diagnostics request, health diagnostics and support sessions. Each port is
// a provider whose default is none (nullptr), meaning the feature does not run
// in this player: its commands are logged as not available and do nothing,
// and the published state carries the empty values. The features override
// these providers once they run here.
//
// Loop thread only. The ports are owned by their features; remote control
// holds them only while it is active.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "features/player/domain/support_playback_command.h"
#include "gen/service_descriptors.h"

namespace yosk::gateway {

// How the local evaluator answered a slot the service asked for. Owned by the
// schedule feature once it runs here.
enum class ScheduledSlotOutcome { applied, skipped, unknownSlot };

// The station a player follows. Owned by the station feature once it runs here.
struct StationPlaybackState {
  std::optional<std::string> stationId;
  std::int64_t stationVersion = 0;
  std::optional<std::string> blockId;
  std::optional<std::string> chainLocalDate;
  // Set while the station stopped; none while it plays normally.
  std::optional<std::string> stopReason;
  bool operator==(const StationPlaybackState&) const = default;
};

class RemoteSchedulePort {
 public:
  virtual ~RemoteSchedulePort() = default;
  // Asks the service for the player's own schedule again; coalesces.
  virtual async::Future<void> refreshOwnSchedule() = 0;
  // An empty occurrence date means today's occurrence.
  virtual async::Future<ScheduledSlotOutcome> applySlotByKey(const std::string& slotKey,
                                                             const std::string& occurrenceDate) = 0;
  // The evaluator's hold flag: set while a support session holds the player.
  virtual bool holdsBoundaryApplication() const = 0;
};

class RemoteStationPort {
 public:
  virtual ~RemoteStationPort() = default;
  virtual StationPlaybackState state() const = 0;
  // Every later state.
  virtual async::Stream<StationPlaybackState> changes() = 0;
  // Fails while audio admission is closed.
  virtual async::Future<void> play(const std::string& stationId) = 0;
  // A play that support asked for: applied only when that station now plays
  // (an unpublished or stopped station completes a plain play).
  virtual async::Future<player::SupportPlaybackApplicationOutcome> playForSupport(const std::string& stationId) = 0;
  virtual void onStationUpdated(const std::string& stationId, std::int64_t version) = 0;
  virtual void reconcileOnReconnect() = 0;
  virtual void onConnectivityRestored() = 0;
};

class RemoteDiagnosticsPort {
 public:
  virtual ~RemoteDiagnosticsPort() = default;
  virtual async::Future<void> handleRemoteRequest() = 0;
};

class RemoteHealthPort {
 public:
  virtual ~RemoteHealthPort() = default;
  // Removes the queued health runs of that temporary support session.
  virtual async::Future<void> purgeTemporarySupportSession(const std::string& sessionId) = 0;
};

// The support phase as the published state reports it (ended without a session).
enum class SupportPhase { pending, approved, active, restoring, ended };

struct SupportStateView {
  SupportPhase phase = SupportPhase::ended;
  // The current session, when there is one.
  std::optional<std::string> sessionId;
  // The session id of the active lease; none without a lease.
  std::optional<std::string> leaseSessionId;
  bool operator==(const SupportStateView&) const = default;
};

class RemoteSupportPort {
 public:
  virtual ~RemoteSupportPort() = default;
  // A new reconcile with the service; the future is the reconcile gate and
  // gives whether it succeeded (it never fails).
  virtual async::Future<bool> reconcile() = 0;
  // The command executor.
  virtual void closeAdmission() = 0;
  virtual async::Future<void> drain() = 0;
  virtual async::Future<void> execute(const music::v1::DeviceCommand& command) = 0;
  // The session controller.
  virtual async::Future<void> handleGatewayCommand(const music::v1::DeviceCommand& command) = 0;
  virtual SupportStateView state() const = 0;
  // Every later state.
  virtual async::Stream<SupportStateView> changes() = 0;
  // The teardown of a player whose device token is gone: end the session at
  // once (device unpaired) and drop the playback it would restore.
  virtual async::Future<void> endImmediatelyForUnpair(const std::string& sessionId) = 0;
  virtual async::Future<void> discardForLocalOverride(const std::string& sessionId) = 0;
};

inline const auto remoteSchedulePortProvider = di::Provider<std::shared_ptr<RemoteSchedulePort>>(
    "remoteSchedulePortProvider", [](di::Ref) { return std::shared_ptr<RemoteSchedulePort>(); });
inline const auto remoteStationPortProvider = di::Provider<std::shared_ptr<RemoteStationPort>>(
    "remoteStationPortProvider", [](di::Ref) { return std::shared_ptr<RemoteStationPort>(); });
inline const auto remoteDiagnosticsPortProvider = di::Provider<std::shared_ptr<RemoteDiagnosticsPort>>(
    "remoteDiagnosticsPortProvider", [](di::Ref) { return std::shared_ptr<RemoteDiagnosticsPort>(); });
inline const auto remoteHealthPortProvider = di::Provider<std::shared_ptr<RemoteHealthPort>>(
    "remoteHealthPortProvider", [](di::Ref) { return std::shared_ptr<RemoteHealthPort>(); });
inline const auto remoteSupportPortProvider = di::Provider<std::shared_ptr<RemoteSupportPort>>(
    "remoteSupportPortProvider", [](di::Ref) { return std::shared_ptr<RemoteSupportPort>(); });

}  // namespace yosk::gateway
