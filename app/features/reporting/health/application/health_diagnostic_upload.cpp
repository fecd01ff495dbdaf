/*
 * Drains the queue in two loops, one for health runs and one for bundles. Both pick an entry, ask
 * the authorizer, send, then write the outcome back by run id, and they look at the fence again
 * after a wait because it can close meanwhile. A failed send is reduced to transient or permanent:
 * transient with retries left gets a later attempt time, otherwise the artifact is marked
 * terminal. Marking and removing are separate queue steps, the second taken only for a complete
 * entry.
 */
#include "features/reporting/health/application/health_diagnostic_upload.h"

#include <cmath>

#include "core/network/http/transport_errors.h"
#include "core/utils/errors.h"
#include "gen/service_clients.h"

namespace yosk::health {
namespace {

using Kind = HealthDiagnosticUploadFailureKind;
using Reason = HealthDiagnosticUploadReason;
using AuthReason = HealthDiagnosticUploadAuthorizationReason;

// Rethrows the stored exception to learn its type, so e must not be null.
bool isEntryNotFound(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const HealthQueueEntryNotFound&) {
    return true;
  } catch (...) {
    return false;
  }
}

// One-shot diagnostics have no standing or session consent that could end later, so they leave the
// switch through break and get expiry.
constexpr HealthQueuePurgePolicy purgePolicyFor(HealthConsentBasis basis) {
  switch (basis) {
    case HealthConsentBasis::standingTelemetry: return HealthQueuePurgePolicy::standingRevocation;
    case HealthConsentBasis::temporarySupportSession: return HealthQueuePurgePolicy::temporarySessionEnd;
    case HealthConsentBasis::oneShotDiagnostics: break;
  }
  return HealthQueuePurgePolicy::expiry;
}

}  // namespace

// Doubles 5 seconds per earlier attempt, caps that at one hour, then shifts it by up to 20 percent
// either way. With attemptCount 3 the base is 40,000 ms and the spread 8,000 ms, so a nextDouble
// of 0.25 gives 36,000 ms.
std::chrono::milliseconds HealthDiagnosticRetryPolicy::nextDelay(std::int64_t attemptCount, HealthRandom& random) {
  // Negative counts act as 0. The one-hour cap applies from 10 on, where 5,000 * 1,024 is
  // 5,120,000 ms, so the upper bound only keeps the power small.
  const auto n = std::clamp<std::int64_t>(attemptCount, 0, 30);
  const double base = std::min(5'000.0 * std::pow(2.0, static_cast<double>(n)), 3'600'000.0);
  double delay = base;
  const double spread = kJitter * base;
  // Jitter comes after the cap, so capped delays still differ, from 2,880,000 to 4,320,000 ms for
  // draws between 0 and 1, and clients that failed together do not all return together.
  if (spread != 0) delay += random.nextDouble() * 2 * spread - spread;
  const auto ms = static_cast<std::int64_t>(std::llround(delay));
  return std::chrono::milliseconds(std::max<std::int64_t>(ms, 0));
}

// Maps an error to a kind and a reason by rethrowing it against the known types. Whatever is not
// listed ends as permanent and unknown, so it is not retried. error must not be null.
HealthDiagnosticUploadFailure classifyHealthDiagnosticUploadError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const HealthDiagnosticUploadFailure& f) {
    // An already classified error passes unchanged, which lets the uploaders classify again what a
    // transport has classified before.
    return f;
  } catch (const TimeoutError&) {
    return {Kind::transient, Reason::timeout};
  } catch (const network::SocketError&) {
    return {Kind::transient, Reason::unavailable};
  } catch (const network::TlsError&) {
    return {Kind::transient, Reason::unavailable};
  } catch (const network::HttpProtocolError&) {
    return {Kind::transient, Reason::unavailable};
  } catch (const ConnectError& e) {
    switch (e.code()) {
      case ConnectCode::unavailable:
      case ConnectCode::deadlineExceeded: return {Kind::transient, Reason::unavailable};
      case ConnectCode::internal:
      case ConnectCode::unknown: return {Kind::transient, Reason::serverFailure};
      case ConnectCode::resourceExhausted: return {Kind::transient, Reason::rateLimited};
      case ConnectCode::unauthenticated:
      case ConnectCode::permissionDenied: return {Kind::permanent, Reason::unauthorized};
      case ConnectCode::invalidArgument:
      case ConnectCode::failedPrecondition: return {Kind::permanent, Reason::invalid};
      case ConnectCode::notFound: return {Kind::permanent, Reason::notFound};
      case ConnectCode::alreadyExists: return {Kind::permanent, Reason::conflict};
      default: return {Kind::permanent, Reason::unknown};
    }
  } catch (...) {
    return {Kind::permanent, Reason::unknown};
  }
}

