/*
 * Tests the update check from platform key to launched download, without network or real waiting.
 * The parameterised suite feeds scripted answers through FakeUpdateHttpClient on a
 * ManualEventLoop, whose time moves only when the test advances it. The remaining tests cover the
 * key, the banner and the launcher with plain calls.
 */
#include "core/update/update_check.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/update/testing/fake_update_http_client.h"

namespace yosk::update {
namespace {

using namespace std::chrono_literals;
using testing::FakeUpdateHttpClient;

// Passing null selects the built-in host, whatever the environment variable holds.
const ReleaseHost kHost = ReleaseHost::resolve(nullptr);

// Newer entries for the other platforms sit beside the one checked.
std::string manifest(const std::string& version, const std::string& url) {
  // Both arguments are pasted into the JSON unescaped, so they must not hold quotes or
  // backslashes. Reading the wrong platform's entry would offer 9.9.9 and fail the comparison.
  return R"({"linux":{"version":")" + version + R"(","url":")" + url +
         R"(","notes":"fixes"},"windows":{"version":"9.9.9","url":"https://releases.yosk.music/w.exe"},)"
         R"("macos":{"version":"9.9.9","url":"https://releases.yosk.music/m"}})";
}
const std::string kGoodUrl = "https://releases.yosk.music/yosk-zuv/yosk-zuv-0.17.2.tar.gz";

struct CheckCase {
  // Becomes the suffix of the gtest name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  FakeUpdateHttpClient::Answer answer;
  std::optional<std::string> offered;  // the version offered, or none
};

class CheckForUpdate : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckForUpdate, OffersOnlyANewerTrustedEntry) {
  async::ManualEventLoop loop;
  const auto& c = GetParam();
  auto client = std::make_shared<FakeUpdateHttpClient>(c.answer);
  auto result = checkForUpdate("linux", client, kHost, "0.17.1");
  // Ten virtual seconds pass the longest scripted delay (3100 ms) and the 3-second limit, so each
  // case has settled by now.
  loop.advance(10s);
  ASSERT_TRUE(result.isCompleted());
  const auto& entry = result.get();
  // Compares the whole version text, so an offer of "0.17.2+45" must keep its build suffix.
  EXPECT_EQ(entry ? std::optional(entry->version) : std::nullopt, c.offered);
  // Holds for the failing cases too: exactly one request goes out, with no retry.
  EXPECT_EQ(client->requests, std::vector<std::string>{"https://releases.yosk.music/yosk-zuv/manifest.json"});
  EXPECT_EQ(client->timeouts, std::vector<async::Duration>{3s});
}


CheckCase answer(const char* name, int status, std::string body, std::optional<std::string> offered,
                 async::Duration delay = {}) {
  CheckCase c{name, {}, std::move(offered)};
  c.answer.response = HttpResponse{status, std::move(body)};
  c.answer.delay = delay;
  return c;
}

// Leaves the response empty, which makes the fake fail its future and sends checkForUpdate() into
// its catch block.
CheckCase networkFailure() { return CheckCase{"networkFailure", {}, std::nullopt}; }

// The running version is 0.17.1, so 0.17.2 is offered, while 0.17.1+7 counts as equal and is not.
// The refused addresses differ from the good one in scheme or host alone. The last two cases
// straddle the 3-second limit: an answer after 2900 ms counts, one after 3100 ms is too late.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckForUpdate,
    ::testing::Values(
        answer("patchPlusOne", 200, manifest("0.17.2", kGoodUrl), "0.17.2"),
        answer("withBuildText", 200, manifest("0.17.2+45", kGoodUrl), "0.17.2+45"),
        answer("ownVersion", 200, manifest("0.17.1", kGoodUrl), std::nullopt),
        answer("ownVersionWithBuild", 200, manifest("0.17.1+7", kGoodUrl), std::nullopt),
        answer("lower", 200, manifest("0.16.9", kGoodUrl), std::nullopt),
        answer("twoParts", 200, manifest("0.18", kGoodUrl), std::nullopt),
        answer("preRelease", 200, manifest("0.17.2-beta", kGoodUrl), std::nullopt),
        answer("plainHttp", 200, manifest("0.17.2", "http://releases.yosk.music/x.exe"), std::nullopt),
        answer("subdomain", 200, manifest("0.17.2", "https://cdn.releases.yosk.music/x.exe"),
               std::nullopt),
        answer("otherHost", 200, manifest("0.17.2", "https://example.com/x.exe"), std::nullopt),
        answer("status404", 404, manifest("0.17.2", kGoodUrl), std::nullopt),
        answer("arrayBody", 200, "[" + manifest("0.17.2", kGoodUrl) + "]", std::nullopt),
        answer("notJson", 200, "<html>", std::nullopt),
        answer("noLinuxEntry", 200,
               R"({"windows":{"version":"1.0.0","url":"https://releases.yosk.music/w.exe"},)"
               R"("macos":{"version":"1.0.0","url":"https://releases.yosk.music/m"}})",
               std::nullopt),
        answer("brokenEntry", 200, R"({"linux":{"version":"1.0.0"}})", std::nullopt),
        networkFailure(),
        answer("justInTime", 200, manifest("0.17.2", kGoodUrl), "0.17.2", 2900ms),
        answer("tooSlow", 200, manifest("0.17.2", kGoodUrl), std::nullopt, 3100ms)),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckForUpdateWithoutKey, MakesNoRequest) {
  async::ManualEventLoop loop;
  // This answer would never be used: without a key the coroutine returns before it reaches the
  // client.
  auto client = std::make_shared<FakeUpdateHttpClient>(answer("empty", 200, "{}", {}).answer);
  auto result = checkForUpdate(std::nullopt, client, kHost, "0.17.1");
  loop.runUntilIdle();
  ASSERT_TRUE(result.isCompleted());
  EXPECT_FALSE(result.get());
  EXPECT_TRUE(client->requests.empty());
}

