/*
 * Checks host name cleaning, run ids, durations, message mapping and enumeration names against
 * fixed inputs and the generated message code. Most cases sit in small tables looped over by one
 * test. A scripted random source makes the bytes of a run id predictable, while the system source
 * is used only to check that two ids differ.
 */
#include "features/reporting/health/domain/health_diagnostic_run.h"

#include <gtest/gtest.h>

#include <deque>

namespace yosk::health {
namespace {

using namespace std::chrono;
using std::chrono::microseconds;

// Returns the same number on every draw. createHealthRunId asks with bound 256, so a fill of 0xFF
// makes all sixteen bytes 0xFF before the version and variant bits are set.
class ScriptedRandom final : public HealthRandom {
 public:
  explicit ScriptedRandom(std::uint32_t fill) : fill_(fill) {}
  std::uint32_t nextInt(std::uint32_t bound) override { return fill_ % bound; }
  double nextDouble() override { return 0.5; }

 private:
  std::uint32_t fill_;
};

TEST(HealthHostname, NormalisesOrRefuses) {
  // 250 + 4 = 254 characters, one more than the accepted total.
  const std::string longName = std::string(250, 'a') + ".com";
  // The first label has 64 characters, one more than a label may have.
  const std::string longLabel = std::string(64, 'a') + ".com";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"  Api.Yosk.Example  ", "api.yosk.example"},
      {"api.example:443", ""},
      {"api.example/livez", ""},
      {"api.example?x", ""},
      {"api.example#f", ""},
      {"10.0.0.1", ""},
      {"::1", ""},
      {"my_host.example", ""},
      {longName, ""},
      {longLabel, ""},
      {"a..b", ""},
      {"", ""},
      {"backstage-pc", "backstage-pc"},
      {"10.0.0.x1", "10.0.0.x1"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeHealthHostname(c.in), c.out) << c.in;
}

TEST(HealthRunId, IsAVersionFourUuid) {
  // The four fills reach all four variant digits: 0x00 gives 8, 0xFF gives b, 0x5A gives 9 and
  // 0xA5 gives a.
  for (std::uint32_t fill : {0u, 0xFFu, 0x5Au, 0xA5u}) {
    ScriptedRandom random(fill);
    const auto id = createHealthRunId(random);
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[8], '-');
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
  }
  // 122 bits of each id stay random, so an equal pair is not a realistic chance failure.
  EXPECT_NE(createHealthRunId(systemHealthRandom()), createHealthRunId(systemHealthRandom()));
}