async::Future<HealthDiagnosticUploadResponse> ReportingHealthDiagnosticUploadTransport::upload(
    const HealthDiagnosticRun& run) {
  // Two paths lead to the same failure type: the outer catch covers what is thrown while the
  // request is built or started, catchError what the call reports later.
  try {
    music::v1::ReportHealthDiagnosticRunRequest request;
    *request.mutable_run() = healthDiagnosticRunToProto(run);
    return music::v1::ReportingServiceClient(transport_)
        .reportHealthDiagnosticRun(request)
        .then([](const music::v1::ReportHealthDiagnosticRunResponse& r) {
          return HealthDiagnosticUploadResponse{r.run_id()};
        })
        .catchError([](std::exception_ptr e) -> HealthDiagnosticUploadResponse {
          throw classifyHealthDiagnosticUploadError(e);
        });
  } catch (...) {
    return async::Future<HealthDiagnosticUploadResponse>::error(classifyHealthDiagnosticUploadError(std::current_exception()));
  }
}

async::Future<HealthDiagnosticUploadResponse> StandingConsentHealthDiagnosticUploadTransport::upload(
    const HealthDiagnosticRun& run) {
  if (run.consentBasis == HealthConsentBasis::standingTelemetry && !standingConsent_()) {
    return async::Future<HealthDiagnosticUploadResponse>::error(
        HealthDiagnosticUploadFailure(Kind::permanent, Reason::unauthorized));
  }
  return inner_->upload(run);
}

async::Future<HealthDiagnosticUploadAuthorization> ConsentHealthDiagnosticUploadAuthorizer::allowsEntryUpload(
    const HealthDiagnosticQueueEntry& entry) const {
  // The outer catch is needed besides catchError: decide takes its entry by value, and a copy that
  // throws does so before there is a future to carry the error.
  try {
    return decide(entry).catchError([](std::exception_ptr) {
      return HealthDiagnosticUploadAuthorization{false, AuthReason::denied};
    });
  } catch (...) {
    return async::Future<HealthDiagnosticUploadAuthorization>::value({false, AuthReason::denied});
  }
}

async::Future<HealthDiagnosticUploadAuthorization> ConsentHealthDiagnosticUploadAuthorizer::decide(
    HealthDiagnosticQueueEntry entry) const {
  switch (entry.run().consentBasis) {
    case HealthConsentBasis::standingTelemetry:
      co_return standingConsent_() ? HealthDiagnosticUploadAuthorization{true, AuthReason::standingConsent}
                                   : HealthDiagnosticUploadAuthorization{false, AuthReason::standingConsentWithdrawn};
    case HealthConsentBasis::oneShotDiagnostics:
      co_return HealthDiagnosticUploadAuthorization{true, AuthReason::oneShotDiagnostics};
    case HealthConsentBasis::temporarySupportSession: {
      // The local copy keeps the callable alive across the wait. Without a check, or when it
      // answers none, the run is refused as expired.
      auto check = temporarySession_;
      const std::optional<bool> ok = check ? co_await check(entry) : std::optional<bool>();
      co_return ok.value_or(false)
          ? HealthDiagnosticUploadAuthorization{true, AuthReason::temporarySupportSession}
          : HealthDiagnosticUploadAuthorization{false, AuthReason::temporarySupportSessionExpired};
    }
  }
  co_return HealthDiagnosticUploadAuthorization{false, AuthReason::denied};
}

