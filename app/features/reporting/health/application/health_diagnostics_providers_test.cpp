/*
 * Tests the time and permission rules of temporary support: which clock SupportAwareHealthClock
 * picks, and when healthTemporarySessionPermits lets a queued entry go out. Both run against a
 * scripted support view whose fields the tests set directly. The table of cases starts from one
 * permitted combination, and each later row changes a single condition.
 */
#include "features/reporting/health/application/health_diagnostics_providers.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "features/reporting/health/application/testing/health_fakes.h"

namespace yosk::health {
namespace {

using namespace std::chrono;
using namespace testing;

class ScriptedSupport final : public HealthSupportSessionView {
 public:
  std::optional<HealthTime> serverNow() const override { return server; }
  // Ignores the time it is given, so expiry is decided by the function under test and not by this
  // fake.
  bool permitsDiagnostics(const std::string& sessionId, HealthTime) const override {
    return leaseSession && *leaseSession == sessionId && ourInstance;
  }
  // Starts empty, so a new instance acts like a view without a valid estimate.
  std::optional<HealthTime> server;
  std::optional<std::string> leaseSession;
  bool ourInstance = true;
};

TEST(SupportAwareHealthClock, UsesTheServerEstimateOnlyWhenValid) {
  // The loop's wall time plays the local clock. The first and last expectations read it, while the
  // middle one reads the scripted server time.
  async::ManualEventLoop loop(async::WallTime(seconds(1'772'698'150)));
  auto support = std::make_shared<ScriptedSupport>();
  SupportAwareHealthClock clock(support);
  EXPECT_EQ(clock.now(), HealthTime(seconds(1'772'698'150)));
  support->server = kHealthTestNow + hours(1);
  EXPECT_EQ(clock.now(), kHealthTestNow + hours(1));
  EXPECT_EQ(SupportAwareHealthClock(nullptr).now(), HealthTime(seconds(1'772'698'150)));
}

TEST(TemporarySessionCheck, PermitsOnlyAnActiveLeaseOfTheSameSessionForThisProcess) {
  auto entry = [](std::optional<std::string> session, std::optional<HealthTime> expiry) {
    auto f = healthTestEntry("t", HealthDiagnosticTrigger::temporarySupport,
                             HealthConsentBasis::temporarySupportSession).fields();
    f.supportSessionId = std::move(session);
    f.expiresAt = expiry;
    return HealthDiagnosticQueueEntry(f);
  };
  const auto later = kHealthTestNow + hours(1);
  struct Case {
    const char* what;
    std::optional<HealthTime> server;
    std::optional<std::string> lease;
    bool ourInstance;
    HealthDiagnosticQueueEntry queued;
    bool permitted;
  };
  // The expired row sets the expiry equal to the server time, which pins the boundary: equal
  // already counts as expired.
  const Case cases[] = {
      {"active and ours", kHealthTestNow, "S1", true, entry("S1", later), true},
      {"no server time", std::nullopt, "S1", true, entry("S1", later), false},
      {"another process instance", kHealthTestNow, "S1", false, entry("S1", later), false},
      {"another session's lease", kHealthTestNow, "S2", true, entry("S1", later), false},
      {"no lease", kHealthTestNow, std::nullopt, true, entry("S1", later), false},
      {"expired entry", kHealthTestNow, "S1", true, entry("S1", kHealthTestNow), false},
      {"no session id", kHealthTestNow, "S1", true, entry(std::nullopt, later), false},
  };
  for (const auto& c : cases) {
    ScriptedSupport support;
    support.server = c.server;
    support.leaseSession = c.lease;
    support.ourInstance = c.ourInstance;
    EXPECT_EQ(healthTemporarySessionPermits(&support, c.queued), c.permitted) << c.what;
  }
  // With no support view, even the entry that passes in the first row is refused.
  EXPECT_FALSE(healthTemporarySessionPermits(nullptr, entry("S1", later)));
}

}  // namespace
}  // namespace yosk::health
