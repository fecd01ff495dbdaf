#pragma once
// Ties the player's own playback to the phases of a support session with
// playback control: capture before activation, hold the schedule's slot
// boundaries while support holds the player, restore at the end, finish a
// restore an earlier process left open, and throw the snapshot away on a
// local override or an unpairing.
//
// Loop thread only. The restorer serialises captures, restores and
// discards; the discarding flag keeps a phase change during a discard from
// resuming the schedule too early.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/support/application/support_playback_restorer.h"
#include "features/support/application/support_schedule_ports.h"
#include "features/support/application/support_session_controller.h"

namespace yosk::support {

struct SupportPlaybackLifecycleBindings {
  std::shared_ptr<SupportPlaybackRestorer> restorer;
  std::function<SupportPlaybackSnapshot(const std::string& supportSessionId, const std::string& clientInstanceId)>
      snapshot;
  std::function<std::string()> pairingId;
  std::function<std::string()> clientInstanceId;
  std::function<std::shared_ptr<LocalScheduleEvaluator>()> evaluator;
};

class SupportPlaybackLifecycle : public std::enable_shared_from_this<SupportPlaybackLifecycle> {
 public:
  using FetchSession = std::function<async::Future<std::optional<SupportSession>>(const std::string& sessionId)>;

  explicit SupportPlaybackLifecycle(SupportPlaybackLifecycleBindings bindings);

  void synchronizeSessionPhase(SupportSessionPhase phase, const std::optional<SupportSession>& session);
  async::Future<bool> captureBeforeActivation(const SupportSession& session);
  async::Future<SupportSessionRestorationOutcome> restore(const music::v1::DeviceCommand& command,
                                                          const SupportSession& session);
  async::Future<SupportPlaybackRestoreResult> recoverAfterProcessRestart(const std::string& clientInstanceId,
                                                                        FetchSession fetch);
  async::Future<void> discardForLocalOverride(const SupportSession& session);
  async::Future<bool> closeAndDrainForLocalOverride();
  void reopenForFutureSessions();

  static bool permitsPlaybackHandling(const std::optional<SupportSession>& session);

 private:
  void hold();
  void resume();
  async::Future<void> discardSnapshot(std::string pairingId, std::string sessionId);
  // Runs the restorer's restore with the boundary held, resuming it after.
  async::Future<SupportPlaybackRestoreResult> heldRestore(std::string pairingId, std::string sessionId);

  SupportPlaybackLifecycleBindings b_;
  bool discarding_ = false;
  bool admissionOpen_ = true;
};

}  // namespace yosk::support
