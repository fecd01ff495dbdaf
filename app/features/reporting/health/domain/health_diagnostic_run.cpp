/*
 * Turns health enumerations into names and back, cleans host names, makes run ids and copies runs
 * into service messages. The name functions share one table per enumeration, so both directions
 * agree. A probe result normalises its host name on construction, and the message mapping later
 * reads that stored value. The mapping casts enumerations by number and relies on the header
 * keeping them equal to the wire numbers.
 */
#include "features/reporting/health/domain/health_diagnostic_run.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/utils/uuid.h"
#include "gen/timestamps.h"

namespace yosk::health {
namespace {

// One row of a name table. The tables are searched from the front, so a value or name that
// occurred twice would resolve to its first row.
template <class E>
struct Named {
  E value;
  std::string_view name;
};

constexpr Named<HealthProbeKind> kKinds[] = {{HealthProbeKind::apiTls, "apiTls"},
                                             {HealthProbeKind::gatewayStream, "gatewayStream"},
                                             {HealthProbeKind::signedAudioCdn, "signedAudioCdn"},
                                             {HealthProbeKind::cacheReadWrite, "cacheReadWrite"},
                                             {HealthProbeKind::localDecoder, "localDecoder"}};
constexpr Named<HealthProbeStatus> kStatuses[] = {{HealthProbeStatus::pass, "pass"},
                                                  {HealthProbeStatus::degraded, "degraded"},
                                                  {HealthProbeStatus::fail, "fail"},
                                                  {HealthProbeStatus::skipped, "skipped"}};
constexpr Named<HealthDiagnosticTrigger> kTriggers[] = {
    {HealthDiagnosticTrigger::startup, "startup"},
    {HealthDiagnosticTrigger::playbackFailure, "playbackFailure"},
    {HealthDiagnosticTrigger::remoteRequest, "remoteRequest"},
    {HealthDiagnosticTrigger::userRequest, "userRequest"},
    {HealthDiagnosticTrigger::periodic, "periodic"},
    {HealthDiagnosticTrigger::temporarySupport, "temporarySupport"}};
constexpr Named<HealthConsentBasis> kBases[] = {
    {HealthConsentBasis::standingTelemetry, "standingTelemetry"},
    {HealthConsentBasis::oneShotDiagnostics, "oneShotDiagnostics"},
    {HealthConsentBasis::temporarySupportSession, "temporarySupportSession"}};
// Builds the value and its text from one token, so the two cannot drift apart: R(ok) becomes
// {HealthReasonCode::ok, "ok"}. Renaming an enumerator therefore also changes its stored name.
#define R(x) {HealthReasonCode::x, #x}
constexpr Named<HealthReasonCode> kReasons[] = {
    R(ok), R(timedOut), R(cancelled), R(probeInternalError), R(notApplicable),
    R(apiLocalHttpSkipped), R(apiDnsFailed), R(apiTlsHandshakeFailed), R(apiCertificateInvalid),
    R(apiConnectFailed), R(apiLivezStatusRejected), R(apiResponseTimedOut),
    R(gatewayReconnecting), R(gatewayNotConnected), R(gatewayStreamStale), R(gatewayAuthRejected),
    R(cdnNoTrackAvailable), R(cdnHandleFailed), R(cdnSignedUrlRejected), R(cdnDnsFailed),
    R(cdnTlsHandshakeFailed), R(cdnConnectFailed), R(cdnRangeRejected), R(cdnRangeIgnored),
    R(cdnEmptyRange), R(cdnResponseTimedOut),
    R(cachePathUnavailable), R(cacheInsufficientSpace), R(cacheWriteFailed), R(cacheFlushFailed),
    R(cacheReadFailed), R(cacheContentMismatch), R(cacheCleanupFailed),
    R(decoderBusy), R(decoderUnsupported), R(decoderAssetMissing), R(decoderInitFailed),
    R(decoderLoadFailed), R(decoderTimedOut)};
#undef R

// A value with no row, such as a cast from an unlisted number, gives an empty view. The names are
// string literals, so a returned view stays valid for the whole program.
template <class E, std::size_t N>
std::string_view nameIn(const Named<E> (&table)[N], E v) {
  for (const auto& n : table) {
    if (n.value == v) return n.name;
  }
  return {};
}
// The match is exact and case-sensitive; an unknown name gives nullopt, not a default value.
template <class E, std::size_t N>
std::optional<E> valueIn(const Named<E> (&table)[N], std::string_view name) {
  for (const auto& n : table) {
    if (n.name == name) return n.value;
  }
  return std::nullopt;
}

class SystemHealthRandom final : public HealthRandom {
 public:
  std::uint32_t nextInt(std::uint32_t bound) override {
    // A zero bound would otherwise divide by zero in the remainder below.
    if (bound == 0) return 0;
    // Rejection sampling keeps the draw uniform.
    const std::uint64_t limit = (std::uint64_t{1} << 32) - ((std::uint64_t{1} << 32) % bound);
    // For bound 10, 2^32 % 10 is 6, so the limit is 4,294,967,290 and the six highest draws are
    // repeated; keeping them would favour results 0 to 5. For bound 256 the remainder is 0 and the
    // limit is 2^32 itself, which needs the 64-bit type and rejects no draw.
    for (;;) {
      std::uint32_t v = 0;
      utils::secureRandomBytes(reinterpret_cast<std::uint8_t*>(&v), sizeof v);
      if (v < limit) return v % bound;
    }
  }
  double nextDouble() override {
    std::uint64_t v = 0;
    utils::secureRandomBytes(reinterpret_cast<std::uint8_t*>(&v), sizeof v);
    // Keeps the top 53 bits, as many as a double holds exactly. The largest result is (2^53 - 1) /
    // 2^53, so rounding never produces 1.0.
    return static_cast<double>(v >> 11) / static_cast<double>(std::uint64_t{1} << 53);
  }
};

}  // namespace

std::string_view healthName(HealthProbeKind v) { return nameIn(kKinds, v); }
std::string_view healthName(HealthProbeStatus v) { return nameIn(kStatuses, v); }
std::string_view healthName(HealthDiagnosticTrigger v) { return nameIn(kTriggers, v); }
std::string_view healthName(HealthConsentBasis v) { return nameIn(kBases, v); }
std::string_view healthName(HealthReasonCode v) { return nameIn(kReasons, v); }

// The header declares this template without a body, so each enumeration needs its own
// specialisation here. A call for another type would compile but fail to link.
template <>
std::optional<HealthProbeKind> healthValueNamed(std::string_view n) { return valueIn(kKinds, n); }
template <>
std::optional<HealthProbeStatus> healthValueNamed(std::string_view n) { return valueIn(kStatuses, n); }
template <>
std::optional<HealthDiagnosticTrigger> healthValueNamed(std::string_view n) { return valueIn(kTriggers, n); }
template <>
std::optional<HealthConsentBasis> healthValueNamed(std::string_view n) { return valueIn(kBases, n); }
template <>
std::optional<HealthReasonCode> healthValueNamed(std::string_view n) { return valueIn(kReasons, n); }

// These labels are separate from the stored names: apiTls is "api_tls" here and "apiTls" in
// healthName. With no default case, compilers can warn when a new kind lacks a label; a number
// outside the enumeration falls through to the empty view.
std::string_view healthProbeLabel(HealthProbeKind kind) {
  switch (kind) {
    case HealthProbeKind::apiTls: return "api_tls";
    case HealthProbeKind::gatewayStream: return "gateway_stream";
    case HealthProbeKind::signedAudioCdn: return "signed_audio_cdn";
    case HealthProbeKind::cacheReadWrite: return "cache_read_write";
    case HealthProbeKind::localDecoder: return "local_decoder";
  }
  return {};
}

bool isAutomaticHealthTrigger(HealthDiagnosticTrigger t) {
  return t == HealthDiagnosticTrigger::startup || t == HealthDiagnosticTrigger::playbackFailure ||
         t == HealthDiagnosticTrigger::periodic;
}

// Returns the trimmed, lower-case name, or an empty string when the input is refused. Case is
// changed for ASCII letters only, so the result does not depend on the locale.
std::string normalizeHealthHostname(std::string_view hostname) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!hostname.empty() && blank(hostname.front())) hostname.remove_prefix(1);
  while (!hostname.empty() && blank(hostname.back())) hostname.remove_suffix(1);
  std::string name(hostname);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c); });
  // The length is checked after trimming, so surrounding blanks do not count towards the 253.
  if (name.empty() || name.size() > 253) return {};
  // A port, path, query or fragment refuses the whole input instead of being cut off:
  // "api.example:443" gives an empty string, not "api.example".
  if (name.find_first_of("/?#:") != std::string::npos) return {};
  bool allNumeric = true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name.find('.', start);
    const std::string_view label =
        std::string_view(name).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // A leading, trailing or doubled dot yields an empty label, so "a..b" and "example." are
    // refused. The longest accepted label has 63 characters.
    if (label.empty() || label.size() >= 64) return {};
    for (char c : label) {
      if (!(c >= '0' && c <= '9')) allNumeric = false;
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return {};
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (allNumeric) return {};
  return name;
}

