/*
 * Checks the pure classification steps with tables of inputs, then the parsing of endpoints and
 * the lifetime of a running diagnosis. Verifier evidence becomes a probe result, a pinned result
 * becomes optional evidence, and evidence becomes a category; each step is tested without a
 * network. The lifetime test drives its futures by hand on a manual event loop, so the moment at
 * which the probe disappears is exact.
 */
#include "core/network/audio/audio_tls.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/network/audio/audio_tls_probe.h"

namespace yosk::network {
namespace {

using R = AudioTlsProbeResult;
using V = AudioTlsCertificateValidity;
using L = AudioTlsIssuerLineage;
using namespace verifier_code;

// Pins the order of the rules: certificate dates come first, then the error code, with lineage
// deciding between outcomes of the same code. For example, kCertChaining with an expected issuer
// means a missing intermediate, but with an unexpected one it is a plain rejection.
TEST(AudioTlsClassification, VerifierEvidenceFirstMatchWins) {
  struct Case {
    std::optional<std::int32_t> code;
    V validity;
    L lineage;
    R expected;
  };
  // The negative literals guard the signed form of the codes: 0x800B0101 is 2148204801 unsigned,
  // and subtracting 4294967296 gives -2146762495, the value of kCertExpired.
  const Case cases[] = {
      {std::nullopt, V::expired, L::unexpected, R::wrongSystemTime},
      {kCertUntrustedRoot, V::notYetValid, L::unexpected, R::wrongSystemTime},  // validity beats the code
      {kCertExpired, V::current, L::unknown, R::wrongSystemTime},
      {-2146762495, V::unknown, L::unknown, R::wrongSystemTime},  // the signed form of the same code
      {kCertCnNoMatch, V::current, L::expected, R::hostnameMismatch},
      {-2146762481, V::current, L::unexpected, R::hostnameMismatch},
      {kCertChaining, V::current, L::expected, R::missingIntermediate},
      {kCertChaining, V::current, L::unexpected, R::rejected},
      {-2146762486, V::current, L::expected, R::missingIntermediate},
      {kCertUntrustedRoot, V::current, L::unexpected, R::suspectedTlsInterception},
      {-2146762487, V::current, L::unexpected, R::suspectedTlsInterception},
      {kCertUntrustedRoot, V::current, L::expected, R::rejected},
      {std::nullopt, V::current, L::expected, R::rejected},
      {12345, V::unknown, L::unknown, R::rejected},
  };
  for (const auto& c : cases) {
    AudioTlsProbeVerifierEvidence evidence{c.code, c.validity, c.lineage};
    EXPECT_EQ(classifyVerifierEvidence(evidence), c.expected)
        << (c.code ? *c.code : 0) << " got " << audioTlsProbeResultName(classifyVerifierEvidence(evidence));
  }
}

// A success of the pinned probe is the informative case: it is read after the system's rejection,
// so the added roots made the difference and the category is missingKnownRoot.
TEST(AudioTlsClassification, FromProbeResultsToCategory) {
  using C = AudioTlsFailureCategory;
  const std::pair<R, C> table[] = {
      {R::succeeded, C::missingKnownRoot},
      {R::wrongSystemTime, C::wrongSystemTime},
      {R::suspectedTlsInterception, C::suspectedTlsInterception},
      {R::missingIntermediate, C::missingIntermediate},
      {R::hostnameMismatch, C::hostnameMismatch},
      {R::rejected, C::unclassifiedTlsFailure},
      {R::inconclusive, C::unclassifiedTlsFailure},
  };
  for (auto [result, category] : table) {
    EXPECT_EQ(classifyAudioTlsFailure(evidenceFromPinnedResult(result)), category) << audioTlsProbeResultName(result);
  }
  EXPECT_EQ(classifyAudioTlsFailure(std::nullopt), C::unclassifiedTlsFailure);
  // Evidence with neither the flag nor a signal set must read the same as no evidence at all.
  EXPECT_EQ(classifyAudioTlsFailure(AudioTlsDiagnosticEvidence{}), C::unclassifiedTlsFailure);
  // The system probe folds each specific failure into rejected, but success and inconclusive must
  // pass through unchanged, since the diagnosis stops on them.
  for (R r : {R::rejected, R::wrongSystemTime, R::hostnameMismatch, R::missingIntermediate,
              R::suspectedTlsInterception}) {
    EXPECT_EQ(systemProbeResult(r), R::rejected);
  }
  EXPECT_EQ(systemProbeResult(R::succeeded), R::succeeded);
  EXPECT_EQ(systemProbeResult(R::inconclusive), R::inconclusive);
}

TEST(AudioTlsClassification, ValidityAndLineageOfTheRejectedCertificate) {
  using namespace std::chrono;
  // A fixed instant, 438000 hours after the epoch, keeps the test independent of the current time.
  const auto t0 = system_clock::time_point{} + hours(24 * 365 * 50);
  RejectedCertificate cert{t0, t0 + hours(24), "C=US, O=Amazon, CN=Amazon RSA 2048 M02"};
  // The certificate lasts 24 hours from t0, so one second before t0 is too early, one hour after
  // it is inside, and 25 hours after it is one hour past the end.
  EXPECT_EQ(certificateValidityAt(cert, t0 - seconds(1)), V::notYetValid);
  EXPECT_EQ(certificateValidityAt(cert, t0 + hours(1)), V::current);
  EXPECT_EQ(certificateValidityAt(cert, t0 + hours(25)), V::expired);
  EXPECT_EQ(certificateValidityAt(std::nullopt, t0), V::unknown);
  EXPECT_EQ(issuerLineageOf(cert), L::expected);
  // Only the issuer text changes from here on, so the lineage follows from the name alone.
  cert.issuer = "CN=STARFIELD Secure";
  EXPECT_EQ(issuerLineageOf(cert), L::expected);
  cert.issuer = "CN=Corporate Inspection CA";
  EXPECT_EQ(issuerLineageOf(cert), L::unexpected);
  EXPECT_EQ(issuerLineageOf(std::nullopt), L::unknown);
}

TEST(AudioTlsProbeEndpoint, HostAndExplicitPortElse443) {
  EXPECT_EQ(AudioTlsProbeEndpoint::fromUri("https://cdn.example.com/a/b.mp3?sig=1"),
            (AudioTlsProbeEndpoint{"cdn.example.com", 443}));
  // The host comes back in lower case.
  EXPECT_EQ(AudioTlsProbeEndpoint::fromUri("https://CDN.example.com:8443"), (AudioTlsProbeEndpoint{"cdn.example.com", 8443}));
  // The brackets of an IPv6 literal are dropped from the host.
  EXPECT_EQ(AudioTlsProbeEndpoint::fromUri("https://[::1]:9000/x"), (AudioTlsProbeEndpoint{"::1", 9000}));
  EXPECT_EQ(AudioTlsProbeEndpoint::fromUri("https://u:p@h.example/x"), (AudioTlsProbeEndpoint{"h.example", 443}));
  EXPECT_FALSE(AudioTlsProbeEndpoint::fromUri("not a uri"));
  EXPECT_FALSE(AudioTlsProbeEndpoint::fromUri("https:///path"));
  // A port above 65535 yields nothing; it does not fall back to 443.
  EXPECT_FALSE(AudioTlsProbeEndpoint::fromUri("https://h:99999/"));
}

// The engine may drop its client (and so the probe) while a diagnosis runs.
TEST(AudioTlsProbe, ADiagnosisOutlivesItsProbe) {
  async::ManualEventLoop loop;
  async::Promise<R> systemAnswer;
  // Owned by the pinned callback's closure, so the weak pointer tells whether some copy of that
  // callback is still alive.
  auto pinnedOwned = std::make_shared<int>(0);
  std::weak_ptr<int> pinnedAlive = pinnedOwned;
  auto probe = std::make_shared<AudioTlsProbe>(
      [systemAnswer](const AudioTlsProbeEndpoint&) { return systemAnswer.future(); },
      [pinnedOwned](const AudioTlsProbeEndpoint&) {
        ++*pinnedOwned;
        return async::Future<R>::value(R::hostnameMismatch);
      });
  // Leaves the closure copies as the sole owners; otherwise the check below would pass whatever
  // the probe did.
  pinnedOwned.reset();
  auto evidence = probe->evidenceFor("https://audio.example.test/a");
  // The diagnosis is now waiting for the system answer, which is the state in which the probe is
  // dropped.
  loop.runUntilIdle();
  probe.reset();
  ASSERT_FALSE(pinnedAlive.expired()) << "the pinned probe went with its owner while still needed";
  // The rejection sends the diagnosis on to the pinned callback, which must still exist although
  // its probe is gone.
  systemAnswer.complete(R::rejected);
  loop.runUntilIdle();
  ASSERT_TRUE(evidence.isCompleted());
  EXPECT_EQ(evidence.get(), (AudioTlsDiagnosticEvidence{false, AudioTlsVerifierSignal::hostnameMismatch}));
}

}  // namespace
}  // namespace yosk::network
