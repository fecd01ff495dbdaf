/*
 * Decides when a health run may start, carries out one run at a time and passes its result to the
 * queue and the uploaders. An accepted request takes the running slot; at most one more waits,
 * chosen by trigger rank, and a request that loses its place finishes with an empty completion.
 * Timers, gateway snapshots and repeated playback failures feed requests in, and counters kept per
 * device limit the automatic ones. Suspension closes admission, cancels the running token and
 * waits for late probes and a flush in progress; clearing the pairing builds on it, and disposal
 * follows the same steps. The admission flag and the fence are checked again after waits, because
 * either may have closed meanwhile.
 */
#include "features/reporting/health/application/health_diagnostics_coordinator.h"

#include <algorithm>
#include <cmath>

#include <date/date.h>

#include "core/utils/utf16.h"
#include "features/reporting/health/domain/health_diagnostic_queue_entry.h"

namespace yosk::health {
namespace {

using namespace std::chrono;
using Completion = std::optional<HealthRunCompletion>;

// Ranks decide who holds the waiting slot; a running request is never pushed out by a higher one.
int rankOf(HealthDiagnosticTrigger trigger) {
  switch (trigger) {
    case HealthDiagnosticTrigger::userRequest: return 5;
    case HealthDiagnosticTrigger::remoteRequest: return 4;
    case HealthDiagnosticTrigger::temporarySupport: return 3;
    case HealthDiagnosticTrigger::playbackFailure: return 2;
    case HealthDiagnosticTrigger::startup: return 1;
    case HealthDiagnosticTrigger::periodic: return 0;
  }
  return 0;
}

// Applies when a request names no basis. User and remote requests share the default branch and
// count as one-shot.
HealthConsentBasis defaultBasis(HealthDiagnosticTrigger trigger) {
  switch (trigger) {
    case HealthDiagnosticTrigger::startup:
    case HealthDiagnosticTrigger::playbackFailure:
    case HealthDiagnosticTrigger::periodic: return HealthConsentBasis::standingTelemetry;
    case HealthDiagnosticTrigger::temporarySupport: return HealthConsentBasis::temporarySupportSession;
    default: return HealthConsentBasis::oneShotDiagnostics;
  }
}

// The midnight (UTC) that starts the UTC day of `t`.
HealthTime utcMidnight(HealthTime t) { return HealthTime(floor<days>(t).time_since_epoch()); }

// A drain that cannot hold anyone for longer than the runner's drain bound:
// a probe that never ends must not block suspension or disposal.
async::Future<void> boundedDrain(const std::shared_ptr<HealthCancellationToken>& token) {
  // The empty handler turns a time-out or a failed drain into a normal completion, so callers can
  // await the result without a try block.
  return async::Future<void>::all({token->drain(), token->drainProbes()})
      .timeout(HealthDiagnosticsRunner::kDrainBound)
      .catchError([](std::exception_ptr) {});
}

}  // namespace

// Counts one more run on the same UTC day and starts again at 1 on another. With 3 runs recorded,
// a run at 23:59 UTC gives 4 and the next at 00:01 gives 1. The time of the last run moves in both
// cases.
HealthDiagnosticCounters HealthDiagnosticCounters::recordedAt(HealthTime now) const {
  HealthDiagnosticCounters next;
  next.day = utcMidnight(now);
  next.runs = (day && *day == *next.day) ? runs + 1 : 1;
  next.lastAutomaticAt = now;
  return next;
}

// Trimming makes " abc " and "abc" share one set of counters, for example under
// "health_diagnostics.abc.automatic_runs".
std::string SharedPreferencesHealthDiagnosticCounterStore::key(const std::string& deviceId, const std::string& suffix) {
  return "health_diagnostics." + utils::trim(deviceId) + "." + suffix;
}

// Missing values give zero runs and an empty time or day, which automaticLimit reads as no limit
// reached.
HealthDiagnosticCounters SharedPreferencesHealthDiagnosticCounterStore::load(const std::string& deviceId) const {
  HealthDiagnosticCounters c;
  c.runs = preferences_->getInt(key(deviceId, "automatic_runs")).value_or(0);
  if (auto ms = preferences_->getInt(key(deviceId, "last_automatic_ms")))
    c.lastAutomaticAt = HealthTime(milliseconds(*ms));
  if (auto day = preferences_->getString(key(deviceId, "automatic_day"))) {
    c.day = parseHealthDateText(*day);
  }
  return c;
}

// Writes just the parts that are set. An empty time or day leaves the stored value in place, so
// erasing has to go through clear.
async::Future<void> SharedPreferencesHealthDiagnosticCounterStore::save(const std::string& deviceId,
                                                                        const HealthDiagnosticCounters& c) {
  std::vector<async::Future<bool>> writes;
  writes.push_back(preferences_->setInt(key(deviceId, "automatic_runs"), c.runs));
  if (c.lastAutomaticAt) {
    writes.push_back(preferences_->setInt(key(deviceId, "last_automatic_ms"),
                                          floor<milliseconds>(*c.lastAutomaticAt).time_since_epoch().count()));
  }
  if (c.day) writes.push_back(preferences_->setString(key(deviceId, "automatic_day"), healthDateText(*c.day)));
  return async::Future<bool>::all(std::move(writes)).then([](const std::vector<bool>&) {});
}

async::Future<void> SharedPreferencesHealthDiagnosticCounterStore::clear(const std::string& deviceId) {
  std::vector<async::Future<bool>> removals;
  // These suffixes must stay the same as those in load and save, or a cleared device would keep
  // part of its old counters.
  for (const char* suffix : {"automatic_runs", "last_automatic_ms", "automatic_day"})
    removals.push_back(preferences_->remove(key(deviceId, suffix)));
  return async::Future<bool>::all(std::move(removals)).then([](const std::vector<bool>&) {});
}

PlaybackFailureHealthMonitor::PlaybackFailureHealthMonitor(std::function<void()> trigger,
                                                           async::Stream<player::PlaybackIncidentOutcome> outcomes,
                                                           async::Stream<microseconds> positions,
                                                           std::function<HealthTime()> clock)
    : trigger_(std::move(trigger)),
      outcomes_(std::move(outcomes)),
      positions_(std::move(positions)),
      clock_(std::move(clock)) {}

// Calling this twice adds no second listener. The handlers hold a plain pointer to the monitor, so
// the subscriptions must not outlive it.
void PlaybackFailureHealthMonitor::start() {
  if (!outcomeSub_) outcomeSub_ = outcomes_.listen([this](const player::PlaybackIncidentOutcome& o) { onOutcome(o); });
  if (!positionSub_) positionSub_ = positions_.listen([this](microseconds p) { onPosition(p); });
}

// Forgets the failures but not the highest position, so progress is still measured against the
// furthest point reached.
void PlaybackFailureHealthMonitor::reset() {
  keys_.clear();
  times_.clear();
}

void PlaybackFailureHealthMonitor::dispose() {
  if (outcomeSub_) outcomeSub_->cancel();
  if (positionSub_) positionSub_->cancel();
}

// Asks for a run when three different sources are exhausted within kWindow. A recovery wipes the
// history, and dispositions other than these two are ignored.
void PlaybackFailureHealthMonitor::onOutcome(const player::PlaybackIncidentOutcome& outcome) {
  if (outcome.disposition == player::PlaybackIncidentDisposition::recovered) {
    reset();
    return;
  }
  if (outcome.disposition != player::PlaybackIncidentDisposition::exhausted) return;
  const auto now = clock_();
  // Old entries go before the duplicate check, so the same failure can count again once more than
  // kWindow has passed. One that is exactly kWindow old still counts.
  std::erase_if(keys_, [&](const auto& k) { return now - k.second > kWindow; });
  std::erase_if(times_, [&](HealthTime t) { return now - t > kWindow; });
  const auto& f = outcome.sourceFailure;
  // Names one failure by epoch, track and generation, for example "4:t1:2". A repeated report of
  // it changes nothing, while a new generation of the same track counts as another failure.
  const auto key = std::to_string(f.selectionEpoch) + ":" + f.trackId + ":" + std::to_string(f.sourceGeneration);
  if (std::any_of(keys_.begin(), keys_.end(), [&](const auto& k) { return k.first == key; })) return;
  // Bounds the memory to 64 keys by giving up the one seen longest ago.
  if (keys_.size() >= 64) {
    auto oldest = keys_.begin();
    for (auto it = keys_.begin(); it != keys_.end(); ++it) {
      if (it->second <= oldest->second) oldest = it;
    }
    keys_.erase(oldest);
  }
  keys_.emplace_back(key, now);
  times_.push_back(now);
  if (times_.size() >= 3) {
    // Clears the times but keeps the keys: the three failures just used cannot trigger again
    // within the window, and three new ones are needed.
    times_.clear();
    if (trigger_) trigger_();
  }
}

// Passing the highest position so far counts as real progress and wipes the failures. After 12 s,
// a report of 10 s does nothing and one of 13 s resets.
void PlaybackFailureHealthMonitor::onPosition(microseconds position) {
  if (position > highest_) {
    highest_ = position;
    reset();
  }
}

// One request from admission to its end, shared by its slot and the coroutine that runs it. An
// empty completion means there is no result: the request lost its slot, was cancelled or failed.
struct HealthDiagnosticsCoordinator::HealthRequest {
  HealthDiagnosticTrigger trigger;
  HealthConsentBasis consentBasis;
  std::optional<std::string> supportSessionId;
  std::optional<HealthTime> supportSessionExpiry;
  std::optional<std::string> bundleNote;
  async::Promise<Completion> completer;
  std::string runId;
  // Each request has its own token, so cancelling the running one leaves the waiting one
  // untouched.
  std::shared_ptr<HealthCancellationToken> token = std::make_shared<HealthCancellationToken>();

