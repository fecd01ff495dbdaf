/*
 * Takes a health-run trigger through admission, execution on the runner and delivery, and hands
 * the caller two results in turn: an admission status, then a completion future inside it.
 * Automatic triggers are also limited by per-device counters kept in shared preferences, so the
 * limits outlast the coordinator object. Gateway snapshots and playback outcomes come in as
 * streams through the bind methods and drive timers and triggers. suspendAndDrain closes admission
 * until reopenAdmission, whereas dispose closes it for good.
 */
#pragma once
// When a player runs its health diagnostics: admission of each request
// (consent, cooldown, daily cap, one running and one waiting slot by trigger
// rank), the start-up and periodic timers, the playback-failure monitor, and
// delivery of finished runs to the queue or the bundle correlation.
// Loop thread only; timers run on the loop's clock.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/storage/shared_preferences.h"
#include "features/gateway/domain/gateway_connection_snapshot.h"
#include "features/player/data/audio/playback_failure.h"
#include "features/reporting/health/application/health_diagnostic_upload.h"
#include "features/reporting/health/application/health_probe.h"

namespace yosk::health {

// A value type: recordedAt is const and returns new counters, leaving the old ones as they were.
// With two runs counted on 5 March, an acceptance at 17:00Z that day gives runs = 3; the next one
// at 00:00Z on 6 March starts the new day at runs = 1.
struct HealthDiagnosticCounters {
  std::optional<HealthTime> lastAutomaticAt;
  std::optional<HealthTime> day;  // midnight UTC of the counted day
  // Meaningful only together with `day`; a count from an earlier UTC day does not use up today's
  // cap.
  std::int64_t runs = 0;

  // The counters after an automatic acceptance at `now`, the day taken in UTC.
  HealthDiagnosticCounters recordedAt(HealthTime now) const;
};

// Keeps the counters under names that contain the device id, such as
// health_diagnostics.device-1.automatic_runs, so each device has its own limits. The run count is
// stored as a 64-bit integer and the day as ISO text in UTC. Loading is synchronous; saving and
// clearing finish through their futures.
class SharedPreferencesHealthDiagnosticCounterStore {
 public:
  explicit SharedPreferencesHealthDiagnosticCounterStore(std::shared_ptr<storage::SharedPreferences> preferences)
      : preferences_(std::move(preferences)) {}
  static std::string key(const std::string& deviceId, const std::string& suffix);
  HealthDiagnosticCounters load(const std::string& deviceId) const;
  async::Future<void> save(const std::string& deviceId, const HealthDiagnosticCounters& counters);
  async::Future<void> clear(const std::string& deviceId);

 private:
  std::shared_ptr<storage::SharedPreferences> preferences_;
};

// Calls the trigger once three distinct exhausted incidents fall within kWindow, then counts from
// zero again. Repeats of one incident count once, while a recovered incident or playback progress
// clears what has been gathered.
class PlaybackFailureHealthMonitor {
 public:
  static constexpr std::chrono::seconds kWindow{300};
  PlaybackFailureHealthMonitor(std::function<void()> trigger, async::Stream<player::PlaybackIncidentOutcome> outcomes,
                               async::Stream<std::chrono::microseconds> positions,
                               std::function<HealthTime()> clock = systemHealthNow);
  void start();
  void reset();
  void dispose();

 private:
  void onOutcome(const player::PlaybackIncidentOutcome& outcome);
  void onPosition(std::chrono::microseconds position);

