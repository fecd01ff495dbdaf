#pragma once
// What the host-wide audio-data clear needs of one running player: the
// ports of every party that can touch audio, each optional (a player runs
// without support, health or stations), and the host's list of them.
//
// Contract of every port: loop thread only; a close-and-drain is
// single-flight and its future answers once its work has stopped; a reopen
// is synchronous, and a reopen that throws is logged by the clear, which
// goes on with the next one. The owners named on each port implement it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/utils/errors.h"
#include "features/player/data/cache/track_downloader.h"
#include "features/player/domain/player_state.h"

namespace yosk::player {

// The result of DeviceControl's local-override drain.
struct SupportAudioMaintenanceSnapshot {
  bool commandAdmissionClosed = false;
  bool sessionAdmissionClosed = false;
  bool playbackDrained = false;
  bool operator==(const SupportAudioMaintenanceSnapshot&) const = default;
};

// Support sessions; DeviceControl implements it.
class SupportAudioMaintenancePort {
 public:
  virtual ~SupportAudioMaintenancePort() = default;
  virtual async::Future<SupportAudioMaintenanceSnapshot> closeAndDrainForLocalOverride() = 0;
  virtual void reopenForFutureSessions() = 0;
};

// Health diagnostics; HealthDiagnosticsCoordinator implements it. Whether it
// drained now or was suspended already makes no difference to the clear.
class HealthDiagnosticsSuspensionPort {
 public:
  virtual ~HealthDiagnosticsSuspensionPort() = default;
  virtual async::Future<void> suspendAndDrain() = 0;
  virtual void reopenAdmission() = 0;
};

// Both flags hold once the station's drain has finished.
struct StationAudioMaintenanceSnapshot {
  bool runtimeDrained = false;
  bool prefetchDrained = false;
  bool operator==(const StationAudioMaintenanceSnapshot&) const = default;
};

// Stations; StationPlaybackController implements it. The station side is
// drained when a snapshot comes back; a failed drain is not.
class StationAudioMaintenancePort {
 public:
  virtual ~StationAudioMaintenancePort() = default;
  virtual async::Future<StationAudioMaintenanceSnapshot> closeAndDrainForAudioClear() = 0;
  // Throws StateError while a drain is still recorded.
  virtual void reopenAdmissionAfterAudioClear() = 0;
};

// A player's prefetch (the runway and the queue prefetch, each behind its
// binding): stops fetching ahead, its running fetch ended, until resumed.
class PrefetchAudioMaintenancePort {
 public:
  virtual ~PrefetchAudioMaintenancePort() = default;
  virtual async::Future<void> stopForAudioClear() = 0;
  virtual void resumeAfterAudioClear() = 0;
};

// The player's playback; NowPlayingNotifier, through
// NowPlayingAudioMaintenanceAdapter.
class PlayerAudioMaintenancePort {
 public:
  virtual ~PlayerAudioMaintenancePort() = default;
  virtual bool isPlaying() const = 0;
  virtual async::Future<PlayerAudioMaintenanceSnapshot> closeAndDrainForAudioClear() = 0;
  virtual void reopenAdmissionAfterAudioClear() = 0;
  virtual void ensurePlaying() = 0;
};

struct RemovedDownload {
  std::string trackId;
  std::int64_t bytes = 0;
  bool operator==(const RemovedDownload&) const = default;
};

// The player's downloads registry, emptied once the cache is cleared: every
// record goes, and so does any re-download queued for a record the cleared
// cache left without its file. Answers the records removed.
class DownloadsRegistryClearPort {
 public:
  virtual ~DownloadsRegistryClearPort() = default;
  virtual async::Future<std::vector<RemovedDownload>> removeAllForAudioClear() = 0;
};

// The player's download-event reporting, as the clear needs it.
class RemovedDownloadReporter {
 public:
  virtual ~RemovedDownloadReporter() = default;
  virtual async::Future<void> enqueueDownload(const std::string& trackId, bool downloaded, std::int64_t bytes) = 0;
};

// One running player as the clear sees it; a missing part is skipped.
struct AudioClearParticipant {
  // Names the player in the log.
  std::string playerId;
  std::shared_ptr<SupportAudioMaintenancePort> support;
  std::shared_ptr<HealthDiagnosticsSuspensionPort> health;
  std::shared_ptr<StationAudioMaintenancePort> station;
  std::shared_ptr<cache::TrackDownloader> downloader;
  std::vector<std::shared_ptr<PrefetchAudioMaintenancePort>> prefetch;
  std::shared_ptr<PlayerAudioMaintenancePort> nowPlaying;
  std::shared_ptr<DownloadsRegistryClearPort> downloads;
  std::shared_ptr<RemovedDownloadReporter> downloadEvents;
};

// The host's running players, each from its own container's
// audioClearParticipantProvider.
class AudioClearRoster {
 public:
  virtual ~AudioClearRoster() = default;
  virtual async::Future<std::vector<AudioClearParticipant>> runningPlayers() = 0;
};

// Host-wide; the host coordinator binds it.
inline const auto audioClearRosterProvider = di::Provider<std::shared_ptr<AudioClearRoster>>(
    "audioClearRosterProvider", [](di::Ref) -> std::shared_ptr<AudioClearRoster> {
      throw StateError("audioClearRosterProvider must be overridden by the host");
    });

}  // namespace yosk::player
