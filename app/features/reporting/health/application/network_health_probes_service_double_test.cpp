// The network probes against the service double: its HTTPS liveness address
// and its signed, ranged audio network, through the app's own clients.
#include "features/reporting/health/application/network_health_probes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/async/qt_event_loop.h"
#include "core/logging/logging_providers.h"
#include "core/network/audio/audio_http_client.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/http/service_address.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/testing/qt_test_support.h"
#include "features/player/data/cache/stream_authorization_repository.h"
#include "gen/service_clients.h"
#include "testing/service/service_double_client.h"

namespace yosk::health {
namespace {

using namespace std::chrono_literals;
using network::testing::await;
using network::testing::enter;
using S = HealthProbeStatus;
using R = HealthReasonCode;

// One track with a real audio file. The double is reset around each test, so this seed has to be
// sent again after every reset.
constexpr const char* kSeed = R"({"audio": {"t-1": {"file": "tone_440hz_4s.mp3"}}})";

// Builds a context from the app's real HTTP, transport and authorisation classes and points it at
// the double. Test bodies change context_ and trustTestRoot_ between runs, and the factories pick
// up the new values on their next call.
class NetworkProbeDoubleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { network::testing::qtApp(); }
  void SetUp() override {
    ::setenv(network::kExtraRootCertVariable, audio_.caFile.c_str(), 1);
    // The reset comes before the seed, so a test starts from the seed alone and not from what an
    // earlier one left behind.
    double_.control("reset");
    double_.control("seed", kSeed);
    // The host has to be a name, because the probes refuse a numeric address.
    context_.apiBaseUri = {"https", "localhost", audio_.port};
    // Shorter than the 10 s stalls scripted below and than the 6 s limit on a case, so it is this
    // bound that ends a silent answer.
    context_.stepBound = 4s;
    // Reads trustTestRoot_ when the client is made, not when the factory is set, so each case can
    // choose its own trust.
    context_.apiClientFactory = [this] { return apiClient(trustTestRoot_); };
    // This client takes no options from the test. Its trust in the double's root hangs on the
    // environment variable set above.
    context_.audioClientFactory = [] {
      return network::createAudioHttpClient().then(
          [](const std::shared_ptr<network::AudioHttpClient>& c) { return std::shared_ptr<network::HttpClient>(c); });
    };
    context_.fetchPolicyFactory = [](std::shared_ptr<network::HttpClient> client,
                                     std::shared_ptr<player::cache::StreamAuthorizationRepository> repository) {
      return std::make_shared<player::cache::TrackFetchPolicy>(std::move(client), std::move(repository));
    };
    context_.streamAuthorizationRepository = repository_;
    selectTrack("t-1");
  }
  // Takes the variable away again so that later tests in the same process do not inherit the extra
  // root.
  void TearDown() override {
    ::unsetenv(network::kExtraRootCertVariable);
    double_.control("reset");
  }

  std::shared_ptr<network::HttpClient> apiClient(bool trustTestRoot) {
    network::QtHttpClientOptions options;
    options.connectionTimeout = 15s;
    // Without this certificate the handshake with the double fails, which is what the untrusted
    // case needs.
    if (trustTestRoot) options.security.trustedCertificatesPem.push_back(readFile(audio_.caFile));
    return std::make_shared<network::QtHttpClient>(options);
  }
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The only direct source returns the given id and the fallback finds nothing, so nullopt leads
  // to the no-track answer.
  void selectTrack(std::optional<std::string> id) {
    context_.trackSelector = std::make_shared<CompositeHealthTrackSelector>(
        std::vector<CompositeHealthTrackSelector::SyncSource>{[id] { return id; }},
        [] { return async::Future<std::optional<std::string>>::value(std::nullopt); });
  }
  // Starts the probe inside the event loop with a fresh token and waits for it. The probe and
  // context_ outlive the wait, as the coroutine needs.
  HealthProbeResult run(HealthProbe& probe) {
    auto f = enter([&] { return probe.run(context_, std::make_shared<HealthCancellationToken>()); });
    EXPECT_TRUE(await(f, 15s));
    // Probes are meant to turn failures into results, so an exception that escapes is thrown on
    // and fails the test.
    if (f.errorPtr()) std::rethrow_exception(f.errorPtr());
    return f.get();
  }

