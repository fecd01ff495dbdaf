#include "features/gateway/application/live_log_providers.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/logging/logging_providers.h"
#include "core/logging/testing/recording_log_sink.h"
#include "features/gateway/application/gateway_providers.h"
#include "features/settings/application/telemetry_consent_providers.h"
#include "gen/testing/fake_transport.h"

namespace yosk::gateway {
namespace {

namespace v1 = music::v1;
using namespace std::chrono_literals;
using logging::LogProvenance;
using Strings = std::vector<std::string>;

const LogProvenance kPlayer = LogProvenance::device("host-1", "dev-1");

// Stands in for the player's consent: granted until the test says otherwise.
class Consent : public di::Notifier<bool> {
 public:
  bool build() override { return true; }
  void set(bool granted) { setState(granted); }
};
inline const auto consentProvider = di::NotifierProvider<Consent>("consentProvider");

class LiveLogProvidersTest : public ::testing::Test {
 protected:
  LiveLogProvidersTest() { logging::AppLogger::install(logger); }
  ~LiveLogProvidersTest() override {
    container.reset();
    for (const auto& call : transport->calls()) {
      if (!call->unaryAnswer.isCompleted()) call->reply(v1::PublishLogsResponse().SerializeAsString());
    }
    loop.runUntilIdle();
    logging::AppLogger::uninstall();
  }

  std::unique_ptr<di::ProviderContainer> makeContainer(std::vector<di::Override> extra = {}) {
    std::vector<di::Override> overrides = {
        logging::telemetryDeviceProvenanceProvider.overrideWithValue(kPlayer),
        gatewayClientProvider.overrideWithValue(client),
        settings::telemetryAutoShipProvider.overrideWith([](di::Ref ref) { return ref.watch(consentProvider); }),
    };
    for (auto& o : extra) overrides.push_back(std::move(o));
    return std::make_unique<di::ProviderContainer>(std::move(overrides));
  }
  void setConsent(bool granted) {
    container->read(consentProvider.notifier())->set(granted);
    loop.runUntilIdle();
  }
  // The session's own messages since the last take, checked to be the player's.
  Strings takeSessionLog() {
    Strings out;
    for (const auto& r : sink->records) {
      if (r.tag != kLiveLogTag || r.message.rfind("live log ", 0) != 0) continue;
      EXPECT_EQ(r.provenance, kPlayer) << r.message;
      out.push_back(r.message);
    }
    sink->records.clear();
    return out;
  }

  async::ManualEventLoop loop;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(
      LogProvenance::host("host-1"), std::vector<std::shared_ptr<logging::LogSink>>{sink});
  std::shared_ptr<rpc::testing::FakeTransport> transport = std::make_shared<rpc::testing::FakeTransport>();
  std::shared_ptr<GatewayClient> client =
      std::make_shared<GatewayClient>(transport, logger->scoped(kPlayer), "instance-1");
  std::unique_ptr<di::ProviderContainer> container;
};

TEST_F(LiveLogProvidersTest, TheSessionSendsThroughThePlayersClientAndEndsWithConsentOrDisposal) {
  container = makeContainer();
  auto session = container->read(liveLogSessionProvider);
  logger->scoped(kPlayer).info("player.test", "before");
  session->apply(60);
  loop.advance(300ms);
  ASSERT_EQ(transport->calls().size(), 1u);
  v1::PublishLogsRequest sent;
  ASSERT_TRUE(sent.ParseFromString(transport->last().request));
  ASSERT_EQ(sent.lines_size(), 1);
  EXPECT_EQ(sent.lines(0).message(), "before");
  EXPECT_EQ(takeSessionLog(), (Strings{"live log session started for 60s"}));

  setConsent(false);
  EXPECT_FALSE(session->isRunning());
  EXPECT_EQ(takeSessionLog(), (Strings{"live log session stopped"}));
  session->apply(60);
  EXPECT_EQ(takeSessionLog(), (Strings{"live log request ignored: diagnostic consent not granted"}));

  setConsent(true);
  session->apply(60);
  EXPECT_TRUE(session->isRunning());
  takeSessionLog();
  container->dispose();
  EXPECT_FALSE(session->isRunning());
  EXPECT_EQ(takeSessionLog(), (Strings{"live log session stopped"}));
}

TEST_F(LiveLogProvidersTest, ATemporaryLiveLogNeedsASupportPermitAndOutlivesStandingConsent) {
  container = makeContainer();
  auto session = container->read(liveLogSessionProvider);
  session->startTemporary(60s, "s-1");
  EXPECT_FALSE(session->isRunning());  // no support session can exist by default
  EXPECT_EQ(takeSessionLog(), (Strings{"live log request ignored: diagnostic consent not granted"}));

  container = makeContainer({supportLiveLogPermitProvider.overrideWithValue(
      SupportLiveLogPermit([](const std::string& id) { return id == "s-1"; }))});
  session = container->read(liveLogSessionProvider);
  session->startTemporary(60s, "s-1");
  EXPECT_TRUE(session->isTemporarySession("s-1"));
  // Only a standing session answers to the consent listener.
  setConsent(false);
  EXPECT_TRUE(session->isTemporarySession("s-1"));
}

// Stands in for the support state: each change rebuilds the permit, as the
// support feature's permit is rebuilt on every change of its state.
class SupportLease : public di::Notifier<std::string> {
 public:
  std::string build() override { return "s-1"; }
  void set(std::string sessionId) { setState(std::move(sessionId)); }
};
inline const auto supportLeaseProvider = di::NotifierProvider<SupportLease>("supportLeaseProvider");

TEST_F(LiveLogProvidersTest, ASupportStateUnderWhichTheTemporaryPermitLapsesStopsThatLog) {
  container = makeContainer({supportLiveLogPermitProvider.overrideWith([](di::Ref ref) -> SupportLiveLogPermit {
    const auto lease = ref.watch(supportLeaseProvider);
    return [lease](const std::string& id) { return !lease.empty() && id == lease; };
  })});
  auto session = container->read(liveLogSessionProvider);
  session->startTemporary(60s, "s-1");
  ASSERT_TRUE(session->isTemporarySession("s-1"));
  takeSessionLog();

  // A change under which the permit still holds keeps the log.
  container->read(supportLeaseProvider.notifier())->set("s-1");
  loop.runUntilIdle();
  EXPECT_TRUE(session->isTemporarySession("s-1"));

  // The lease's time check fails now (the service-clock estimate lapsed).
  container->read(supportLeaseProvider.notifier())->set("");
  loop.runUntilIdle();
  EXPECT_FALSE(session->isRunning());
  EXPECT_EQ(takeSessionLog(), (Strings{"live log session stopped"}));

  // A standing log does not answer to the support state.
  container->read(supportLeaseProvider.notifier())->set("s-1");
  session->apply(60);
  container->read(supportLeaseProvider.notifier())->set("");
  loop.runUntilIdle();
  EXPECT_TRUE(session->usesStandingTelemetry());
}

}  // namespace
}  // namespace yosk::gateway
