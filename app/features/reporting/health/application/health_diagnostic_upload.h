/*
 * Splits delivery between two cooperating classes over one queue: the uploader sends health runs,
 * the correlation sends bundles and borrows the uploader's fence and authorizer. A submitted run
 * passes through both, first queued, then flushed, then followed by its bundle. Errors from either
 * side meet in one classifier, whose verdict, together with the entry's attempt count, decides
 * between a later attempt and a terminal mark. Consent checks are passed in as callables, so they
 * are evaluated at sending time and not when the run is queued.
 */
#pragma once
// Delivery of queued health runs and their diagnostics bundles: consent
// checks per entry, the service call, transient/permanent failures with
// back-off, and the pairing fence that stops everything once closed.
// Loop thread only.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/async/future.h"
#include "features/reporting/health/application/health_diagnostic_queue.h"
#include "gen/rpc/transport.h"

namespace yosk::health {

// A one-way switch: there is no reopening, so a holder that has seen it closed can stop for good.
// Closing does not interrupt a call already under way; the upload code looks at the fence between
// its steps.
class HealthPairingFence {
 public:
  bool isClosed() const { return closed_; }
  void close() { closed_ = true; }

 private:
  bool closed_ = false;
};

struct HealthDiagnosticRetryPolicy {
  static constexpr std::chrono::milliseconds kBaseDelay{5'000};
  static constexpr std::chrono::milliseconds kMaxDelay{3'600'000};
  // Compared with an entry's attempt count: 0 to 7 still allow a retry, 8 makes a transient
  // failure final. Health and bundle attempts are counted separately.
  static constexpr int kMaxRetries = 8;
  // Share of the base delay that chance may add or take away.
  static constexpr double kJitter = 0.2;
  static std::chrono::milliseconds nextDelay(std::int64_t attemptCount, HealthRandom& random);
};

// The retry decision for runs and bundles reads the kind alone; the reason does not influence it.
enum class HealthDiagnosticUploadFailureKind { transient, permanent };
enum class HealthDiagnosticUploadReason {
  timeout, unavailable, serverFailure, rateLimited, unauthorized, invalid, notFound, conflict, unknown
};

class HealthDiagnosticUploadFailure : public std::runtime_error {
 public:
  HealthDiagnosticUploadFailure(HealthDiagnosticUploadFailureKind kind, HealthDiagnosticUploadReason reason)
      : std::runtime_error("health diagnostic upload failed"), kind_(kind), reason_(reason) {}
  HealthDiagnosticUploadFailureKind kind() const { return kind_; }
  HealthDiagnosticUploadReason reason() const { return reason_; }

 private:
  HealthDiagnosticUploadFailureKind kind_;
  HealthDiagnosticUploadReason reason_;
};

HealthDiagnosticUploadFailure classifyHealthDiagnosticUploadError(const std::exception_ptr& error);

struct HealthDiagnosticUploadResponse {
  // Compared with the id of the run that was sent; empty is accepted as a match.
  std::string runId;
};

class HealthDiagnosticUploadTransport {
 public:
  virtual ~HealthDiagnosticUploadTransport() = default;
  // Fails only with HealthDiagnosticUploadFailure.
  virtual async::Future<HealthDiagnosticUploadResponse> upload(const HealthDiagnosticRun& run) = 0;
};

using StandingConsentCheck = std::function<bool()>;
// Answers none when it cannot tell; may answer later.
using TemporarySessionCheck = std::function<async::Future<std::optional<bool>>(const HealthDiagnosticQueueEntry&)>;

class ReportingHealthDiagnosticUploadTransport final : public HealthDiagnosticUploadTransport {
 public:
  explicit ReportingHealthDiagnosticUploadTransport(std::shared_ptr<rpc::Transport> transport)
      : transport_(std::move(transport)) {}
  async::Future<HealthDiagnosticUploadResponse> upload(const HealthDiagnosticRun& run) override;

 private:
  std::shared_ptr<rpc::Transport> transport_;
};

// Refuses standing-telemetry runs once the standing consent is off.
class StandingConsentHealthDiagnosticUploadTransport final : public HealthDiagnosticUploadTransport {
 public:
  // inner must not be null and standingConsent must hold a callable, as both are used unchecked.
  // The consent is asked anew for each standing-telemetry upload.
  StandingConsentHealthDiagnosticUploadTransport(std::shared_ptr<HealthDiagnosticUploadTransport> inner,
                                                 StandingConsentCheck standingConsent)
      : inner_(std::move(inner)), standingConsent_(std::move(standingConsent)) {}
  async::Future<HealthDiagnosticUploadResponse> upload(const HealthDiagnosticRun& run) override;

 private:
  std::shared_ptr<HealthDiagnosticUploadTransport> inner_;
  StandingConsentCheck standingConsent_;
};

enum class HealthDiagnosticUploadAuthorizationReason {
  standingConsent, oneShotDiagnostics, temporarySupportSession,
  standingConsentWithdrawn, temporarySupportSessionExpired, denied
};
struct HealthDiagnosticUploadAuthorization {
  // Starts as a refusal, so an answer left unfilled does not let an upload through.
  bool allowed = false;
  HealthDiagnosticUploadAuthorizationReason reason = HealthDiagnosticUploadAuthorizationReason::denied;
};

class ConsentHealthDiagnosticUploadAuthorizer {
 public:
  // temporarySession may be empty, in which case support-session runs are refused. standingConsent
  // must hold a callable.
  ConsentHealthDiagnosticUploadAuthorizer(StandingConsentCheck standingConsent, TemporarySessionCheck temporarySession)
      : standingConsent_(std::move(standingConsent)), temporarySession_(std::move(temporarySession)) {}
  // Never fails: a failing decision answers denied.
  async::Future<HealthDiagnosticUploadAuthorization> allowsEntryUpload(const HealthDiagnosticQueueEntry& entry) const;

