#pragma once
// Keeps a player's support playback snapshot and hands playback back from
// it: the schedule's slot now in force wins, otherwise the captured source
// comes back, then the settings and the play intent. Each step is tried
// three times, 250 ms apart.
//
// Loop thread only. Capture, restore and discard run one at a time on the
// restorer's chain; the admission flag and the generation change at once,
// outside the chain, so a discard or a newer restore supersedes a running
// restore between its steps.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "features/support/application/support_playback_snapshot_store.h"

namespace yosk::support {

struct SupportAuthoritativeScheduleState {
  bool enabled = false;
  std::optional<std::string> channelId;
  bool hasActiveChannel() const { return enabled && channelId && !channelId->empty(); }
  bool operator==(const SupportAuthoritativeScheduleState&) const = default;
};

// What the restorer does on the player; every failure is raised.
class SupportPlaybackRestorationPort {
 public:
  virtual ~SupportPlaybackRestorationPort() = default;
  virtual async::Future<SupportAuthoritativeScheduleState> refreshSchedule() = 0;
  virtual async::Future<void> restoreScheduleChannel(const std::string& channelId) = 0;
  virtual async::Future<void> restoreChannel(const std::string& channelId) = 0;
  virtual async::Future<void> restoreStation(const std::string& stationId) = 0;
  virtual async::Future<void> setLoopMode(player::VenueLoopMode mode) = 0;
  virtual async::Future<void> setShuffle(bool enabled) = 0;
  virtual async::Future<void> setVolume(int percent) = 0;
  virtual async::Future<void> setMuted(bool muted) = 0;
  virtual async::Future<void> setPlaying(bool playing) = 0;
  virtual async::Future<void> drain() = 0;
};

enum class SupportPlaybackRestoreStatus { restored, partial, failed, noSnapshot, staleSnapshot, superseded };

struct SupportPlaybackRestoreResult {
  SupportPlaybackRestoreStatus status = SupportPlaybackRestoreStatus::noSnapshot;
  bool operator==(const SupportPlaybackRestoreResult&) const = default;
};

class SupportPlaybackRestorer : public std::enable_shared_from_this<SupportPlaybackRestorer> {
 public:
  static constexpr int kAttempts = 3;
  static constexpr std::chrono::milliseconds kRetryDelay{250};
  using Delay = std::function<async::Future<void>(std::chrono::milliseconds)>;

  SupportPlaybackRestorer(std::shared_ptr<SupportPlaybackSnapshotStore> store,
                          std::shared_ptr<SupportPlaybackRestorationPort> port, Delay delay = {});

  async::Future<bool> capture(SupportPlaybackSnapshot snapshot);
  async::Future<SupportPlaybackRestoreResult> restore(const std::string& pairingId, const std::string& supportSessionId);
  async::Future<void> closeAdmissionAndDiscard(const std::string& pairingId, const std::string& supportSessionId);
  async::Future<bool> closeAdmissionAndDiscardForPairing(const std::string& pairingId);
  void reopenAdmission() { admissionOpen_ = true; }
  async::Future<void> reopenAdmissionAfterDrain();
  const std::shared_ptr<SupportPlaybackSnapshotStore>& store() const { return store_; }

 private:
  using Generation = std::uint64_t;
  struct Run;

  void closeAdmission() {
    admissionOpen_ = false;
    ++generation_;
  }
  async::Future<SupportPlaybackRestoreResult> runRestore(Generation g, std::string pairingId, std::string sessionId);

  std::shared_ptr<SupportPlaybackSnapshotStore> store_;
  std::shared_ptr<SupportPlaybackRestorationPort> port_;
  Delay delay_;
  async::SerialQueue chain_;
  Generation generation_ = 0;
  bool admissionOpen_ = true;
};

}  // namespace yosk::support
