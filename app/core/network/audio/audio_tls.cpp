/*
 * Reduces what a TLS verifier reports about a rejected handshake to one failure category. The
 * certificate yields a validity and an issuer lineage; together with the error code these give a
 * probe result, which becomes optional evidence and then the category. The functions keep no state
 * and take the time as an argument, so the same input gives the same answer.
 */
#include "core/network/audio/audio_tls.h"

#include "core/network/http/service_address.h"
#include "core/utils/ascii.h"

namespace yosk::network {

const char* audioTlsProbeResultName(AudioTlsProbeResult value) {
  switch (value) {
    case AudioTlsProbeResult::succeeded: return "succeeded";
    case AudioTlsProbeResult::rejected: return "rejected";
    case AudioTlsProbeResult::wrongSystemTime: return "wrongSystemTime";
    case AudioTlsProbeResult::suspectedTlsInterception: return "suspectedTlsInterception";
    case AudioTlsProbeResult::missingIntermediate: return "missingIntermediate";
    case AudioTlsProbeResult::hostnameMismatch: return "hostnameMismatch";
    case AudioTlsProbeResult::inconclusive: return "inconclusive";
  }
  // Reached only by a value outside the enumerators. The switch has no default label, so compilers
  // can warn when a new enumerator lacks a name.
  return "inconclusive";
}

const char* audioTlsFailureCategoryName(AudioTlsFailureCategory value) {
  switch (value) {
    case AudioTlsFailureCategory::missingKnownRoot: return "missingKnownRoot";
    case AudioTlsFailureCategory::wrongSystemTime: return "wrongSystemTime";
    case AudioTlsFailureCategory::suspectedTlsInterception: return "suspectedTlsInterception";
    case AudioTlsFailureCategory::missingIntermediate: return "missingIntermediate";
    case AudioTlsFailureCategory::hostnameMismatch: return "hostnameMismatch";
    case AudioTlsFailureCategory::unclassifiedTlsFailure: return "unclassifiedTlsFailure";
  }
  return "unclassifiedTlsFailure";
}

std::optional<AudioTlsProbeEndpoint> AudioTlsProbeEndpoint::fromUri(const std::string& uri) {
  auto endpoint = parseUriEndpoint(uri);
  if (!endpoint) return std::nullopt;
  return AudioTlsProbeEndpoint{std::move(endpoint->host), endpoint->port};
}

AudioTlsCertificateValidity certificateValidityAt(const std::optional<RejectedCertificate>& certificate,
                                                  std::chrono::system_clock::time_point now) {
  if (!certificate) return AudioTlsCertificateValidity::unknown;
  // Both ends of the period are inclusive: at exactly notAfter the certificate is still current.
  if (now < certificate->notBefore) return AudioTlsCertificateValidity::notYetValid;
  if (now > certificate->notAfter) return AudioTlsCertificateValidity::expired;
  return AudioTlsCertificateValidity::current;
}

AudioTlsIssuerLineage issuerLineageOf(const std::optional<RejectedCertificate>& certificate) {
  if (!certificate) return AudioTlsIssuerLineage::unknown;
  const std::string issuer = asciiLower(certificate->issuer);
  // Matches anywhere in the lower-cased issuer text. An issuer with neither name is unexpected;
  // unknown is kept for the case without a certificate.
  if (issuer.find("amazon") != std::string::npos || issuer.find("starfield") != std::string::npos) {
    return AudioTlsIssuerLineage::expected;
  }
  return AudioTlsIssuerLineage::unexpected;
}

AudioTlsProbeResult classifyVerifierEvidence(const AudioTlsProbeVerifierEvidence& evidence) {
  using namespace verifier_code;
  // The dates outrank the error code: an expired certificate that also has an untrusted root is
  // reported as wrongSystemTime, not as interception.
  if (evidence.validity == AudioTlsCertificateValidity::expired ||
      evidence.validity == AudioTlsCertificateValidity::notYetValid) {
    return AudioTlsProbeResult::wrongSystemTime;
  }
  const auto code = evidence.errorCode;
  if (code == kCertExpired) return AudioTlsProbeResult::wrongSystemTime;
  if (code == kCertCnNoMatch) return AudioTlsProbeResult::hostnameMismatch;
  // The same code with another lineage falls through to rejected, because a missing intermediate
  // is only concluded for an issuer that was expected.
  if (code == kCertChaining && evidence.lineage == AudioTlsIssuerLineage::expected) {
    return AudioTlsProbeResult::missingIntermediate;
  }
  if (code == kCertUntrustedRoot && evidence.lineage == AudioTlsIssuerLineage::unexpected) {
    return AudioTlsProbeResult::suspectedTlsInterception;
  }
  // For example, kCertUntrustedRoot with an expected or unknown lineage ends here;
  // evidenceFromPinnedResult then gives none, and the category is unclassifiedTlsFailure.
  return AudioTlsProbeResult::rejected;
}

// Keeps only whether the system probe succeeded, failed or could not tell; hostnameMismatch, for
// one, becomes rejected.
AudioTlsProbeResult systemProbeResult(AudioTlsProbeResult result) {
  if (result == AudioTlsProbeResult::succeeded || result == AudioTlsProbeResult::inconclusive) return result;
  return AudioTlsProbeResult::rejected;
}

// Success is evidence too: the pinned roots accepted the server, so a known root is what was
// missing. A plain rejection or an inconclusive probe explains nothing and gives none.
std::optional<AudioTlsDiagnosticEvidence> evidenceFromPinnedResult(AudioTlsProbeResult result) {
  switch (result) {
    case AudioTlsProbeResult::succeeded: return AudioTlsDiagnosticEvidence{true, std::nullopt};
    case AudioTlsProbeResult::wrongSystemTime:
      return AudioTlsDiagnosticEvidence{false, AudioTlsVerifierSignal::wrongSystemTime};
    case AudioTlsProbeResult::suspectedTlsInterception:
      return AudioTlsDiagnosticEvidence{false, AudioTlsVerifierSignal::suspectedTlsInterception};
    case AudioTlsProbeResult::missingIntermediate:
      return AudioTlsDiagnosticEvidence{false, AudioTlsVerifierSignal::missingIntermediate};
    case AudioTlsProbeResult::hostnameMismatch:
      return AudioTlsDiagnosticEvidence{false, AudioTlsVerifierSignal::hostnameMismatch};
    case AudioTlsProbeResult::rejected:
    case AudioTlsProbeResult::inconclusive: return std::nullopt;
  }
  return std::nullopt;
}

AudioTlsFailureCategory classifyAudioTlsFailure(const std::optional<AudioTlsDiagnosticEvidence>& evidence) {
  if (!evidence) return AudioTlsFailureCategory::unclassifiedTlsFailure;
  // Tested before the signal, so it wins if both are set; evidenceFromPinnedResult sets one or the
  // other.
  if (evidence->missingKnownRoot) return AudioTlsFailureCategory::missingKnownRoot;
  if (!evidence->signal) return AudioTlsFailureCategory::unclassifiedTlsFailure;
  switch (*evidence->signal) {
    case AudioTlsVerifierSignal::wrongSystemTime: return AudioTlsFailureCategory::wrongSystemTime;
    case AudioTlsVerifierSignal::suspectedTlsInterception: return AudioTlsFailureCategory::suspectedTlsInterception;
    case AudioTlsVerifierSignal::missingIntermediate: return AudioTlsFailureCategory::missingIntermediate;
    case AudioTlsVerifierSignal::hostnameMismatch: return AudioTlsFailureCategory::hostnameMismatch;
  }
  return AudioTlsFailureCategory::unclassifiedTlsFailure;
}

}  // namespace yosk::network