HealthDiagnosticQueueUploader::HealthDiagnosticQueueUploader(
    std::shared_ptr<ConsentHealthDiagnosticUploadAuthorizer> authorizer, HealthClock clock,
    std::shared_ptr<HealthDiagnosticQueue> queue, std::shared_ptr<HealthDiagnosticUploadTransport> transport,
    StandingConsentCheck standingConsent, HealthRandom& random)
    : authorizer_(std::move(authorizer)),
      clock_(std::move(clock)),
      queue_(std::move(queue)),
      transport_(std::move(transport)),
      standingConsent_(std::move(standingConsent)),
      random_(random) {}

async::Future<HealthDiagnosticFlushResult> HealthDiagnosticQueueUploader::flush() {
  if (inFlight_) return *inFlight_;
  auto f = runFlush(clock_());
  // A flush that finished without suspending is handed back directly and never stored, so the next
  // call starts a new one.
  if (f.isCompleted()) return f;
  inFlight_ = f;
  // Held weakly, because the uploader owns this future through inFlight_ and a strong pointer in
  // its callback would close an ownership cycle.
  std::weak_ptr<HealthDiagnosticQueueUploader> weak = shared_from_this();
  f.onComplete([weak](const auto&) {
    if (auto self = weak.lock()) self->inFlight_.reset();
  });
  return f;
}

// Removal depends on the marked entry, since a bundle may still be waiting under the same run id.
// runId is a reference used across both awaits, so the caller must keep the string alive until the
// future completes.
async::Future<void> HealthDiagnosticQueueUploader::giveUp(const std::string& runId) {
  auto self = shared_from_this();
  const auto entry = co_await queue_->markHealthTerminal(runId);
  if (entry.isComplete()) co_await queue_->remove(runId);
}

// Refused entries, successful sends and mismatched answers let the loop go on; a failed send ends
// it, either with a booked retry or by giving up. now is fixed for the whole pass, so a retry
// booked here is timed from its start.
async::Future<HealthDiagnosticFlushResult> HealthDiagnosticQueueUploader::runFlush(HealthTime now) {
  auto self = shared_from_this();
  co_await queue_->load();
  int dropped = 0;
  int uploaded = 0;
  bool retryScheduled = false;
  while (!fence_->isClosed()) {
    const auto next = co_await queue_->nextReady(now, HealthQueueArtifact::health);
    if (!next || fence_->isClosed()) break;
    const auto auth = co_await authorizer_->allowsEntryUpload(*next);
    // A close during the wait leaves the entry as it is, neither marked nor removed.
    if (fence_->isClosed()) break;
    if (!auth.allowed) {
      co_await queue_->remove(next->runId());
      ++dropped;
      continue;
    }
    std::exception_ptr failure;
    std::optional<HealthDiagnosticUploadResponse> response;
    // Consent is asked again because it may have been withdrawn while the authorizer was waiting.
    // Nothing is sent then, and the failure takes the permanent path below.
    if (next->run().consentBasis == HealthConsentBasis::standingTelemetry && !standingConsent_()) {
      failure = std::make_exception_ptr(HealthDiagnosticUploadFailure(Kind::permanent, Reason::unauthorized));
    } else {
      try {
        response = co_await transport_->upload(next->run());
      } catch (...) {
        failure = std::current_exception();
      }
      if (fence_->isClosed()) break;
    }
    if (response) {
      try {
        // An answer naming another run does not confirm this one, so the health half is given up.
        // An empty id counts as confirmation: for run a, the answers a and empty are uploads, b is
        // a drop.
        if (!response->runId.empty() && response->runId != next->runId()) {
          co_await giveUp(next->runId());
          ++dropped;
        } else {
          const auto entry = co_await queue_->markHealthUploaded(next->runId());
          if (entry.isComplete()) co_await queue_->remove(next->runId());
          ++uploaded;
        }
        continue;
      } catch (...) {
        failure = std::current_exception();
      }
    }
    // failure is set by now, as a recorded response has already continued. If the entry vanished
    // during the upload, there is nothing to retry or mark.
    if (isEntryNotFound(failure)) continue;
    const auto classified = classifyHealthDiagnosticUploadError(failure);
    // The highest count that still books a retry is 7, with a base delay of 5,000 * 128 = 640,000
    // ms, below the one-hour cap.
    if (classified.kind() == Kind::transient && next->fields().attemptCount < HealthDiagnosticRetryPolicy::kMaxRetries) {
      try {
        const HealthTime at = now + std::chrono::duration_cast<std::chrono::microseconds>(
                                        HealthDiagnosticRetryPolicy::nextDelay(next->fields().attemptCount, random_));
        auto retry = queue_->recordArtifactRetry(HealthQueueArtifact::health, at, next->runId());
        co_await retry;
        retryScheduled = true;
        break;
      } catch (const HealthQueueEntryNotFound&) {
        continue;
      }
    }
    try {
      co_await giveUp(next->runId());
    } catch (const HealthQueueEntryNotFound&) {
    }
    ++dropped;
    break;
  }
  HealthDiagnosticFlushResult result;
  // One status stands for the whole pass, by rank and not by order: two uploads and a booked retry
  // report retryScheduled, two uploads and one refusal report dropped.
  result.status = retryScheduled ? HealthDiagnosticFlushStatus::retryScheduled
                  : dropped > 0  ? HealthDiagnosticFlushStatus::dropped
                  : uploaded > 0 ? HealthDiagnosticFlushStatus::uploaded
                                 : HealthDiagnosticFlushStatus::idle;
  result.remaining = queue_->entries().size();
  co_return result;
}

