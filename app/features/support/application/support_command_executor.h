#pragma once
// Carries out the commands that support staff send during a session: checks
// the sender, the target process, the time window, the active session and
// the approved scope, applies the command through the player's ports and
// answers the service with a result. A command id is run once; later
// deliveries are answered from memory (the last 128 results).
//
// Loop thread only. Executions of different ids run concurrently; admission
// and its generation are read before and after applying, so a local override
// or an END while a command applies turns its result into a local-override
// rejection.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "features/player/domain/player_state.h"
#include "features/support/application/support_session_gateway.h"
#include "features/support/domain/support_server_clock.h"
#include "gen/service_descriptors.h"

namespace yosk::support {

enum class SupportActionOutcome { applied, failed, unavailable };

class SupportPlaybackActions {
 public:
  virtual ~SupportPlaybackActions() = default;
  virtual async::Future<SupportActionOutcome> play() = 0;
  virtual async::Future<SupportActionOutcome> pause() = 0;
  virtual async::Future<SupportActionOutcome> skip() = 0;
  virtual async::Future<SupportActionOutcome> setVolume(int volume) = 0;
  virtual async::Future<SupportActionOutcome> setMode(std::optional<player::VenueLoopMode> loopMode,
                                                      std::optional<bool> shuffle) = 0;
  virtual async::Future<SupportActionOutcome> setChannel(const std::string& channelId) = 0;
};

using SupportStationActions =
    std::function<async::Future<SupportActionOutcome>(const std::string& stationId, std::int64_t stationVersion)>;
using SupportDiagnosticsActions = std::function<async::Future<SupportActionOutcome>()>;
using SupportLiveLogActions = std::function<async::Future<SupportActionOutcome>(std::chrono::microseconds duration)>;

// The scope a command type needs; none for types support may not send.
std::optional<SupportSessionScope> requiredSupportScope(music::v1::CommandType type);

class SupportCommandExecutor : public std::enable_shared_from_this<SupportCommandExecutor> {
 public:
  static constexpr std::size_t kRememberedResults = 128;
  using LeaseReader = std::function<std::optional<SupportSessionLease>()>;

  struct Ports {
    std::shared_ptr<SupportPlaybackActions> playback;
    SupportStationActions station;
    SupportDiagnosticsActions diagnostics;
    SupportLiveLogActions liveLog;
  };

  SupportCommandExecutor(std::shared_ptr<SupportSessionGateway> gateway, std::shared_ptr<SupportServerClock> clock,
                         std::string clientInstanceId, LeaseReader lease, Ports ports);

  // The published result, a duplicate answer or an unpublished rejection. A
  // failed publish is the error.
  async::Future<SupportCommandResult> execute(const music::v1::DeviceCommand& command);
  void openAdmission() { admissionOpen_ = true; }
  void closeAdmission() {
    admissionOpen_ = false;
    ++generation_;
  }
  // Completes when no command is in flight; the first failure fails it.
  async::Future<void> drain();

 private:
  using Generation = std::uint64_t;

  std::optional<SupportCommandResult> validate(const music::v1::DeviceCommand& command) const;
  SupportCommandResult resultFor(const music::v1::DeviceCommand& command, SupportCommandResultStatus status,
                                 SupportCommandResultReason reason, Instant at) const;
  async::Future<SupportCommandResult> run(music::v1::DeviceCommand command, Generation g);
  async::Future<SupportActionOutcome> apply(const music::v1::DeviceCommand& command,
                                            const std::optional<SupportSessionLease>& lease, Instant t);
  async::Future<SupportCommandResult> complete(const music::v1::DeviceCommand& command, SupportCommandResult result);
  void remember(const SupportCommandResult& result);

  std::shared_ptr<SupportSessionGateway> gateway_;
  std::shared_ptr<SupportServerClock> clock_;
  std::string clientInstanceId_;
  LeaseReader lease_;
  Ports ports_;

  std::list<SupportCommandResult> remembered_;  // oldest first
  std::map<std::string, std::list<SupportCommandResult>::iterator> rememberedById_;
  std::map<std::string, async::Future<SupportCommandResult>> inFlight_;
  bool admissionOpen_ = true;
  Generation generation_ = 0;
};

}  // namespace yosk::support
