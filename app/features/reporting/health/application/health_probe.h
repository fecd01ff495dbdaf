/*
 * Sets the terms between a health run and its probes: a probe is started with one
 * HealthProbeContext and a shared cancellation token, and answers with a future HealthProbeResult.
 * Inputs that depend on the app, such as clients, the decoder adapter or the choice of a track,
 * come in as factories or interfaces, so a probe can be run with substitutes.
 * raceHealthCancellation ties a pending operation to the token, while probeResult and
 * cancelledProbeResult give outcomes one shape. HealthDiagnosticsRunner keeps the probes by kind
 * and yields one HealthDiagnosticRun for a run.
 */
#pragma once
// The probe contract of health diagnostics, what each run hands its probes,
// and the helpers probes share. Loop thread only; probes run one at a time.
// A probe returns a result of its own kind for every expected failure; what
// it throws the runner turns into a result.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/logging/app_logger.h"
#include "core/network/http/http_client.h"
#include "features/gateway/domain/gateway_connection_snapshot.h"
#include "features/player/data/cache/track_fetch_policy.h"
#include "features/reporting/health/domain/health_cancellation_token.h"
#include "features/reporting/health/domain/health_diagnostic_run.h"

namespace yosk::health {

inline constexpr const char* kHealthAppVersion = "0.17.1";
inline constexpr const char* kHealthPlatform = "windows";

struct HealthApiBaseUri {
  std::string scheme;
  std::string host;
  std::optional<int> port;
};

struct HealthTrackSelection {
  std::string trackId;
  player::AudioQuality quality = player::AudioQuality::mp3128;
};

class HealthTrackSelector {
 public:
  virtual ~HealthTrackSelector() = default;
  virtual async::Future<std::optional<HealthTrackSelection>> select() = 0;
};

// Three synchronous sources and one asynchronous one, asked in that order.
class CompositeHealthTrackSelector final : public HealthTrackSelector {
 public:
  using SyncSource = std::function<std::optional<std::string>()>;
  using AsyncSource = std::function<async::Future<std::optional<std::string>>()>;
  // The list may have any length and is not checked here. A source yields only a track id, so it
  // has no say in the quality.
  CompositeHealthTrackSelector(std::vector<SyncSource> sources, AsyncSource last)
      : sources_(std::move(sources)), last_(std::move(last)) {}
  async::Future<std::optional<HealthTrackSelection>> select() override;