HealthDiagnosticBundleCorrelation::HealthDiagnosticBundleCorrelation(
    std::shared_ptr<HealthDiagnosticQueueUploader> uploader, std::shared_ptr<StandingConsentBundleUploader> bundleUploader,
    HealthClock clock, std::shared_ptr<HealthDiagnosticQueue> queue, HealthRandom& random)
    : uploader_(std::move(uploader)),
      bundleUploader_(std::move(bundleUploader)),
      clock_(std::move(clock)),
      queue_(std::move(queue)),
      random_(random) {}

// Queues the run, then tries both halves right away, health first. The flush result is not looked
// at; uploadBundle reads the entry from the queue instead, so a health run waiting for a retry
// does not hold back its bundle.
async::Future<HealthBundleCorrelationResult> HealthDiagnosticBundleCorrelation::submit(
    std::optional<std::string> bundleNote, DiagnosticsTrigger trigger, HealthTime expiresAt, HealthDiagnosticRun run,
    std::optional<std::string> supportSessionId) {
  auto self = shared_from_this();
  HealthDiagnosticQueueEntryFields f;
  f.purgePolicy = purgePolicyFor(run.consentBasis);
  f.run = std::move(run);
  f.createdAt = clock_();
  f.expiresAt = expiresAt;
  f.supportSessionId = std::move(supportSessionId);
  f.requiresBundle = true;
  f.bundleNote = std::move(bundleNote);
  HealthDiagnosticQueueEntry entry(std::move(f));
  const auto enqueued = co_await queue_->enqueue(entry);
  if (enqueued.status == HealthQueueEnqueueStatus::rejectedFreshEntry) {
    co_return HealthBundleCorrelationResult{HealthBundleCorrelationStatus::dropped};
  }
  co_await uploader_->flush();
  co_return co_await uploadBundle(entry.runId(), trigger);
}