  std::function<void()> trigger_;
  async::Stream<player::PlaybackIncidentOutcome> outcomes_;
  async::Stream<std::chrono::microseconds> positions_;
  std::function<HealthTime()> clock_;
  // Remembers which incidents were already counted: the same track and source generation reported
  // three times is one incident, but generation 2 of that track is a second one.
  std::vector<std::pair<std::string, HealthTime>> keys_;  // insertion order
  std::vector<HealthTime> times_;
  std::optional<async::Subscription> outcomeSub_;
  std::optional<async::Subscription> positionSub_;
  // Starts at zero, so a first position of 5 s already counts as progress.
  std::chrono::microseconds highest_{0};
};

// What the coordinator follows of the gateway.
struct HealthGatewaySource {
  std::function<gateway::GatewayConnectionSnapshot()> snapshot;
  std::function<async::Stream<gateway::GatewayConnectionSnapshot>()> snapshots;
};

// Cooldown and dailyCap apply to automatic triggers only. Coalesced means the request met a
// running one and contended for the waiting slot, which it may have lost. Busy is the answer while
// a suspension drains; superseded is the answer after it has drained or the pairing was cleared.
// Denied covers missing consent for automatic triggers, an unpaired device and an invalid support
// session.
enum class HealthRunAdmissionStatus { accepted, busy, coalesced, cooldown, dailyCap, superseded, denied };
enum class HealthRunDelivery { delivered, queuedForRetry };
// Two calls that overlap one drain both get drained; only a call made after it has finished gets
// alreadySuspended.
enum class HealthSuspensionResult { alreadySuspended, drained };

struct HealthRunCompletion {
  HealthDiagnosticRun run;
  HealthRunDelivery delivery;
};

// An accepted request carries a run id and a completion; a coalesced one has a completion but no
// run id; a refusal may have neither, so test before dereferencing. The completion itself yields
// an empty optional when the run was cut short or the waiting request was replaced.
struct HealthRunAdmission {
  HealthRunAdmissionStatus status;
  std::optional<std::string> runId;
  std::optional<async::Future<std::optional<HealthRunCompletion>>> completion;
};

struct HealthRequestOptions {
  std::optional<HealthConsentBasis> consentBasis;
  std::optional<std::string> supportSessionId;
  std::optional<HealthTime> supportSessionExpiry;
  std::optional<std::string> bundleNote;
};

using HealthProbeContextFactory = std::function<async::Future<HealthProbeContext>()>;

// Must be owned by a std::shared_ptr, as shared_from_this throws std::bad_weak_ptr on an object
// that has no such owner.
class HealthDiagnosticsCoordinator : public std::enable_shared_from_this<HealthDiagnosticsCoordinator> {
 public:
  // Shared by the automatic triggers: after a periodic run at 16:30:00, a request at 16:44:59 is
  // in cooldown and a playback-failure one at 16:45:00 is accepted.
  static constexpr std::chrono::seconds kAutomaticCooldown{900};
  static constexpr int kAutomaticDailyCap = 3;
  // The middle of a spread, not a fixed period: a random draw r gives (0.3r + 0.85) x 6 h, so r =
  // 0 means 5.1 h and r = 0.5 exactly 6 h.
  static constexpr std::chrono::seconds kPeriodicInterval{21'600};
  // The random draw is scaled by this window, so 0.5 starts the run 15 s after start().
  static constexpr std::chrono::seconds kStartupWindow{30};
  static constexpr std::chrono::seconds kGatewayGrace{15};
  // 30 days: 30 x 86,400 s.
  static constexpr std::chrono::seconds kQueueLifetime{2'592'000};
  static constexpr const char* kUnpaired = "unpaired";

  HealthDiagnosticsCoordinator(std::shared_ptr<HealthDiagnosticBundleCorrelation> bundleCorrelation,
                               HealthProbeContextFactory probeContextFactory,
                               std::shared_ptr<SharedPreferencesHealthDiagnosticCounterStore> counterStore,
                               StandingConsentCheck standingConsent,
                               std::shared_ptr<HealthDiagnosticQueueUploader> queueUploader, HealthClock clock,
                               std::string deviceId, std::shared_ptr<HealthDiagnosticQueue> queue,
                               std::shared_ptr<HealthDiagnosticsRunner> runner,
                               HealthRandom& random = systemHealthRandom());

  async::Future<HealthRunAdmission> request(HealthDiagnosticTrigger trigger, HealthRequestOptions options = {});
  async::Future<HealthRunAdmission> requestUser(std::optional<std::string> bundleNote = std::nullopt);
  async::Future<HealthRunAdmission> requestRemote();
  // Denied for an empty session id, and for an expiry equal to the current time: the expiry must
  // lie in the future.
  async::Future<HealthRunAdmission> requestTemporarySupport(std::string supportSessionId, HealthTime expiry);
  async::Future<void> purgeTemporarySupportSession(std::string supportSessionId);
  void start();
  async::Future<void> flushPending();
  void bindGateway(HealthGatewaySource gateway);
  void bindPlayback(async::Stream<player::PlaybackIncidentOutcome> outcomes,
                    async::Stream<std::chrono::microseconds> positions);
  void setPeriodicPolicy(bool enabled);
  // Admission is closed before this returns, not when the future completes. Stuck probes do not
  // hold up the result, because the drain is bounded.
  async::Future<HealthSuspensionResult> suspendAndDrain();
  void reopenAdmission();
  async::Future<void> releasePairing();
  // Empties the queue and its storage and removes the device's counters; later requests are
  // answered with superseded.
  async::Future<void> clearPairing();
  async::Future<void> dispose();

  const std::string& deviceId() const { return deviceId_; }
  bool admissionOpen() const { return admissionOpen_; }
  bool isPeriodicTimerArmed() const { return periodicTimer_.isActive(); }
  bool isStartupTimerArmed() const { return startupTimer_.isActive(); }

 private:
  struct HealthRequest;
  async::Future<HealthRunAdmission> admit(HealthDiagnosticTrigger trigger, HealthRequestOptions options);
  async::Future<void> loadCounters();
  std::optional<HealthRunAdmissionStatus> automaticLimit() const;
  async::Future<void> recordAcceptance();
  void startRunning(std::shared_ptr<HealthRequest> request);
  async::Future<void> execute(std::shared_ptr<HealthRequest> request);
  async::Future<std::optional<HealthRunCompletion>> deliver(std::shared_ptr<HealthRequest> request);
  async::Future<void> gatewayGrace(std::shared_ptr<HealthCancellationToken> token);
  void armPeriodic();
  void onSnapshot(const gateway::GatewayConnectionSnapshot& snapshot);
  async::Future<void> runFlush();
  async::Future<HealthSuspensionResult> runSuspension();
  async::Future<void> awaitRunningAndLateDrains(std::shared_ptr<HealthRequest> running);
  void keepLateDrain(std::shared_ptr<HealthCancellationToken> token);
  async::Future<void> runRelease();
  async::Future<void> runClear();
  async::Future<void> runDispose();

  std::shared_ptr<HealthDiagnosticsRunner> runner_;
  HealthProbeContextFactory probeContextFactory_;
  std::shared_ptr<HealthDiagnosticQueue> queue_;
  std::shared_ptr<HealthDiagnosticQueueUploader> queueUploader_;
  std::shared_ptr<HealthDiagnosticBundleCorrelation> bundleCorrelation_;
  std::shared_ptr<SharedPreferencesHealthDiagnosticCounterStore> counterStore_;
  std::string deviceId_;
  std::shared_ptr<HealthPairingFence> fence_;
  StandingConsentCheck standingConsent_;
  HealthClock clock_;
  // Held by reference, so a generator passed to the constructor must outlive the coordinator.
  HealthRandom& random_;
  async::Promise<void> disposed_;
  HealthDiagnosticCounters counters_;
  std::optional<async::Future<void>> countersLoaded_;
  std::shared_ptr<HealthRequest> waiting_;
  std::shared_ptr<HealthRequest> running_;
  async::Timer periodicTimer_;
  async::Timer startupTimer_;
  std::optional<async::Subscription> gatewaySub_;
  std::optional<HealthGatewaySource> gateway_;
  std::unique_ptr<PlaybackFailureHealthMonitor> monitor_;
  std::optional<async::Future<void>> flushInFlight_;
  // Lets a second suspendAndDrain join the drain in progress rather than begin another.
  std::optional<async::Future<HealthSuspensionResult>> suspensionInFlight_;
  std::optional<async::Future<void>> disposal_;
  std::optional<async::Future<void>> release_;
  std::optional<async::Future<void>> clear_;
  std::set<std::string> pairingRunIds_;
  std::shared_ptr<std::list<async::Future<void>>> lateDrains_ = std::make_shared<std::list<async::Future<void>>>();
  bool admissionOpen_ = true;
  bool periodicEnabled_ = false;
  bool started_ = false;
  // Kept apart from admissionOpen_ because a suspension can be undone and a disposal cannot:
  // reopenAdmission has no effect once disposed.
  bool disposedFlag_ = false;
};

}  // namespace yosk::health
