/*
 * Defines the values that a health run is made of and the functions that name, clean and convert
 * them. Probe results are built through a constructor and gathered in a run, which the mapping
 * functions turn into a service message. Run ids are drawn from a HealthRandom passed in by the
 * caller, so a test can supply fixed numbers in place of the system source. Times are kept in
 * microseconds throughout.
 */
#pragma once
// The values of one health diagnostic run: the five enumerations (their
// numbers are the wire numbers), a probe's result, the run, host name
// normalisation, run ids and the mapping to the service messages.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yosk/music/v1/analytics.pb.h"

namespace yosk::health {

using HealthTime = std::chrono::sys_time<std::chrono::microseconds>;

// No enumerator in these enumerations is zero, so a zero-initialised value matches none of them
// and healthName gives it an empty name.
enum class HealthProbeKind { apiTls = 1, gatewayStream = 2, signedAudioCdn = 3, cacheReadWrite = 4, localDecoder = 5 };
enum class HealthProbeStatus { pass = 1, degraded = 2, fail = 3, skipped = 4 };
enum class HealthDiagnosticTrigger {
  startup = 1,
  playbackFailure = 2,
  remoteRequest = 3,
  userRequest = 4,
  periodic = 5,
  temporarySupport = 6
};
enum class HealthConsentBasis { standingTelemetry = 1, oneShotDiagnostics = 2, temporarySupportSession = 3 };
// Numbers go by area: 1 to 5 are general, the tens api, the twenties gateway, the thirties cdn,
// the forties cache and the fifties decoder. The cdn block is full from 30 to 39. Renumbering a
// value changes what is sent, because the mapping casts the number directly.
enum class HealthReasonCode {
  ok = 1, timedOut = 2, cancelled = 3, probeInternalError = 4, notApplicable = 5,
  apiLocalHttpSkipped = 10, apiDnsFailed = 11, apiTlsHandshakeFailed = 12, apiCertificateInvalid = 13,
  apiConnectFailed = 14, apiLivezStatusRejected = 15, apiResponseTimedOut = 16,
  gatewayReconnecting = 20, gatewayNotConnected = 21, gatewayStreamStale = 22, gatewayAuthRejected = 23,
  cdnNoTrackAvailable = 30, cdnHandleFailed = 31, cdnSignedUrlRejected = 32, cdnDnsFailed = 33,
  cdnTlsHandshakeFailed = 34, cdnConnectFailed = 35, cdnRangeRejected = 36, cdnRangeIgnored = 37,
  cdnEmptyRange = 38, cdnResponseTimedOut = 39,
  cachePathUnavailable = 40, cacheInsufficientSpace = 41, cacheWriteFailed = 42, cacheFlushFailed = 43,
  cacheReadFailed = 44, cacheContentMismatch = 45, cacheCleanupFailed = 46,
  decoderBusy = 50, decoderUnsupported = 51, decoderAssetMissing = 52, decoderInitFailed = 53,
  decoderLoadFailed = 54, decoderTimedOut = 55
};

// The canonical probe order.
inline constexpr HealthProbeKind kHealthProbeOrder[] = {HealthProbeKind::apiTls, HealthProbeKind::gatewayStream,
                                                        HealthProbeKind::signedAudioCdn, HealthProbeKind::cacheReadWrite,
                                                        HealthProbeKind::localDecoder};

// Stored names (exactly as the values are spelled) and their inverse.
std::string_view healthName(HealthProbeKind v);
std::string_view healthName(HealthProbeStatus v);
std::string_view healthName(HealthDiagnosticTrigger v);
std::string_view healthName(HealthConsentBasis v);
std::string_view healthName(HealthReasonCode v);
// E appears only in the return type and cannot be deduced, so callers name it:
// healthValueNamed<HealthProbeKind>("apiTls").
template <class E>
std::optional<E> healthValueNamed(std::string_view name);
// The log label of a probe kind ("api_tls").
std::string_view healthProbeLabel(HealthProbeKind kind);
bool isAutomaticHealthTrigger(HealthDiagnosticTrigger trigger);

// An empty result means the input was empty or refused; the two cases look the same to the caller.
std::string normalizeHealthHostname(std::string_view hostname);

// A source of secure random integers: a value in [0, bound) and a double in [0, 1).
class HealthRandom {
 public:
  virtual ~HealthRandom() = default;
  // No value lies below a bound of 0; the system source answers 0 in that case.
  virtual std::uint32_t nextInt(std::uint32_t bound) = 0;
  virtual double nextDouble() = 0;
};
// The operating system's secure random source.
HealthRandom& systemHealthRandom();

// Takes sixteen nextInt(256) draws, one per byte, so a fixed source gives a repeatable id.
std::string createHealthRunId(HealthRandom& random);

// Has no setters: a different reason or status comes from copyWith as a new object, which keeps
// the times, counts and host name.
class HealthProbeResult {
 public:
  HealthProbeResult(HealthProbeKind kind, HealthProbeStatus status, HealthReasonCode reason, HealthTime startedAt,
                    HealthTime completedAt, std::optional<int> httpStatus = std::nullopt,
                    std::optional<std::int64_t> bytesRead = std::nullopt, std::string_view endpointHostname = {});

  HealthProbeKind kind() const { return kind_; }
  HealthProbeStatus status() const { return status_; }
  HealthReasonCode reason() const { return reason_; }
  HealthTime startedAt() const { return startedAt_; }
  HealthTime completedAt() const { return completedAt_; }
  const std::optional<int>& httpStatus() const { return httpStatus_; }
  const std::optional<std::int64_t>& bytesRead() const { return bytesRead_; }
  const std::string& endpointHostname() const { return endpointHostname_; }

  std::int64_t durationMs() const;
  HealthProbeResult copyWith(HealthReasonCode reason, std::optional<HealthProbeStatus> status = std::nullopt) const;

  // Compares the exact timestamps, so two results with the same durationMs() can still be unequal.
  bool operator==(const HealthProbeResult&) const = default;

 private:
  HealthProbeKind kind_;
  HealthProbeStatus status_;
  HealthReasonCode reason_;
  HealthTime startedAt_;
  HealthTime completedAt_;
  std::optional<int> httpStatus_;
  // An absent count is not the same as zero: nullopt and 0 compare unequal here, although the
  // message getter returns 0 for both.
  std::optional<std::int64_t> bytesRead_;
  // Holds either a name accepted by normalizeHealthHostname or an empty string.
  std::string endpointHostname_;
};

// A plain aggregate that checks nothing. The id and texts start empty and the times start at the
// epoch, so whoever creates a run must fill them in. Brace initialisation goes by position, so
// reordering members breaks or silently alters such initialisers.
struct HealthDiagnosticRun {
  std::string runId;
  HealthDiagnosticTrigger trigger = HealthDiagnosticTrigger::userRequest;
  HealthConsentBasis consentBasis = HealthConsentBasis::oneShotDiagnostics;
  std::string appVersion;
  std::string platform;
  HealthTime startedAt{};
  HealthTime completedAt{};
  std::vector<HealthProbeResult> probeResults;

  bool operator==(const HealthDiagnosticRun&) const = default;
};

// Returns a new message that shares no storage with the result; the run mapping calls this once
// per probe.
music::v1::HealthProbeResult healthProbeResultToProto(const HealthProbeResult& result);
music::v1::HealthDiagnosticRun healthDiagnosticRunToProto(const HealthDiagnosticRun& run);

}  // namespace yosk::health