// Does not load the queue itself: submit arrives here after enqueue and flush, flushBundles after
// load, and another caller must load first. now is the base for a retry time; without it the clock
// is read after the failed send.
async::Future<HealthBundleCorrelationResult> HealthDiagnosticBundleCorrelation::uploadBundle(
    std::string runId, DiagnosticsTrigger trigger, std::optional<HealthTime> now) {
  using S = HealthBundleCorrelationStatus;
  auto self = shared_from_this();
  const auto fence = uploader_->fence();
  if (fence->isClosed()) co_return HealthBundleCorrelationResult{S::dropped};
  const auto entry = queue_->entryFor(runId);
  // waitingForHealth is also the answer when there is no entry or its bundle is already settled;
  // nothing is sent then.
  if (!entry || !entry->fields().requiresBundle || entry->fields().bundleUploaded || entry->fields().bundleTerminal) {
    co_return HealthBundleCorrelationResult{S::waitingForHealth};
  }
  const auto auth = co_await uploader_->authorizer()->allowsEntryUpload(*entry);
  if (fence->isClosed()) co_return HealthBundleCorrelationResult{S::dropped};
  if (!auth.allowed) {
    // A refused one-shot run loses only its bundle, so its health half stays queued if still open.
    // Under the other bases the whole entry goes.
    if (entry->run().consentBasis == HealthConsentBasis::oneShotDiagnostics) {
      try {
        const auto marked = co_await queue_->markBundleTerminal(runId);
        if (marked.isComplete()) co_await queue_->remove(runId);
      } catch (const HealthQueueEntryNotFound&) {
      }
    } else {
      co_await queue_->remove(runId);
    }
    co_return HealthBundleCorrelationResult{S::dropped};
  }
  std::exception_ptr failure;
  try {
    if (!bundleUploader_) throw StateError("no diagnostics bundle uploader");
    // The callback owns its fence and queue, so it stays valid however long the bundle uploader
    // keeps it. Testing for the entry stops further sends once a purge has removed the run.
    auto queue = queue_;
    // Locals, not temporaries: g++ 12 mishandles temporaries in a co_await expression.
    std::function<bool()> fenceOpen = [fence, queue, runId] {
      return !fence->isClosed() && queue->entryFor(runId).has_value();
    };
    auto upload = bundleUploader_->uploadCorrelated(trigger, std::move(fenceOpen), runId, entry->fields().bundleNote);
    co_await upload;
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    if (!failure) {
      if (fence->isClosed()) co_return HealthBundleCorrelationResult{S::dropped};
      const auto marked = co_await queue_->markBundleUploaded(runId);
      if (marked.isComplete()) co_await queue_->remove(runId);
      // The bundle arrived, but its health run was given up, so the pair is reported as dropped
      // and flushBundles does not count it.
      if (marked.fields().healthTerminal) co_return HealthBundleCorrelationResult{S::dropped};
      co_return HealthBundleCorrelationResult{marked.isComplete() ? S::bundleUploaded : S::bundleUploadedWaitingForHealth};
    }
    if (isEntryNotFound(failure) || fence->isClosed()) co_return HealthBundleCorrelationResult{S::dropped};
    const auto classified = classifyHealthDiagnosticUploadError(failure);
    // entry is the copy taken before the send, so this count does not include the attempt that
    // just failed.
    const auto attempts = entry->fields().bundleAttemptCount;
    if (classified.kind() == Kind::transient && attempts < HealthDiagnosticRetryPolicy::kMaxRetries) {
      const HealthTime at = now.value_or(clock_()) + std::chrono::duration_cast<std::chrono::microseconds>(
                                                         HealthDiagnosticRetryPolicy::nextDelay(attempts, random_));
      auto retry = queue_->recordArtifactRetry(HealthQueueArtifact::bundle, at, runId);
      co_await retry;
      co_return HealthBundleCorrelationResult{S::retryScheduled};
    }
    const auto marked = co_await queue_->markBundleTerminal(runId);
    if (marked.isComplete()) co_await queue_->remove(runId);
    co_return HealthBundleCorrelationResult{S::dropped};
  } catch (const HealthQueueEntryNotFound&) {
    co_return HealthBundleCorrelationResult{S::dropped};
  }
}

// Unlike the health flush, this loop goes on to the next bundle after a booked retry or a drop.
async::Future<int> HealthDiagnosticBundleCorrelation::flushBundles() {
  auto self = shared_from_this();
  co_await queue_->load();
  // uploadBundle adds its retry delay to this one reading, so a postponed bundle is due after now
  // and not within this pass.
  const auto now = clock_();
  int count = 0;
  while (!uploader_->fence()->isClosed()) {
    const auto next = co_await queue_->nextReady(now, HealthQueueArtifact::bundle);
    if (!next || uploader_->fence()->isClosed()) break;
    const auto trigger = next->run().trigger == HealthDiagnosticTrigger::userRequest ? DiagnosticsTrigger::user
                                                                                     : DiagnosticsTrigger::remote;
    const auto r = co_await uploadBundle(next->runId(), trigger, now);
    if (r.status == HealthBundleCorrelationStatus::bundleUploaded ||
        r.status == HealthBundleCorrelationStatus::bundleUploadedWaitingForHealth)
      ++count;
    if (r.status == HealthBundleCorrelationStatus::waitingForHealth) break;  // nothing changed: avoid spinning
  }
  co_return count;
}

}  // namespace yosk::health
