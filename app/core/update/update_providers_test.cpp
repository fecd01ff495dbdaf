/*
 * Runs the real provider chain, from platform key through check to banner, with the HTTP client
 * and release host replaced. Time moves only when a test advances the manual event loop, so the
 * loading state can be observed without real waiting. The fixture keeps the fake client and the
 * log sink, which lets a test count requests and read log lines after the container has done its
 * work.
 */
#include "core/update/update_providers.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/update/testing/fake_update_http_client.h"

namespace yosk::update {
namespace {

using namespace std::chrono_literals;
using testing::FakeUpdateHttpClient;

// The Windows entry is not this build's: only the Linux one is offered.
const std::string kNewer =
    R"({"windows":{"version":"9.9.9","url":"https://releases.yosk.music/yosk-zuv/s.exe"},)"
    R"("linux":{"version":"0.17.2","url":"https://releases.yosk.music/yosk-zuv/s.tar.gz"}})";

class UpdateProviders : public ::testing::Test {
 protected:
  // Builds a container from the test's own overrides plus the fixture's two. The client is also
  // kept in the fixture so that its recorded requests stay readable.
  std::unique_ptr<di::ProviderContainer> make(std::vector<di::Override> extra = {}) {
    FakeUpdateHttpClient::Answer answer;
    answer.response = HttpResponse{200, kNewer};
    // The delay holds the check in its loading state until the loop is advanced past 100 ms.
    answer.delay = 100ms;
    client = std::make_shared<FakeUpdateHttpClient>(answer);
    extra.push_back(updateHttpClientProvider.overrideWithValue(client));
    // Resolving a null override gives the built-in host whatever the environment of the test
    // machine says.
    extra.push_back(releaseHostProvider.overrideWithValue(ReleaseHost::resolve(nullptr)));
    return std::make_unique<di::ProviderContainer>(std::move(extra));
  }
  // A stand-in for a screen that asks for the banner.
  inline static const auto bannerProvider = di::Provider<std::optional<UpdateBanner>>(
      "bannerProvider", [](di::Ref ref) { return buildUpdateBanner(ref); });

  void SetUp() override {
    // Must be installed before a provider is read, since building the platform key logs through
    // the process logger.
    logger = std::make_shared<logging::AppLogger>(logging::singleDeviceProcessProvenance(),
                                                  std::vector<std::shared_ptr<logging::LogSink>>{sink});
    logging::AppLogger::install(logger);
  }
  // The logger is process-wide, so it is removed before the next test installs its own.
  void TearDown() override { logging::AppLogger::uninstall(); }

  async::ManualEventLoop loop;
  std::shared_ptr<FakeUpdateHttpClient> client;
  std::shared_ptr<logging::testing::RecordingLogSink> sink =
      std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger;
};

TEST_F(UpdateProviders, BannerAppearsOnceTheCheckOffersAndHidesWhenClosed) {
  auto container = make();
  // The subscription keeps a listener on the banner for the whole test, as an open screen would.
  auto sub = container->listen(bannerProvider, [](const auto&, const auto&) {});
  EXPECT_FALSE(container->read(bannerProvider));  // nothing while loading
  // One second is well past the 100 ms answer, so the check has settled by the next read.
  loop.advance(1s);
  const auto banner = container->read(bannerProvider);
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->entry.version, "0.17.2");
  container->read(updateBannerDismissedProvider.notifier())->dismiss();
  // Lets work queued by the dismissal finish before the banner is read again.
  loop.runUntilIdle();
  EXPECT_FALSE(container->read(bannerProvider));
  // The check ran once and is not repeated; closing does not bring it back.
  container->invalidate(bannerProvider);
  // An hour of loop time would expose a repeated check, which the request count below would show.
  loop.advance(1h);
  EXPECT_FALSE(container->read(bannerProvider));
  EXPECT_EQ(client->requests.size(), 1u);
}

TEST_F(UpdateProviders, ATestDistributionChecksNothing) {
  auto container = make({testDistributionProvider.overrideWithValue(true)});
  auto sub = container->listen(bannerProvider, [](const auto&, const auto&) {});
  loop.advance(5s);
  EXPECT_FALSE(container->read(bannerProvider));
  // Without a platform key the check ends before the client is used; an absent banner alone would
  // not prove that.
  EXPECT_TRUE(client->requests.empty());
  EXPECT_EQ(sink->summaries(), std::vector<std::string>{
                                    "I app.update yosk-zuv-test-distribution: production update "
                                    "checks disabled"});
}

}  // namespace
}  // namespace yosk::update