 private:
  async::Future<HealthDiagnosticUploadAuthorization> decide(HealthDiagnosticQueueEntry entry) const;
  StandingConsentCheck standingConsent_;
  TemporarySessionCheck temporarySession_;
};

enum class HealthDiagnosticFlushStatus { idle, uploaded, retryScheduled, dropped };
struct HealthDiagnosticFlushResult {
  HealthDiagnosticFlushStatus status = HealthDiagnosticFlushStatus::idle;
  // Entries still in memory after the pass, including those not due yet or waiting only for their
  // bundle.
  std::size_t remaining = 0;
};

// Has to be owned by a shared_ptr, since flush and its coroutines call shared_from_this, the
// coroutines to keep the uploader alive across their waits.
class HealthDiagnosticQueueUploader : public std::enable_shared_from_this<HealthDiagnosticQueueUploader> {
 public:
  HealthDiagnosticQueueUploader(std::shared_ptr<ConsentHealthDiagnosticUploadAuthorizer> authorizer, HealthClock clock,
                                std::shared_ptr<HealthDiagnosticQueue> queue,
                                std::shared_ptr<HealthDiagnosticUploadTransport> transport,
                                StandingConsentCheck standingConsent, HealthRandom& random = systemHealthRandom());

  // Single flight: calls while a flush runs share it.
  async::Future<HealthDiagnosticFlushResult> flush();

  // Handed out as a shared pointer, so whoever closes it and the bundle side act on the same
  // fence, and a bundle's callback can hold it beyond the uploader's life.
  const std::shared_ptr<HealthPairingFence>& fence() const { return fence_; }
  const std::shared_ptr<ConsentHealthDiagnosticUploadAuthorizer>& authorizer() const { return authorizer_; }

 private:
  async::Future<HealthDiagnosticFlushResult> runFlush(HealthTime now);
  // Gives the health artifact up and removes a complete entry.
  async::Future<void> giveUp(const std::string& runId);

  std::shared_ptr<ConsentHealthDiagnosticUploadAuthorizer> authorizer_;
  HealthClock clock_;
  std::shared_ptr<HealthDiagnosticQueue> queue_;
  std::shared_ptr<HealthDiagnosticUploadTransport> transport_;
  StandingConsentCheck standingConsent_;
  // Held by reference, so the generator must outlive the uploader.
  HealthRandom& random_;
  std::shared_ptr<HealthPairingFence> fence_ = std::make_shared<HealthPairingFence>();
  // Holds a value only while a flush is pending; the flush's completion callback clears it.
  std::optional<async::Future<HealthDiagnosticFlushResult>> inFlight_;
};

// The trigger a diagnostics bundle is sent with.
enum class DiagnosticsTrigger { user, remote };

// The bundle upload the health runs correlate with: builds and sends one
// diagnostics bundle carrying the run id. Asks `fence` before each send and
// sends nothing when it answers false. Errors are the transport's (a bundle
// failure's cause when there is one), so they classify like run uploads.
class StandingConsentBundleUploader {
 public:
  virtual ~StandingConsentBundleUploader() = default;
  virtual async::Future<std::string> uploadCorrelated(DiagnosticsTrigger trigger, std::function<bool()> fence,
                                                      std::string diagnosticsRunId,
                                                      std::optional<std::string> note) = 0;
};

// bundleUploadedWaitingForHealth means the bundle arrived while the entry is still incomplete.
// dropped covers a closed fence, a refusal, a vanished entry and a permanent failure, and also a
// bundle that arrived for a run already given up.
enum class HealthBundleCorrelationStatus { waitingForHealth, bundleUploaded, bundleUploadedWaitingForHealth,
                                           retryScheduled, dropped };
struct HealthBundleCorrelationResult {
  HealthBundleCorrelationStatus status;
};

// Uses the uploader's own fence, so closing that one stops both halves. It must be owned by a
// shared_ptr too, as its coroutines call shared_from_this.
class HealthDiagnosticBundleCorrelation : public std::enable_shared_from_this<HealthDiagnosticBundleCorrelation> {
 public:
  HealthDiagnosticBundleCorrelation(std::shared_ptr<HealthDiagnosticQueueUploader> uploader,
                                    std::shared_ptr<StandingConsentBundleUploader> bundleUploader, HealthClock clock,
                                    std::shared_ptr<HealthDiagnosticQueue> queue,
                                    HealthRandom& random = systemHealthRandom());

  // The run and the strings are taken by value because the coroutine still needs them after its
  // first wait, when the caller's own may be gone.
  async::Future<HealthBundleCorrelationResult> submit(std::optional<std::string> bundleNote, DiagnosticsTrigger trigger,
                                                      HealthTime expiresAt, HealthDiagnosticRun run,
                                                      std::optional<std::string> supportSessionId);
  async::Future<HealthBundleCorrelationResult> uploadBundle(std::string runId, DiagnosticsTrigger trigger,
                                                            std::optional<HealthTime> now = std::nullopt);
  async::Future<int> flushBundles();

 private:
  std::shared_ptr<HealthDiagnosticQueueUploader> uploader_;
  // May be null; a bundle attempt then ends on the failure path without sending anything.
  std::shared_ptr<StandingConsentBundleUploader> bundleUploader_;
  HealthClock clock_;
  std::shared_ptr<HealthDiagnosticQueue> queue_;
  HealthRandom& random_;
};

}  // namespace yosk::health