 private:
  std::vector<SyncSource> sources_;
  AsyncSource last_;
};

// The decoder check's muted player. Single use.
class HealthDecoderSmokeAdapter {
 public:
  virtual ~HealthDecoderSmokeAdapter() = default;
  virtual async::Future<void> loadMutedAsset() = 0;
  // DecoderHealthProbe calls this once for the adapter it creates, also after a failed load, and
  // possibly while the load is still pending because it timed out or was cancelled.
  virtual async::Future<void> dispose() = 0;
};

// Probes take this by reference, and a coroutine does not copy what a reference points to, so it
// has to outlive the run or be read before the first suspension. Function and pointer members
// start out empty; a probe has to test the ones it depends on.
struct HealthProbeContext {
  HealthApiBaseUri apiBaseUri;
  gateway::GatewayConnectionSnapshot gatewaySnapshot;
  std::function<HealthTime()> clock;
  std::string appVersion = kHealthAppVersion;
  std::string platform = kHealthPlatform;
  std::function<std::shared_ptr<network::HttpClient>()> apiClientFactory;
  std::function<async::Future<std::shared_ptr<network::HttpClient>>()> audioClientFactory;
  std::function<std::shared_ptr<player::cache::TrackFetchPolicy>(
      std::shared_ptr<network::HttpClient>, std::shared_ptr<player::cache::StreamAuthorizationRepository>)>
      fetchPolicyFactory;
  std::shared_ptr<HealthTrackSelector> trackSelector;
  std::shared_ptr<player::cache::StreamAuthorizationRepository> streamAuthorizationRepository;
  std::filesystem::path trackCacheFolder;
  std::function<std::shared_ptr<HealthDecoderSmokeAdapter>()> decoderSmokeAdapterFactory;
  std::shared_ptr<logging::ScopedAppLogger> logger;
  // True makes the decoder probe answer skipped with decoderBusy before it creates an adapter.
  bool playerIntendsToPlay = false;
  // Limits the decoder load: with the default, a load still pending after 4 s ends as
  // decoderTimedOut.
  std::chrono::milliseconds stepBound{4'000};
};

// The local time in UTC.
HealthTime systemHealthNow();

class HealthProbe {
 public:
  virtual ~HealthProbe() = default;
  virtual HealthProbeKind kind() const = 0;
  virtual async::Future<HealthProbeResult> run(const HealthProbeContext& context,
                                               std::shared_ptr<HealthCancellationToken> token) = 0;
};

HealthProbeResult probeResult(HealthProbeKind kind, HealthReasonCode reason, HealthTime startedAt,
                              HealthProbeStatus status, std::optional<int> httpStatus = std::nullopt,
                              std::optional<std::int64_t> bytesRead = std::nullopt,
                              std::string_view endpointHostname = {});
HealthProbeResult cancelledProbeResult(HealthProbeKind kind, HealthTime startedAt,
                                       std::string_view endpointHostname = {});

// The operation's outcome, or HealthOperationCancelled when the run's
// cancellation comes first.
template <class T>
async::Future<T> raceHealthCancellation(async::Future<T> operation, const std::shared_ptr<HealthCancellationToken>& token) {
  async::Promise<T> out;
  // Tested first, so a run that is already cancelled reports that even if the operation has
  // finished as well.
  if (token->isCancelled()) {
    operation.ignore();
    out.completeError(HealthOperationCancelled());
    return out.future();
  }
  // Both callbacks hold the same promise and whichever runs first settles it; the isCompleted test
  // keeps the later one from completing it again. Cancellation ends only the wait: nothing here
  // stops the operation.
  operation.onComplete([out](const async::Future<T>& f) {
    if (out.isCompleted()) return;
    out.completeFrom(f);
  });
  token->whenCancelled().onComplete([out](const async::Future<void>&) {
    if (!out.isCompleted()) out.completeError(HealthOperationCancelled());
  });
  return out.future();
}

// At most 1,024 bytes of the stream; cancels it when stopping early or failing.
async::Future<player::cache::ByteChunk> readCappedHealthBody(async::Stream<player::cache::ByteChunk> body);

// Has to be owned by a shared_ptr, since shared_from_this throws std::bad_weak_ptr otherwise.
class HealthDiagnosticsRunner : public std::enable_shared_from_this<HealthDiagnosticsRunner> {
 public:
  static constexpr std::chrono::seconds kRunBound{20};
  static constexpr std::chrono::milliseconds kDrainBound{250};

  HealthDiagnosticsRunner(std::vector<std::shared_ptr<HealthProbe>> probes,
                          std::shared_ptr<logging::ScopedAppLogger> logger = nullptr);

  async::Future<HealthDiagnosticRun> run(HealthProbeContext context, std::shared_ptr<HealthCancellationToken> token,
                                         HealthConsentBasis consentBasis, std::string runId,
                                         HealthDiagnosticTrigger trigger);

 private:
  struct RunState;
  async::Future<void> sequence(std::shared_ptr<RunState> state);
  async::Future<void> cancellationDrain(std::shared_ptr<RunState> state);

  // Holds at most one probe for a kind, and iterates in the order of HealthProbeKind, not in that
  // of the constructor's list.
  std::map<HealthProbeKind, std::shared_ptr<HealthProbe>> probes_;
  std::shared_ptr<logging::ScopedAppLogger> logger_;
};

}  // namespace yosk::health