HealthRandom& systemHealthRandom() {
  // Created on the first call and shared by all callers afterwards; the class has no data members,
  // so callers share no state through it.
  static SystemHealthRandom random;
  return random;
}

std::string createHealthRunId(HealthRandom& random) {
  std::array<std::uint8_t, 16> bytes{};
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random.nextInt(256));
  // Puts version 4 in the high half of byte 6 and keeps the low half random: 0xFF becomes 0x4F.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  // Sets the top two bits of byte 8 to binary 10, so its first hex digit is 8, 9, a or b: 0x5A
  // becomes 0x9A.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all. The
    // version digit lands at index 14 and the variant digit at index 19.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

// The host name is the one argument not stored as given. A refused name becomes empty without an
// error, so the result is still created.
HealthProbeResult::HealthProbeResult(HealthProbeKind kind, HealthProbeStatus status, HealthReasonCode reason,
                                     HealthTime startedAt, HealthTime completedAt, std::optional<int> httpStatus,
                                     std::optional<std::int64_t> bytesRead, std::string_view endpointHostname)
    : kind_(kind),
      status_(status),
      reason_(reason),
      startedAt_(startedAt),
      completedAt_(completedAt),
      httpStatus_(httpStatus),
      bytesRead_(bytesRead),
      endpointHostname_(normalizeHealthHostname(endpointHostname)) {}

