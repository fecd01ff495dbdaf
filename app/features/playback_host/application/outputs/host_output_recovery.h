#pragma once
// Rebuilds players whose output was lost, one attempt at a time per player:
// moves the single-mode player off a missing output, rebuilds its runtime on
// the re-armed route, tries again when a newer route change overtook the
// rebuild, keeps the wish to resume across attempts, and drains at shutdown.
// The coordinator supplies every step; route changes themselves run on its
// output queue.
//
// Loop thread only. In memory only: a recovery cut by the end of the process
// is not resumed at the next start.
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "features/playback_host/routing/output_routing_types.h"

namespace yosk::playback_host {

// An old runtime that could not be shut down during a rebuild.
class RecoveryTeardownFailure : public std::runtime_error {
 public:
  explicit RecoveryTeardownFailure(std::exception_ptr shutdownError);
  const std::exception_ptr& shutdownError() const { return shutdownError_; }

 private:
  std::exception_ptr shutdownError_;
};

class HostOutputRecovery {
 public:
  struct Steps {
    std::function<std::optional<OutputRouteState>(const std::string&)> route;
    // Whether the system lists the endpoint now.
    std::function<bool(const WindowsEndpointId&)> listed;
    // On the output queue: true when the player now has a listed output.
    std::function<async::Future<bool>(const std::string&)> moveAway;
    std::function<async::Future<RoutingGeneration>(const std::string&)> rebuild;
    std::function<async::Future<void>(const std::string&)> resume;
    std::function<async::Future<void>(const std::string&)> discard;
    // True when the player keeps its wish to resume.
    std::function<bool(const std::string&, std::exception_ptr, logging::OptionalStackTrace)> failed;
    std::function<void(const std::string&)> waiting;
  };

  explicit HostOutputRecovery(Steps steps);
  ~HostOutputRecovery();
  HostOutputRecovery(const HostOutputRecovery&) = delete;
  HostOutputRecovery& operator=(const HostOutputRecovery&) = delete;

  void request(const std::string& player);
  bool isRecovering(const std::string& player) const { return inFlight_.count(player) > 0; }
  void wantResume(const std::string& player);
  void closeAdmission();
  // Fails with StateError "recovery could not clean up <n> runtime(s): ..."
  // when rebuilt runtimes could not be torn down after shutdown began.
  async::Future<void> drain();

 private:
  async::Future<void> drainLoop(std::string player);
  async::Future<void> attempt(std::string player);
  async::Future<void> runDrain();

  Steps steps_;
  std::set<std::string> pendingAttempts_;
  std::set<std::string> resumeWanted_;
  std::map<std::string, async::Future<void>> inFlight_;
  std::vector<std::exception_ptr> cleanupFailures_;
  bool admissionClosed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace yosk::playback_host
