#pragma once
// Why a TLS handshake with the audio network failed: the probe's results,
// the evidence it gathers and the categories callers report.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace yosk::network {

enum class AudioTlsProbeResult {
  succeeded,
  rejected,
  wrongSystemTime,
  suspectedTlsInterception,
  missingIntermediate,
  hostnameMismatch,
  inconclusive,
};
enum class AudioTlsCertificateValidity { current, expired, notYetValid, unknown };
enum class AudioTlsIssuerLineage { expected, unexpected, unknown };
enum class AudioTlsVerifierSignal { wrongSystemTime, suspectedTlsInterception, missingIntermediate, hostnameMismatch };
enum class AudioTlsFailureCategory {
  missingKnownRoot,
  wrongSystemTime,
  suspectedTlsInterception,
  missingIntermediate,
  hostnameMismatch,
  unclassifiedTlsFailure,
};

const char* audioTlsProbeResultName(AudioTlsProbeResult value);
const char* audioTlsFailureCategoryName(AudioTlsFailureCategory value);

// Verification error codes, in the Windows form the diagnosis tables use
// (HRESULTs as signed 32-bit values). The TLS backend maps its own
// verification errors onto these (audio_tls_probe.cpp).
namespace verifier_code {
inline constexpr std::int32_t kCertExpired = static_cast<std::int32_t>(0x800B0101);      // CERT_E_EXPIRED
inline constexpr std::int32_t kCertCnNoMatch = static_cast<std::int32_t>(0x800B010F);    // CERT_E_CN_NO_MATCH
inline constexpr std::int32_t kCertChaining = static_cast<std::int32_t>(0x800B010A);     // CERT_E_CHAINING
inline constexpr std::int32_t kCertUntrustedRoot = static_cast<std::int32_t>(0x800B0109);  // CERT_E_UNTRUSTEDROOT
}  // namespace verifier_code

struct AudioTlsProbeVerifierEvidence {
  std::optional<std::int32_t> errorCode;
  AudioTlsCertificateValidity validity = AudioTlsCertificateValidity::unknown;
  AudioTlsIssuerLineage lineage = AudioTlsIssuerLineage::unknown;
};

struct AudioTlsDiagnosticEvidence {
  bool missingKnownRoot = false;
  std::optional<AudioTlsVerifierSignal> signal;
  bool operator==(const AudioTlsDiagnosticEvidence&) const = default;
};

struct AudioTlsProbeEndpoint {
  std::string host;
  int port = 443;
  bool operator==(const AudioTlsProbeEndpoint&) const = default;
  // Host and explicit port of an absolute URI, else port 443. Nothing for a
  // URI without a host.
  static std::optional<AudioTlsProbeEndpoint> fromUri(const std::string& uri);
};

// The peer certificate that the verifier rejected, as far as the diagnosis needs it.
struct RejectedCertificate {
  std::chrono::system_clock::time_point notBefore;
  std::chrono::system_clock::time_point notAfter;
  std::string issuer;  // the issuer's distinguished name as text
};

AudioTlsCertificateValidity certificateValidityAt(const std::optional<RejectedCertificate>& certificate,
                                                  std::chrono::system_clock::time_point now);
AudioTlsIssuerLineage issuerLineageOf(const std::optional<RejectedCertificate>& certificate);

AudioTlsProbeResult classifyVerifierEvidence(const AudioTlsProbeVerifierEvidence& evidence);
// The system probe only tells whether the platform alone accepts the host.
AudioTlsProbeResult systemProbeResult(AudioTlsProbeResult pinnedStyleResult);
// What the pinned probe's result says once the system probe was rejected.
std::optional<AudioTlsDiagnosticEvidence> evidenceFromPinnedResult(AudioTlsProbeResult result);
AudioTlsFailureCategory classifyAudioTlsFailure(const std::optional<AudioTlsDiagnosticEvidence>& evidence);

}  // namespace yosk::network