TEST(UpdatePlatformKey, ByPlatformAndDistribution) {
  // The store flag matters for "macos" only, so "windows" with it still gives "linux". The name
  // "linux" itself gives no key, as it is not what this build reports.
  const struct {
    const char* platform;
    bool test, store;
    std::optional<std::string> key;
    bool logged;
  } cases[] = {
      // This build reports "windows" but runs on Linux: it checks the Linux entry.
      {"windows", false, false, "linux", false},  {"windows", true, false, std::nullopt, true},
      {"macos", false, false, "macos", false},    {"macos", false, true, std::nullopt, false},
      {"windows", false, true, "linux", false},   {"android", false, false, std::nullopt, false},
      {"linux", false, false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> logs;
    const auto key = updatePlatformKey(c.platform, c.test, c.store, [&](const auto& tag, const auto& m) {
      logs.push_back(tag + " " + m);
    });
    EXPECT_EQ(key, c.key) << c.platform << c.test << c.store;
    // Only the test distribution leaves a message; a store build or an unknown platform yields no
    // key silently.
    EXPECT_EQ(logs, c.logged ? std::vector<std::string>{"app.update yosk-zuv-test-distribution: "
                                                        "production update checks disabled"}
                             : std::vector<std::string>{});
  }
}

TEST(BuildUpdateBanner, OnlyForAnOfferNotDismissed) {
  const UpdateManifestEntry entry{"0.17.2", kGoodUrl, {}};
  EXPECT_FALSE(buildUpdateBanner(std::nullopt, false));                                  // loading
  // The check has finished but offers nothing: the outer optional is set and the inner one empty.
  EXPECT_FALSE(buildUpdateBanner(std::optional<std::optional<UpdateManifestEntry>>(std::nullopt), false));
  EXPECT_FALSE(buildUpdateBanner(std::optional(std::optional(entry)), true));            // closed
  const auto banner = buildUpdateBanner(std::optional(std::optional(entry)), false);
  ASSERT_TRUE(banner);
  // The same banner is read in two languages, as the text is looked up on each call and not stored
  // in it.
  const auto& en = i18n::lookupAppLocalizations({"en"});
  const auto& vi = i18n::lookupAppLocalizations({"vi"});
  EXPECT_EQ(banner->text(en), "Version 0.17.2 is available");
  EXPECT_EQ(banner->text(vi), "Đã có phiên bản 0.17.2");
  EXPECT_EQ(UpdateBanner::downloadLabel(en), "Download");
  EXPECT_EQ(UpdateBanner::downloadLabel(vi), "Tải về");
}

TEST(OpenDownload, OnlyTrustedAddressesReachTheLauncher) {
  testing::RecordingUrlLauncher launcher;
  launcher.succeed = false;  // a failure to launch is ignored
  // True although the launcher reports failure, because the result tells only that the address was
  // handed over.
  EXPECT_TRUE(openDownload({"0.17.2", kGoodUrl, {}}, kHost.host, launcher));
  EXPECT_FALSE(openDownload({"0.17.2", "https://evil.example/x", {}}, kHost.host, launcher));
  // One recorded address for two calls shows that the refused one never reached the launcher.
  EXPECT_EQ(launcher.launched, std::vector<std::string>{kGoodUrl});
}

}  // namespace
}  // namespace yosk::update
