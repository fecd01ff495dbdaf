#pragma once
// Drains every player and the output recovery when the host closes: all
// players in parallel, each in the fixed step order, against one deadline.
// A drain that is late or not clean tells the native host to end the process
// at once (forceClose, at most once per close). The close itself never fails.
//
// Loop thread only. One coordinator closes once; the shutdown bridge builds a
// new one for every drain attempt.
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "features/playback_host/runtime/device_runtime_shutdown_port.h"

namespace yosk::playback_host {

class HostOutputRecovery;

enum class DeviceRuntimeShutdownStep {
  persistReportRetryIntent,
  drainReporting,
  releaseSlots,
  drainSources,
  releaseProtection,
  closeStreams,
  dispose,
};

// The output recovery as the shutdown sees it: no new recoveries, then
// whatever it started finishes. The drain fails when cleanups failed.
class HostShutdownOutputRecovery {
 public:
  virtual ~HostShutdownOutputRecovery() = default;
  virtual void closeAdmission() = 0;
  virtual async::Future<void> drain() = 0;
};

// Over the coordinator's own recovery, which outlives every shutdown.
std::shared_ptr<HostShutdownOutputRecovery> shutdownViewOf(HostOutputRecovery& recovery);

struct HostShutdownPlan {
  std::vector<std::shared_ptr<DeviceRuntimeShutdownPort>> runtimes = {};
  std::shared_ptr<HostShutdownOutputRecovery> outputRecovery = nullptr;  // may be null: nothing to drain
};

class WindowsHostCoordinator;

// The coordinator's begin shutdown: no new output recoveries start; the plan
// holds the shutdown port of every runtime of the roster (none without a
// roster) and the output recovery.
HostShutdownPlan beginHostShutdown(WindowsHostCoordinator& coordinator);

// Ends the process now, without waiting for the host's reply.
class NativeHostExitPort {
 public:
  virtual ~NativeHostExitPort() = default;
  virtual void forceClose() = 0;
};

// "forceClose" on "co.yosk.music/host_shutdown".
class MethodChannelNativeHostExitPort final : public NativeHostExitPort {
 public:
  void forceClose() override;
};

struct DeviceRuntimeShutdownFailure {
  std::string deviceId;
  std::optional<DeviceRuntimeShutdownStep> step;  // none: a stop command
  std::exception_ptr error;
};

struct HostShutdownResult {
  bool drained = false;
};

class HostShutdownCoordinator : public std::enable_shared_from_this<HostShutdownCoordinator> {
 public:
  static constexpr std::chrono::milliseconds kDeadline{5000};

  // ArgumentError("runtimes", "must have unique, non-empty Device IDs").
  static std::shared_ptr<HostShutdownCoordinator> fromPlan(HostShutdownPlan plan,
                                                           std::shared_ptr<NativeHostExitPort> exitPort,
                                                           std::chrono::milliseconds deadline = kDeadline);

  // The first call starts the close; later calls give the same future. The
  // coordinator stays alive until its close ends.
  async::Future<HostShutdownResult> close();

  // What the close recorded, for the log and for tests.
  std::vector<DeviceRuntimeShutdownFailure> failures() const;
  bool forced() const { return forced_; }
  const std::exception_ptr& forceCloseError() const { return forceCloseError_; }

  struct RuntimeShutdownState {
    std::shared_ptr<DeviceRuntimeShutdownPort> port;
    std::set<DeviceRuntimeShutdownStep> started;
    std::set<DeviceRuntimeShutdownStep> completed;
    std::vector<DeviceRuntimeShutdownFailure> failures;
    bool ranToEnd = false;
  };

  HostShutdownCoordinator(HostShutdownPlan plan, std::shared_ptr<NativeHostExitPort> exitPort,
                          std::chrono::milliseconds deadline);
  ~HostShutdownCoordinator();

 private:
  // Holds the coordinator until the close ends.
  async::Future<void> runClose(std::shared_ptr<HostShutdownCoordinator> self);
  async::Future<void> drainRuntime(std::shared_ptr<RuntimeShutdownState> state);
  void forceCloseOnce();
  void finish();

  std::vector<std::shared_ptr<DeviceRuntimeShutdownPort>> runtimes_;
  std::shared_ptr<HostShutdownOutputRecovery> recovery_;
  std::shared_ptr<NativeHostExitPort> exitPort_;
  std::chrono::milliseconds deadline_;
  std::vector<std::shared_ptr<RuntimeShutdownState>> states_;
  std::optional<async::Future<HostShutdownResult>> closing_;
  async::Promise<HostShutdownResult> result_;
  async::TimerId deadlineTimer_ = 0;
  bool drained_ = false;
  bool forced_ = false;
  std::exception_ptr forceCloseError_;
};

}  // namespace yosk::playback_host