  // The first result stands and later calls do nothing, so any path that ends a request may call
  // this.
  void finish(Completion c) {
    if (!completer.isCompleted()) completer.complete(std::move(c));
  }
};

// fence_ is read from the queueUploader_ member, as the parameter has been moved from by then.
// Members are initialised in the order of their declaration, so queueUploader_ must stay declared
// before fence_.
HealthDiagnosticsCoordinator::HealthDiagnosticsCoordinator(
    std::shared_ptr<HealthDiagnosticBundleCorrelation> bundleCorrelation, HealthProbeContextFactory probeContextFactory,
    std::shared_ptr<SharedPreferencesHealthDiagnosticCounterStore> counterStore, StandingConsentCheck standingConsent,
    std::shared_ptr<HealthDiagnosticQueueUploader> queueUploader, HealthClock clock, std::string deviceId,
    std::shared_ptr<HealthDiagnosticQueue> queue, std::shared_ptr<HealthDiagnosticsRunner> runner, HealthRandom& random)
    : runner_(std::move(runner)),
      probeContextFactory_(std::move(probeContextFactory)),
      queue_(std::move(queue)),
      queueUploader_(std::move(queueUploader)),
      bundleCorrelation_(std::move(bundleCorrelation)),
      counterStore_(std::move(counterStore)),
      deviceId_(std::move(deviceId)),
      fence_(queueUploader_->fence()),
      standingConsent_(std::move(standingConsent)),
      clock_(std::move(clock)),
      random_(random) {}

async::Future<HealthRunAdmission> HealthDiagnosticsCoordinator::request(HealthDiagnosticTrigger trigger,
                                                                        HealthRequestOptions options) {
  return admit(trigger, std::move(options));
}

async::Future<HealthRunAdmission> HealthDiagnosticsCoordinator::requestUser(std::optional<std::string> bundleNote) {
  HealthRequestOptions o;
  o.consentBasis = HealthConsentBasis::oneShotDiagnostics;
  o.bundleNote = std::move(bundleNote);
  return admit(HealthDiagnosticTrigger::userRequest, std::move(o));
}

async::Future<HealthRunAdmission> HealthDiagnosticsCoordinator::requestRemote() {
  HealthRequestOptions o;
  // The basis is fixed when the request arrives; a change of consent during the run does not alter
  // it.
  o.consentBasis = standingConsent_() ? HealthConsentBasis::standingTelemetry : HealthConsentBasis::oneShotDiagnostics;
  return admit(HealthDiagnosticTrigger::remoteRequest, std::move(o));
}

async::Future<HealthRunAdmission> HealthDiagnosticsCoordinator::requestTemporarySupport(std::string supportSessionId,
                                                                                        HealthTime expiry) {
  // An expiry equal to the present moment already counts as over. An accepted expiry later becomes
  // the expiry of the submitted run.
  if (supportSessionId.empty() || expiry <= clock_()) {
    return async::Future<HealthRunAdmission>::value({HealthRunAdmissionStatus::denied, std::nullopt, std::nullopt});
  }
  HealthRequestOptions o;
  o.consentBasis = HealthConsentBasis::temporarySupportSession;
  o.supportSessionId = std::move(supportSessionId);
  o.supportSessionExpiry = expiry;
  return admit(HealthDiagnosticTrigger::temporarySupport, std::move(o));
}

async::Future<void> HealthDiagnosticsCoordinator::purgeTemporarySupportSession(std::string supportSessionId) {
  return queue_->purgeTemporarySupportSession(std::move(supportSessionId));
}

// Reads the store once; after that the counters in memory are the ones that count. A failed read
// starts from empty counters instead of blocking automatic runs.
async::Future<void> HealthDiagnosticsCoordinator::loadCounters() {
  if (!countersLoaded_) {
    try {
      counters_ = counterStore_->load(deviceId_);
    } catch (...) {
      counters_ = {};
    }
    countersLoaded_ = async::Future<void>::value();
  }
  return *countersLoaded_;
}

// The cooldown is tested first, so it is the answer when both limits apply. A count from another
// UTC day is ignored, and a run exactly kAutomaticCooldown after the last one passes.
std::optional<HealthRunAdmissionStatus> HealthDiagnosticsCoordinator::automaticLimit() const {
  const auto now = clock_();
  if (counters_.lastAutomaticAt && now - *counters_.lastAutomaticAt < kAutomaticCooldown)
    return HealthRunAdmissionStatus::cooldown;
  if (counters_.day && *counters_.day == utcMidnight(now) && counters_.runs >= kAutomaticDailyCap)
    return HealthRunAdmissionStatus::dailyCap;
  return std::nullopt;
}

async::Future<void> HealthDiagnosticsCoordinator::recordAcceptance() {
  // Keeps the coordinator alive while the coroutine is suspended. The other coroutines here do the
  // same, so the object must be owned by a shared_ptr.
  auto self = shared_from_this();
  auto loaded = loadCounters();
  co_await loaded;
  // Memory is updated before the write, so the limits hold in this process even if the save fails.
  counters_ = counters_.recordedAt(clock_());
  auto saved = counterStore_->save(deviceId_, counters_);
  co_await saved;
}

// Refuses in a fixed order: no pairing, closed admission, then consent and limits for automatic
// triggers. What remains takes the free running slot or competes for the waiting one. The answer
// does not wait for the run; its outcome comes through the completion.
async::Future<HealthRunAdmission> HealthDiagnosticsCoordinator::admit(HealthDiagnosticTrigger trigger,
                                                                      HealthRequestOptions options) {
  auto self = shared_from_this();
  using St = HealthRunAdmissionStatus;
  auto closedAnswer = [this] {
    // With admission closed, busy tells that a run still occupies the slot, superseded that none
    // does.
    return HealthRunAdmission{running_ ? St::busy : St::superseded, std::nullopt, std::nullopt};
  };
  if (deviceId_ == kUnpaired) co_return HealthRunAdmission{St::denied, std::nullopt, std::nullopt};
  if (!admissionOpen_) co_return closedAnswer();
  const bool automatic = isAutomaticHealthTrigger(trigger);
  if (automatic) {
    if (!standingConsent_()) co_return HealthRunAdmission{St::denied, std::nullopt, std::nullopt};
    auto loaded = loadCounters();
    co_await loaded;
    // Admission may have closed while the counters were loading; without this second look a run
    // could start during suspension.
    if (!admissionOpen_) co_return closedAnswer();
    if (auto limit = automaticLimit()) co_return HealthRunAdmission{*limit, std::nullopt, std::nullopt};
  }
  auto req = std::make_shared<HealthRequest>();
  req->trigger = trigger;
  req->consentBasis = options.consentBasis.value_or(defaultBasis(trigger));
  req->supportSessionId = std::move(options.supportSessionId);
  req->supportSessionExpiry = options.supportSessionExpiry;
  req->bundleNote = std::move(options.bundleNote);
  req->runId = createHealthRunId(random_);
  auto completion = req->completer.future();
  if (!running_) {
    startRunning(req);
    co_return HealthRunAdmission{St::accepted, req->runId, completion};
  }
  // On equal rank the one already waiting stays. A remote request (4) replaces a waiting playback
  // failure (2) but yields to a waiting user request (5).
  if (waiting_ && rankOf(waiting_->trigger) >= rankOf(trigger)) {
    req->finish(std::nullopt);
  } else {
    if (waiting_) waiting_->finish(std::nullopt);
    waiting_ = req;
  }
  // Carries no run id, since this request may never run; its completion is empty if it loses the
  // slot.
  co_return HealthRunAdmission{St::coalesced, std::nullopt, completion};
}

void HealthDiagnosticsCoordinator::startRunning(std::shared_ptr<HealthRequest> req) {
  // Set before execute is called, because execute frees the slot only if it still holds this very
  // request.
  running_ = req;
  execute(std::move(req)).ignore();
}

// Turns any failure of delivery into an empty completion and then hands the slot on. Automatic
// runs are counted here and not at admission, so one that is displaced while waiting uses up none
// of the daily cap.
async::Future<void> HealthDiagnosticsCoordinator::execute(std::shared_ptr<HealthRequest> req) {
  auto self = shared_from_this();
  Completion completion;
  try {
    if (isAutomaticHealthTrigger(req->trigger)) {
      // A failed save keeps the in-memory counters; the run still starts, so
      // the running slot never stays taken by a run that never ran.
      try {
        auto recorded = recordAcceptance();
        co_await recorded;
      } catch (...) {
      }
    }
    auto delivered = deliver(req);
    completion = co_await delivered;
  } catch (...) {
    completion.reset();
  }
  req->finish(std::move(completion));
  // The waiting request starts only while admission is open; otherwise it ends empty, so its
  // caller is not left waiting.
  if (running_ == req) {
    running_.reset();
    auto next = std::move(waiting_);
    waiting_.reset();
    if (next) {
      if (admissionOpen_) {
        startRunning(next);
      } else {
        next->finish(std::nullopt);
      }
    }
  }
}

// Gives the gateway up to kGatewayGrace to connect before a startup run. With no gateway bound, or
// one already connected, there is no wait.
async::Future<void> HealthDiagnosticsCoordinator::gatewayGrace(std::shared_ptr<HealthCancellationToken> token) {
  if (!gateway_ || gateway_->snapshot().state == gateway::GatewayConnectionState::connected)
    return async::Future<void>::value();
  struct Wait {
    async::Promise<void> done;
    async::Subscription sub;
    async::Timer timer;
    // A connection, the timer and a cancellation can each end the wait, and whenComplete calls
    // this once more, hence the guard on completing.
    void finish() {
      if (!done.isCompleted()) done.complete();
      timer.cancel();
      sub.cancel();
    }
  };
  auto wait = std::make_shared<Wait>();
  std::weak_ptr<Wait> weak = wait;
  wait->sub = gateway_->snapshots().listen([weak](const gateway::GatewayConnectionSnapshot& s) {
    if (s.state != gateway::GatewayConnectionState::connected) return;
    if (auto w = weak.lock()) w->finish();
  });
  wait->timer = async::Timer::oneShot(kGatewayGrace, [weak] {
    if (auto w = weak.lock()) w->finish();
  });
  // Ends the wait early on cancellation, so suspension need not sit out the whole grace time.
  token->whenCancelled().onComplete([weak](const async::Future<void>&) {
    if (auto w = weak.lock()) w->finish();
  });
  // This callback holds the wait state strongly while the three sources hold it weakly, so it
  // lives until one of them completes it.
  return wait->done.future().whenComplete([wait] { wait->finish(); });
}

// Runs the probes and routes the result: requested and support runs go through bundle correlation,
// the rest through the queue. An empty return and an exception look the same to the caller, as
// execute turns both into an empty completion.
async::Future<Completion> HealthDiagnosticsCoordinator::deliver(std::shared_ptr<HealthRequest> req) {
  auto self = shared_from_this();
  if (req->trigger == HealthDiagnosticTrigger::startup) {
    auto grace = gatewayGrace(req->token);
    co_await grace;
  }
  auto contextFuture = probeContextFactory_();
  HealthProbeContext context = co_await contextFuture;
  auto running = runner_->run(std::move(context), req->token, req->consentBasis, req->runId, req->trigger);
  HealthDiagnosticRun run = co_await running;
  // The result of a cancelled run is discarded, but its probes may still be busy, so their drain
  // is kept for suspension to await.
  if (req->token->isCancelled()) {
    keepLateDrain(req->token);
    co_return std::nullopt;
  }
  if (!admissionOpen_ || fence_->isClosed()) co_return std::nullopt;
  // Noted before anything is queued, so that releasing or clearing the pairing can purge this run.
  pairingRunIds_.insert(run.runId);
  const auto now = clock_();
  const HealthTime expiry =
      req->supportSessionExpiry.value_or(now + std::chrono::duration_cast<microseconds>(kQueueLifetime));
  switch (req->trigger) {
    case HealthDiagnosticTrigger::remoteRequest:
    case HealthDiagnosticTrigger::userRequest:
    case HealthDiagnosticTrigger::temporarySupport: {
      const auto trigger = req->trigger == HealthDiagnosticTrigger::remoteRequest ? DiagnosticsTrigger::remote
                                                                                  : DiagnosticsTrigger::user;
      auto submitted = bundleCorrelation_->submit(req->bundleNote, trigger, expiry, run, req->supportSessionId);
      const auto result = co_await submitted;
      // Caught in execute, which then completes the request without a result.
      if (result.status == HealthBundleCorrelationStatus::dropped) throw StateError("health run dropped");
      const bool delivered = result.status == HealthBundleCorrelationStatus::bundleUploaded ||
                             result.status == HealthBundleCorrelationStatus::bundleUploadedWaitingForHealth;
      co_return HealthRunCompletion{run, delivered ? HealthRunDelivery::delivered : HealthRunDelivery::queuedForRetry};
    }
    default: {
      HealthDiagnosticQueueEntryFields f;
      f.run = run;
      f.createdAt = now;
      f.expiresAt = expiry;
      f.supportSessionId = req->supportSessionId;
      auto enqueued = queue_->enqueue(HealthDiagnosticQueueEntry(std::move(f)));
      co_await enqueued;
      // The entry is already stored, so the run is reported as queued and no flush begins behind a
      // closed fence.
      if (fence_->isClosed()) co_return HealthRunCompletion{run, HealthRunDelivery::queuedForRetry};
      auto flushed = queueUploader_->flush();
      const auto result = co_await flushed;
      // The flush answers for the whole queue: uploaded with 1 entry remaining is reported as
      // queued for retry.
      const bool delivered = result.status == HealthDiagnosticFlushStatus::uploaded && result.remaining == 0;
      co_return HealthRunCompletion{run, delivered ? HealthRunDelivery::delivered : HealthRunDelivery::queuedForRetry};
    }
  }
}

// The list's iterators survive the removal of other entries, so each drain can erase its own. The
// weak pointer covers a drain that ends after the coordinator is gone.
void HealthDiagnosticsCoordinator::keepLateDrain(std::shared_ptr<HealthCancellationToken> token) {
  auto drain = boundedDrain(token);
  lateDrains_->push_back(drain);
  auto it = std::prev(lateDrains_->end());
  std::weak_ptr<std::list<async::Future<void>>> weak = lateDrains_;
  drain.onComplete([weak, it](const async::Future<void>&) {
    if (auto list = weak.lock()) list->erase(it);
  });
}

// Takes effect once. A call made while admission is closed leaves started_ false, so a later call
// can still succeed. The startup run is spread over 0 to 30 s, for example 15 s for a draw of 0.5,
// while queued entries are flushed straight away.
void HealthDiagnosticsCoordinator::start() {
  if (started_ || !admissionOpen_ || deviceId_ == kUnpaired) return;
  started_ = true;
  const auto delay = milliseconds(std::llround(random_.nextDouble() * 30'000));
  std::weak_ptr<HealthDiagnosticsCoordinator> weak = shared_from_this();
  startupTimer_ = async::Timer::oneShot(delay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->startupTimer_ = async::Timer();
    self->request(HealthDiagnosticTrigger::startup).ignore();
  });
  flushPending().ignore();
}

void HealthDiagnosticsCoordinator::setPeriodicPolicy(bool enabled) {
  // Snapshots may repeat the same setting; rearming on each would keep pushing the run back. An
  // enabled policy without an active timer still passes, so the timer can be armed again.
  if (enabled == periodicEnabled_ && periodicTimer_.isActive() == enabled) return;
  // Remembered even while admission is closed, so reopenAdmission knows whether to arm the timer.
  periodicEnabled_ = enabled;
  periodicTimer_.cancel();
  if (enabled && admissionOpen_ && deviceId_ != kUnpaired) armPeriodic();
}

// Six hours give or take 15 percent: a draw of 0 gives 18,360 s, 0.5 gives 21,600 s, and just
// under 1 nearly 24,840 s. The timer fires once and is rearmed with a new draw without waiting for
// the run.
void HealthDiagnosticsCoordinator::armPeriodic() {
  const double u = random_.nextDouble();
  const auto delay = milliseconds(std::llround((u * 0.3 + 0.85) * 21'600.0 * 1'000.0));
  std::weak_ptr<HealthDiagnosticsCoordinator> weak = shared_from_this();
  periodicTimer_ = async::Timer::oneShot(delay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->periodicTimer_ = async::Timer();
    self->request(HealthDiagnosticTrigger::periodic).ignore();
    if (self->periodicEnabled_ && self->admissionOpen_) self->armPeriodic();
  });
}

// Replaces an earlier binding. The present snapshot is applied directly and later ones arrive
// through the subscription.
void HealthDiagnosticsCoordinator::bindGateway(HealthGatewaySource gateway) {
  gateway_ = std::move(gateway);
  if (gatewaySub_) gatewaySub_->cancel();
  const auto snapshot = gateway_->snapshot();
  setPeriodicPolicy(snapshot.periodicHealthEnabled);
  std::weak_ptr<HealthDiagnosticsCoordinator> weak = shared_from_this();
  gatewaySub_ = gateway_->snapshots().listen([weak](const gateway::GatewayConnectionSnapshot& s) {
    if (auto self = weak.lock()) self->onSnapshot(s);
  });
  if (snapshot.state == gateway::GatewayConnectionState::connected) flushPending().ignore();
}

void HealthDiagnosticsCoordinator::onSnapshot(const gateway::GatewayConnectionSnapshot& snapshot) {
  setPeriodicPolicy(snapshot.periodicHealthEnabled);
  if (snapshot.state == gateway::GatewayConnectionState::connected) flushPending().ignore();
}

void HealthDiagnosticsCoordinator::bindPlayback(async::Stream<player::PlaybackIncidentOutcome> outcomes,
                                                async::Stream<microseconds> positions) {
  // Ends the old monitor first, so two never count failures side by side; the new one starts with
  // no history.
  if (monitor_) monitor_->dispose();
  std::weak_ptr<HealthDiagnosticsCoordinator> weak = shared_from_this();
  monitor_ = std::make_unique<PlaybackFailureHealthMonitor>(
      [weak] {
        if (auto self = weak.lock()) self->request(HealthDiagnosticTrigger::playbackFailure).ignore();
      },
      std::move(outcomes), std::move(positions));
  monitor_->start();
}

// Callers during a flush share its future. One that has already ended, as with admission closed,
// is returned without taking the slot.
async::Future<void> HealthDiagnosticsCoordinator::flushPending() {
  if (flushInFlight_) return *flushInFlight_;
  auto f = runFlush();
  if (f.isCompleted()) return f;
  flushInFlight_ = f;
  std::weak_ptr<HealthDiagnosticsCoordinator> weak = shared_from_this();
  f.onComplete([weak](const async::Future<void>&) {
    if (auto self = weak.lock()) self->flushInFlight_.reset();
  });
  return f;
}

// Purges runs that lost standing consent, then uploads runs, then bundles. The fence is checked
// before both uploads because a release can close it during a wait. Closing admission does not
// stop a flush under way; suspension waits for it instead.
async::Future<void> HealthDiagnosticsCoordinator::runFlush() {
  auto self = shared_from_this();
  if (!admissionOpen_ || fence_->isClosed()) co_return;
  try {
    if (!standingConsent_()) {
      auto purged = queue_->purgeStandingConsent();
      co_await purged;
    }
    if (!fence_->isClosed()) {
      auto flushed = queueUploader_->flush();
      co_await flushed;
    }
    if (!fence_->isClosed()) {
      auto bundles = bundleCorrelation_->flushBundles();
      co_await bundles;
    }
  } catch (...) {
    // The next flush tries again; queue entries keep their state.
  }
}

async::Future<HealthSuspensionResult> HealthDiagnosticsCoordinator::suspendAndDrain() {
  // Must come before the admission check: runSuspension closes admission at once, and a second
  // caller would otherwise hear alreadySuspended before the drain is done.
  if (suspensionInFlight_) return *suspensionInFlight_;
  if (!admissionOpen_) return async::Future<HealthSuspensionResult>::value(HealthSuspensionResult::alreadySuspended);
  auto f = runSuspension();
  if (f.isCompleted()) return f;
  suspensionInFlight_ = f;
  std::weak_ptr<HealthDiagnosticsCoordinator> weak = shared_from_this();
  f.onComplete([weak](const auto&) {
    if (auto self = weak.lock()) self->suspensionInFlight_.reset();
  });
  return f;
}

// The order matters: a cancelled run adds its late drain before its completer finishes, so the
// list is read only after that.
async::Future<void> HealthDiagnosticsCoordinator::awaitRunningAndLateDrains(std::shared_ptr<HealthRequest> running) {
  auto self = shared_from_this();
  if (running) {
    auto done = running->completer.future();
    co_await done;
    auto drained = boundedDrain(running->token);
    co_await drained;
  }
  // Waits on a copy, since finishing drains erase themselves from the list. The extra yield lets
  // those callbacks run before the list is tested again, and drains added meanwhile get another
  // round.
  while (!lateDrains_->empty()) {
    std::vector<async::Future<void>> present(lateDrains_->begin(), lateDrains_->end());
    auto all = async::Future<void>::all(std::move(present));
    co_await all;
    auto yieldOnce = async::Future<void>::value();
    co_await yieldOnce;
  }
  if (flushInFlight_) {
    auto flush = *flushInFlight_;
    co_await flush;
  }
}

async::Future<HealthSuspensionResult> HealthDiagnosticsCoordinator::runSuspension() {
  auto self = shared_from_this();
  // Closed first, so a run that ends during the drain does not start the next one.
  admissionOpen_ = false;
  periodicTimer_.cancel();
  startupTimer_.cancel();
  if (waiting_) {
    waiting_->finish(std::nullopt);
    waiting_.reset();
  }
  // A copy is needed because execute clears running_ when the run ends.
  auto running = running_;
  if (running) running->token->cancel();
  auto awaited = awaitRunningAndLateDrains(running);
  co_await awaited;
  co_return HealthSuspensionResult::drained;
}

// Undoes a suspension but not a disposal. The periodic timer is armed again if the policy is on
// and none is running.
void HealthDiagnosticsCoordinator::reopenAdmission() {
  if (disposedFlag_) return;
  admissionOpen_ = true;
  if (periodicEnabled_ && deviceId_ != kUnpaired && !periodicTimer_.isActive()) armPeriodic();
}

// The future is kept for good, so the release happens once and later callers get the same one.
async::Future<void> HealthDiagnosticsCoordinator::releasePairing() {
  if (!release_) release_ = runRelease();
  return *release_;
}

async::Future<void> HealthDiagnosticsCoordinator::runRelease() {
  auto self = shared_from_this();
  // Closing the fence first stops uploads at their next step; the purge then covers queued runs as
  // well as those noted by deliver.
  fence_->close();
  for (const auto& e : queue_->entries()) pairingRunIds_.insert(e.runId());
  // Started but not awaited, so a slow probe does not delay the purge.
  suspendAndDrain().ignore();
  auto purged = queue_->purgeRuns(pairingRunIds_);
  co_await purged;
}

async::Future<void> HealthDiagnosticsCoordinator::clearPairing() {
  if (!clear_) clear_ = runClear();
  return *clear_;
}

// Waits for the drain before erasing the counters, since a run just starting could still save its
// count. The second purge catches an entry whose enqueue was under way during the first.
async::Future<void> HealthDiagnosticsCoordinator::runClear() {
  auto self = shared_from_this();
  auto released = releasePairing();
  co_await released;
  auto suspended = suspendAndDrain();
  co_await suspended;
  counters_ = {};
  auto cleared = counterStore_->clear(deviceId_);
  co_await cleared;
  auto purged = queue_->purgeRuns(pairingRunIds_);
  co_await purged;
}

async::Future<void> HealthDiagnosticsCoordinator::dispose() {
  if (!disposal_) disposal_ = runDispose();
  return *disposal_;
}

// Drains like a suspension and also ends the gateway and playback subscriptions. The fence stays
// as it is and nothing is purged, so queued entries remain stored.
async::Future<void> HealthDiagnosticsCoordinator::runDispose() {
  auto self = shared_from_this();
  disposedFlag_ = true;
  admissionOpen_ = false;
  periodicTimer_.cancel();
  startupTimer_.cancel();
  if (gatewaySub_) gatewaySub_->cancel();
  if (monitor_) monitor_->dispose();
  auto running = running_;
  if (running) running->token->cancel();
  if (waiting_) {
    waiting_->finish(std::nullopt);
    waiting_.reset();
  }
  auto awaited = awaitRunningAndLateDrains(running);
  co_await awaited;
  if (!disposed_.isCompleted()) disposed_.complete();
}

}  // namespace yosk::health