std::int64_t HealthProbeResult::durationMs() const {
  // The cast drops part milliseconds, so 1999 microseconds count as 1. If the clock stepped back
  // and completion precedes the start, the negative span becomes 0; eleven minutes, 660,000 ms,
  // become 600,000.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(completedAt_ - startedAt_).count();
  return std::clamp<std::int64_t>(ms, 0, 600'000);
}

// Goes through the constructor, so the host name is normalised again; an already normalised name
// comes out unchanged. Without a status argument the old status stays, even though the reason
// changes.
HealthProbeResult HealthProbeResult::copyWith(HealthReasonCode reason, std::optional<HealthProbeStatus> status) const {
  return HealthProbeResult(kind_, status.value_or(status_), reason, startedAt_, completedAt_, httpStatus_, bytesRead_,
                           endpointHostname_);
}

music::v1::HealthProbeResult healthProbeResultToProto(const HealthProbeResult& r) {
  music::v1::HealthProbeResult m;
  m.set_kind(static_cast<music::v1::HealthProbeKind>(r.kind()));
  m.set_status(static_cast<music::v1::HealthProbeStatus>(r.status()));
  m.set_reason(static_cast<music::v1::HealthReasonCode>(r.reason()));
  *m.mutable_started_at() = music::v1::fromDateTime(r.startedAt());
  *m.mutable_completed_at() = music::v1::fromDateTime(r.completedAt());
  // durationMs() is at most 600,000, so the narrowing to 32 bits loses nothing.
  m.set_duration_ms(static_cast<std::int32_t>(r.durationMs()));
  // An absent status or byte count leaves its field untouched, and the getter then returns 0. The
  // host name below is set even when it is empty.
  if (r.httpStatus()) m.set_http_status(*r.httpStatus());
  if (r.bytesRead()) m.set_bytes_read(static_cast<std::int32_t>(*r.bytesRead()));
  m.set_endpoint_hostname(r.endpointHostname());
  return m;
}

music::v1::HealthDiagnosticRun healthDiagnosticRunToProto(const HealthDiagnosticRun& run) {
  music::v1::HealthDiagnosticRun m;
  m.set_run_id(run.runId);
  m.set_trigger(static_cast<music::v1::HealthDiagnosticTrigger>(run.trigger));
  m.set_consent_basis(static_cast<music::v1::HealthConsentBasis>(run.consentBasis));
  m.set_app_version(run.appVersion);
  m.set_platform(run.platform);
  *m.mutable_started_at() = music::v1::fromDateTime(run.startedAt);
  *m.mutable_completed_at() = music::v1::fromDateTime(run.completedAt);
  // Results keep the order of the vector; nothing here sorts them into kHealthProbeOrder.
  for (const auto& r : run.probeResults) *m.add_probe_results() = healthProbeResultToProto(r);
  return m;
}

}  // namespace yosk::health