  // Declaration order counts from here on: the transport is built from double_, and the repository
  // from the transport.
  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  yosk::testing::ServiceDoubleAudio audio_ = yosk::testing::ServiceDoubleAudio::fromEnvironment();
  async::QtEventLoop loop_;
  std::shared_ptr<rpc::Transport> transport_ =
      std::make_shared<network::ConnectTransport>(double_.baseUrl(), std::make_shared<network::QtHttpClient>());
  // Gain records are accepted and dropped, since these tests look only at authorisation.
  std::shared_ptr<player::cache::StreamAuthorizationRepositoryImpl> repository_ =
      std::make_shared<player::cache::StreamAuthorizationRepositoryImpl>(
          music::v1::CatalogServiceClient(transport_), music::v1::PlaybackServiceClient(transport_),
          [](std::string, player::cache::TrackGainRecord) { return async::Future<void>::value(); },
          logging::deviceRuntimeLogger("host-1", "device-1"));
  HealthProbeContext context_;
  bool trustTestRoot_ = true;
};

// Runs the liveness probe through a table that covers status, body, trust and address. A new probe
// is made for each row, while the double keeps its last liveness script.
TEST_F(NetworkProbeDoubleTest, ApiProbeOutcomes) {
  struct Case {
    const char* what;
    std::string livez;  // control body, or empty for none
    HealthApiBaseUri base;
    bool trust;
    S status;
    R reason;
    std::optional<int> httpStatus;
  };
  const std::uint16_t port = audio_.port;
  // The double's plain-HTTP listener: a TLS handshake with it fails without a certificate to blame.
  const auto base = double_.baseUrl();
  // Takes the digits after the last colon of the base URL, so a URL ending in :8080 gives 8080.
  const auto plainPort = static_cast<std::uint16_t>(std::stoi(base.substr(base.rfind(':') + 1)));
  // The mixed-case host in the first row checks that results carry the lower-case name. The
  // 300-byte body passes the 256-byte mark and so succeeds in spite of its stall, while the empty
  // one times out and loses its status.
  const std::vector<Case> cases = {
      {"live", R"({"livez": {"status": 200, "body": "ok"}})", {"https", "LocalHost", port}, true, S::pass, R::ok, 200},
      {"no content", R"({"livez": {"status": 204}})", {"https", "localhost", port}, true, S::pass, R::ok, 204},
      {"unavailable", R"({"livez": {"status": 503, "body": "down"}})", {"https", "localhost", port}, true, S::fail,
       R::apiLivezStatusRejected, 503},
      {"long body that never ends", R"({"livez": {"status": 200, "body": ")" + std::string(300, 'x') + R"(", "stallMs": 10000}})",
       {"https", "localhost", port}, true, S::pass, R::ok, 200},
      {"silent body", R"({"livez": {"status": 200, "body": "", "stallMs": 10000}})", {"https", "localhost", port}, true,
       S::fail, R::apiResponseTimedOut, std::nullopt},
      {"certificate not trusted", "", {"https", "localhost", port}, false, S::fail, R::apiCertificateInvalid, std::nullopt},
      {"TLS to a plain listener", "", {"https", "localhost", plainPort}, true, S::fail, R::apiTlsHandshakeFailed,
       std::nullopt},
      {"local http", "", {"http", "localhost", port}, true, S::skipped, R::apiLocalHttpSkipped, std::nullopt},
      {"address host", "", {"https", "127.0.0.1", port}, true, S::fail, R::apiConnectFailed, std::nullopt},
      {"nobody listens", "", {"https", "localhost", 1}, true, S::fail, R::apiConnectFailed, std::nullopt},
  };
  for (const auto& c : cases) {
    // Rows without a script leave the previous one in place. That does no harm, as none of them
    // gets as far as an HTTP answer.
    if (!c.livez.empty()) double_.control("health", c.livez);
    context_.apiBaseUri = c.base;
    trustTestRoot_ = c.trust;
    ApiTlsHealthProbe probe;
    const auto started = std::chrono::steady_clock::now();
    const auto r = run(probe);
    EXPECT_EQ(r.status(), c.status) << c.what;
    EXPECT_EQ(r.reason(), c.reason) << c.what;
    EXPECT_EQ(r.httpStatus(), c.httpStatus) << c.what;
    // The numeric address is refused by normalisation, so its result carries an empty host. The
    // other rows report the normalised name, including the skipped one.
    EXPECT_EQ(r.endpointHostname(), c.base.host == "127.0.0.1" ? "" : "localhost") << c.what;
    // A silent body would stall for 10 s. Ending within 6 s shows that the step bound cut it off.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6s) << c.what;
  }
}

// Runs the audio probe through scripted answers, then twice more with the service set up
// differently. Signed URLs must carry a named host first, or each fetch would end at the host
// check.
TEST_F(NetworkProbeDoubleTest, AudioProbeOutcomes) {
  double_.control("health", R"({"audioHost": "localhost"})");
  struct Case {
    const char* what;
    std::string script;  // audio script, or empty
    std::optional<std::string> track;
    S status;
    R reason;
    std::optional<int> httpStatus;
    std::optional<std::int64_t> bytes;
    std::string host;
  };
  // Longer than the 1024 bytes asked for, so the whole-file row also shows that reading is capped.
  const std::string whole = std::string(3000, 'a');
  // One 401 is cured by a new authorisation and ends in 206, while a second 403 uses up the retry
  // and fails. The last two rows stop before a fetch, so they have neither status nor host.
  const std::vector<Case> cases = {
      {"ranged answer", "", "t-1", S::pass, R::ok, 206, 1024, "localhost"},
      {"401 then reauthorised", R"({"trackId": "t-1", "httpStatus": 401, "times": 1})", "t-1", S::pass, R::ok, 206, 1024,
       "localhost"},
      {"whole file", R"({"trackId": "t-1", "httpStatus": 200, "body": ")" + whole + R"("})", "t-1", S::degraded,
       R::cdnRangeIgnored, 200, 1024, "localhost"},
      {"403 twice", R"({"trackId": "t-1", "httpStatus": 403, "times": 2})", "t-1", S::fail, R::cdnSignedUrlRejected, 403,
       std::nullopt, "localhost"},
      {"unsatisfiable", R"({"trackId": "t-1", "httpStatus": 416})", "t-1", S::fail, R::cdnRangeRejected, 416, std::nullopt,
       "localhost"},
      {"mismatched range", R"({"trackId": "t-1", "httpStatus": 206, "body": "abc", "headers": {"content-range": "bytes 5-7/9000"}})",
       "t-1", S::fail, R::cdnRangeRejected, 206, std::nullopt, "localhost"},
      {"no track anywhere", "", std::nullopt, S::skipped, R::cdnNoTrackAvailable, std::nullopt, std::nullopt, ""},
      {"authorisation refused", "", "no-such-track", S::fail, R::cdnHandleFailed, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // The first row runs before any script is set. The later rows without one never fetch audio,
    // so a script left over cannot affect them.
    if (!c.script.empty()) double_.control("audioScript", c.script);
    selectTrack(c.track);
    SignedAudioCdnHealthProbe probe;
    const auto r = run(probe);
    EXPECT_EQ(r.status(), c.status) << c.what;
    EXPECT_EQ(r.reason(), c.reason) << c.what;
    EXPECT_EQ(r.httpStatus(), c.httpStatus) << c.what;
    EXPECT_EQ(r.bytesRead(), c.bytes) << c.what;
    EXPECT_EQ(r.endpointHostname(), c.host) << c.what;
  }
  // The audio network under its address: a signed URL the probe refuses.
  double_.control("reset");
  // The reset also dropped the seeded track, which the selector below names again.
  double_.control("seed", kSeed);
  selectTrack("t-1");
  SignedAudioCdnHealthProbe probe;
  const auto r = run(probe);
  // The host is empty because it was refused, and the result shows that in place of the address.
  EXPECT_EQ(r.reason(), R::cdnSignedUrlRejected);
  EXPECT_EQ(r.endpointHostname(), "");
  // An audio client that does not trust the network's root: a TLS failure.
  double_.control("health", R"({"audioHost": "localhost"})");
  ::unsetenv(network::kExtraRootCertVariable);
  // Each run creates its own audio client, so this one is made after the variable was removed and
  // lacks the root.
  const auto untrusted = run(probe);
  EXPECT_EQ(untrusted.status(), S::fail);
  EXPECT_EQ(untrusted.reason(), R::cdnTlsHandshakeFailed);
}

}  // namespace
}  // namespace yosk::health