TEST(HealthProbeResult, DurationIsTruncatedAndClamped) {
  const HealthTime t0{seconds(1'700'000'000)};
  const struct {
    microseconds span;
    std::int64_t ms;
  } cases[] = {{microseconds(-5000), 0}, {minutes(11), 600'000}, {microseconds(1999), 1}, {milliseconds(250), 250}};
  // The spans cover a negative, an over-long, a fractional and an ordinary duration, so both ends
  // of the clamp and the rounding are exercised.
  for (const auto& c : cases) {
    HealthProbeResult r(HealthProbeKind::apiTls, HealthProbeStatus::pass, HealthReasonCode::ok, t0, t0 + c.span);
    EXPECT_EQ(r.durationMs(), c.ms);
  }
}

TEST(HealthProbeResult, MapsToTheMessageWithOptionalFieldsUnsetAndHostAlwaysSet) {
  // The fraction tests the step from microseconds to nanoseconds: 250,125 microseconds must arrive
  // as 250,125,000 in nanos.
  const HealthTime t0{seconds(1'700'000'000) + microseconds(250'125)};
  HealthProbeResult bare(HealthProbeKind::gatewayStream, HealthProbeStatus::fail, HealthReasonCode::gatewayStreamStale,
                         t0, t0 + milliseconds(3));
  auto m = healthProbeResultToProto(bare);
  EXPECT_EQ(m.kind(), music::v1::HEALTH_PROBE_KIND_GATEWAY_STREAM);
  EXPECT_EQ(m.status(), music::v1::HEALTH_PROBE_STATUS_FAIL);
  EXPECT_EQ(m.reason(), music::v1::HEALTH_REASON_CODE_GATEWAY_STREAM_STALE);
  // These fields were never set, so the getters return their defaults.
  EXPECT_EQ(m.http_status(), 0);
  EXPECT_EQ(m.bytes_read(), 0);
  EXPECT_EQ(m.endpoint_hostname(), "");
  EXPECT_EQ(m.duration_ms(), 3);
  EXPECT_EQ(m.started_at().seconds(), 1'700'000'000);
  EXPECT_EQ(m.started_at().nanos(), 250'125'000);

  HealthProbeResult full(HealthProbeKind::signedAudioCdn, HealthProbeStatus::degraded, HealthReasonCode::cdnRangeIgnored,
                         t0, t0, 200, 1024, "CDN.Example");
  m = healthProbeResultToProto(full);
  EXPECT_EQ(m.http_status(), 200);
  EXPECT_EQ(m.bytes_read(), 1024);
  EXPECT_EQ(m.endpoint_hostname(), "cdn.example");
  // Compares with a bare number to pin the wire value itself, independent of either enumeration's
  // spelling.
  EXPECT_EQ(m.reason(), 37);

  // The two results differ in kind, so checking index 1 below also proves that their order is
  // kept.
  HealthDiagnosticRun run{"r-1", HealthDiagnosticTrigger::temporarySupport, HealthConsentBasis::temporarySupportSession,
                          "0.17.1", "windows", t0, t0 + seconds(2), {bare, full}};
  auto rm = healthDiagnosticRunToProto(run);
  EXPECT_EQ(rm.trigger(), music::v1::HEALTH_DIAGNOSTIC_TRIGGER_TEMPORARY_SUPPORT);
  EXPECT_EQ(rm.consent_basis(), music::v1::HEALTH_CONSENT_BASIS_TEMPORARY_SUPPORT_SESSION);
  ASSERT_EQ(rm.probe_results_size(), 2);
  EXPECT_EQ(rm.probe_results(1).kind(), music::v1::HEALTH_PROBE_KIND_SIGNED_AUDIO_CDN);
  EXPECT_EQ(rm.diagnostic_bundle_id(), "");
  // Only whole seconds are compared; the start's fraction stays in nanos and does not carry over.
  EXPECT_EQ(rm.completed_at().seconds(), 1'700'000'002);
}

TEST(HealthEnums, NamesRoundTripAndMatchTheWireNames) {
  // Covers numbers up to the highest reason code, 55; a higher code needs a larger bound to be
  // tested. Gaps such as 6 to 9 are skipped, and starting at 1 leaves out zero, which has no
  // enumerator.
  for (int n = 1; n <= 55; ++n) {
    if (!music::v1::HealthReasonCode_IsValid(n)) continue;
    const auto v = static_cast<HealthReasonCode>(n);
    ASSERT_FALSE(healthName(v).empty()) << n;
    EXPECT_EQ(healthValueNamed<HealthReasonCode>(healthName(v)), v);
    // apiLivezStatusRejected -> API_LIVEZ_STATUS_REJECTED
    std::string upper;
    for (char c : healthName(v)) {
      if (c >= 'A' && c <= 'Z') upper.push_back('_');
      upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    // The same number selects both names, so this fails when either the spelling or the numbering
    // of the two enumerations differs.
    EXPECT_EQ(music::v1::HealthReasonCode_Name(static_cast<music::v1::HealthReasonCode>(n)), "HEALTH_REASON_CODE_" + upper);
  }
  // The stored name is "apiTls"; a different first letter must not match.
  EXPECT_EQ(healthValueNamed<HealthProbeKind>("ApiTls"), std::nullopt);
}

}  // namespace
}  // namespace yosk::health
