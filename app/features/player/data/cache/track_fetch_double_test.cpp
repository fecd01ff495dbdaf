// Authorising and fetching as a player does, against the service double:
// handles from the real catalogue and playback clients over Connect, audio
// over HTTPS through the real audio client and the fetch policy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/logging/logging_providers.h"
#include "core/network/audio/audio_http_client.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/http/service_address.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/testing/qt_test_support.h"
#include "features/player/data/cache/cache_errors.h"
#include "core/storage/testing/temp_dir.h"
#include "features/player/data/cache/container_file.h"
#include "features/player/data/cache/stream_authorization_repository.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"
#include "features/player/data/cache/track_downloader_impl.h"
#include "features/player/data/cache/track_fetch_policy.h"
#include "gen/timestamps.h"
#include "testing/service/service_double_client.h"

namespace yosk::player::cache {
namespace {

using namespace std::chrono_literals;
using network::testing::await;
using network::testing::enter;
using network::testing::spinUntil;
using network::testing::UncaughtMessage;

// Only t-mp3 has a loudness entry, so the gain checks use that track. Its mp3 file is the short
// one; the FLAC is long enough for a body to be cut after 70,000 bytes.
constexpr const char* kSeed = R"({
  "audio": {"t-mp3": {"file": "tone_880hz_6s.mp3"},
            "t-flac": {"file": "tone_220hz_60s.flac"}},
  "loudness": {"t-mp3": {"gainDb": -4.5, "analyzerVersion": 3, "measuredAt": "2026-02-01T00:00:00Z"}}
})";

// What one body stream delivered. The error and the end are kept apart because a failing stream
// reports its error and then closes, so done turns true for a broken body too and error tells the
// two apart.
struct Body {
  std::string bytes;
  std::exception_ptr error;
  bool done = false;
};

// Each test gets its own clients, repository and policy, while the service double is shared. Calls
// into the player code go through enter(), and their results are awaited from outside it.
class FetchOverTheDoubleTest : public ::testing::Test {
 protected:
  // Googletest runs this before it constructs the first fixture, so the Qt application exists by
  // the time the event loop and the HTTP client members are built.
  static void SetUpTestSuite() { network::testing::qtApp(); }

  void SetUp() override {
    ::setenv(network::kExtraRootCertVariable, audio_.caFile.c_str(), 1);
    // The double outlives a single test, and one test counts the audio requests exactly, so each
    // test starts from a reset and then seeds its tracks.
    double_.control("reset");
    double_.control("seed", kSeed);
    // The certificate variable is already set at this point, so that the client being created can
    // accept the double's HTTPS certificate. TearDown unsets it again so that later tests in the
    // same process do not inherit it.
    auto created = enter([] { return network::createAudioHttpClient(); });
    ASSERT_TRUE(await(created));
    ASSERT_EQ(UncaughtMessage(created.errorPtr()), "no error");
    // The policy is an optional because the audio client it needs arrives through a future and
    // cannot be had while the members are initialised.
    policy_.emplace(created.get(), repository_);
  }
  void TearDown() override { ::unsetenv(network::kExtraRootCertVariable); }

  template <class T>
  T settled(const async::Future<T>& future) {
    // A timeout and a failed future are each recorded as a test failure, with the error's message,
    // before the value is asked for.
    EXPECT_TRUE(await(future));
    if (future.errorPtr()) ADD_FAILURE() << UncaughtMessage(future.errorPtr());
    return future.get();
  }

  StreamAuthorization authorize(const std::string& trackId) {
    // Capturing trackId by reference is enough here: authorizeStream takes its own copy of the id
    // before the future is awaited.
    return settled(enter([&] { return policy_->authorizeStream(trackId, AudioQuality::mp3320); }));
  }

  // A refresher that authorises the track again, as the engine's does.
  UrlRefresher refresherFor(const std::string& trackId) {
    // The id is copied into the closure, since the policy calls the refresher only after a
    // refusal, when the caller's string may be gone.
    return [this, trackId] {
      // Counted before the authorisation starts, so refreshes_ tells how often the policy asked,
      // whether or not the answer was a success.
      ++refreshes_;
      return policy_->authorizeStream(trackId, AudioQuality::mp3320).then([](const StreamAuthorization& a) {
        return a.url;
      });
    };
  }

  // Takes the response's body, which can be done once per response, and collects it until the
  // stream closes.
  Body read(const AudioFetchResponse& response, DrainCompletion drain) {
    // The callbacks share ownership of the result, so a chunk that comes after a timed-out wait
    // does not write into a dead stack frame.
    auto body = std::make_shared<Body>();
    async::Subscription subscription;
    enter([&] {
      subscription = response.body(*policy_, {}, drain).listen(
          [body](const ByteChunk& chunk) { body->bytes.append(chunk.begin(), chunk.end()); },
          [body](std::exception_ptr e) { body->error = e; }, [body] { body->done = true; });
      return 0;
    });
    // Waits for the close and not for a byte count, so the same helper serves whole, trimmed and
    // broken bodies.
    EXPECT_TRUE(spinUntil([&] { return body->done; }));
    return *body;
  }

  nlohmann::json audioRequests() { return nlohmann::json::parse(double_.control("state"))["audioRequests"]; }

  // Members are built in this order and destroyed in reverse: the transport needs double_'s
  // address, the repository needs the transport and records into gains_, and policy_ goes before
  // the repository it was given.
  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  yosk::testing::ServiceDoubleAudio audio_ = yosk::testing::ServiceDoubleAudio::fromEnvironment();
  async::QtEventLoop loop_;
  std::shared_ptr<rpc::Transport> transport_ =
      std::make_shared<network::ConnectTransport>(double_.baseUrl(), std::make_shared<network::QtHttpClient>());
  std::vector<std::pair<std::string, TrackGainRecord>> gains_;
  std::shared_ptr<StreamAuthorizationRepositoryImpl> repository_ = std::make_shared<StreamAuthorizationRepositoryImpl>(
      music::v1::CatalogServiceClient(transport_), music::v1::PlaybackServiceClient(transport_),
      [this](std::string trackId, TrackGainRecord entry) {
        gains_.emplace_back(std::move(trackId), entry);
        return async::Future<void>::value();
      },
      logging::deviceRuntimeLogger("host-1", "device-1"));
  std::optional<TrackFetchPolicy> policy_;
  int refreshes_ = 0;
};

TEST_F(FetchOverTheDoubleTest, ASeededTrackIsAuthorisedAndItsRangeFetched) {
  const std::string file = audio_.file("tone_880hz_6s.mp3");
  const StreamAuthorization authorization = authorize("t-mp3");
  // rfind with position 0 can match only at the start, so this is a prefix test on the double's
  // origin and the track's path.
  EXPECT_EQ(authorization.url.rfind(audio_.origin() + "/audio/t-mp3/", 0), 0u);
  EXPECT_TRUE(authorization.isEncrypted());
  EXPECT_EQ(authorization.contentType, "audio/mpeg");
  ASSERT_TRUE(authorization.expiresAt);
  // One authorisation reports one gain record, carrying the seeded values.
  ASSERT_EQ(gains_.size(), 1u);
  EXPECT_EQ(gains_[0].first, "t-mp3");
  EXPECT_EQ(gains_[0].second.gainDb, -4.5);
  EXPECT_EQ(gains_[0].second.analyzerVersion, 3);
  // 1,769,904,000 seconds after the epoch is 2026-02-01T00:00:00Z, the seeded measuredAt.
  EXPECT_EQ(gains_[0].second.measuredAt,
            std::chrono::sys_time<std::chrono::microseconds>(std::chrono::seconds(1'769'904'000)));

  DrainCompletion drain;
  // The range's end is exclusive: {1000, 66536} asks for bytes 1000 to 66535, which is 65,536
  // bytes.
  const AudioFetchResponse response = settled(enter(
      [&] { return policy_->openAudioRange(authorization.url, {}, drain, refresherFor("t-mp3"), {1000, 66536}); }));
  EXPECT_EQ(response.status(), 206);
  EXPECT_TRUE(response.rangeHonoured());
  EXPECT_EQ(response.offset(), 1000);
  EXPECT_EQ(response.contentLength(), 65536);
  EXPECT_EQ(response.sourceLength(), static_cast<std::int64_t>(file.size()));
  const Body body = read(response, drain);
  EXPECT_EQ(body.error, nullptr) << UncaughtMessage(body.error);
  // Compared as a bool so that a mismatch does not make googletest print the audio bytes.
  EXPECT_TRUE(body.bytes == file.substr(1000, 65536)) << "not the file's bytes";
  // The stream closes once its window is full, while the rest of the response is still being read
  // away, so the drain may complete later than the body.
  EXPECT_TRUE(spinUntil([&] { return drain.isCompleted(); }));
  EXPECT_EQ(refreshes_, 0);

  // The whole file, as a download-through session opens it.
  DrainCompletion wholeDrain;
  // No range is given, so no Range header goes out and a plain 200 is the expected answer.
  const AudioFetchResponse whole = settled(
      enter([&] { return policy_->openAudioStream(authorization.url, {}, refresherFor("t-mp3"), wholeDrain); }));
  EXPECT_EQ(whole.status(), 200);
  EXPECT_EQ(whole.contentLength(), static_cast<std::int64_t>(file.size()));
  EXPECT_TRUE(read(whole, wholeDrain).bytes == file);

  // The lease gives the same key for keeping the track.
  const auto leased = settled(enter([&] { return repository_->leaseOffline({"t-mp3"}); }));
  ASSERT_EQ(leased.size(), 1u);
  EXPECT_EQ(leased[0].contentKey, authorization.contentKey);
}

TEST_F(FetchOverTheDoubleTest, AnExpiredUrlIsRefreshedOnceThroughANewAuthorisation) {
  const std::string file = audio_.file("tone_220hz_60s.flac");
  const StreamAuthorization authorization = authorize("t-flac");
  // The double stops honouring the URL while the authorisation in hand is unchanged, so the client
  // learns of it only from the 401.
  double_.control("expire", nlohmann::json{{"url", authorization.url}}.dump());

  DrainCompletion drain;
  const AudioFetchResponse response = settled(enter(
      [&] { return policy_->openAudioRange(authorization.url, {}, drain, refresherFor("t-flac"), {0, 4096}); }));
  EXPECT_EQ(refreshes_, 1);
  EXPECT_EQ(response.status(), 206);
  EXPECT_TRUE(read(response, drain).bytes == file.substr(0, 4096));
  const auto requests = audioRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["status"], 401);
  EXPECT_EQ(requests[1]["status"], 206);
  // The retry repeats the range of the first request; the exclusive end 4096 becomes the inclusive
  // 4095 in the header.
  EXPECT_EQ(requests[1]["range"], "bytes=0-4095");

  // Refused again after the refresh: the second refusal is the answer.
  double_.control("audioScript", R"({"trackId": "t-flac", "httpStatus": 401, "times": 2})");
  DrainCompletion refusedDrain;
  auto refused = enter(
      [&] { return policy_->openAudioRange(authorization.url, {}, refusedDrain, refresherFor("t-flac"), {0, 10}); });
  ASSERT_TRUE(await(refused));
  EXPECT_EQ(UncaughtMessage(refused.errorPtr()), "AudioHttpFailure: HTTP 401");
  // No body will ever be read after a failed open, so the open itself must complete the drain.
  EXPECT_TRUE(refusedDrain.isCompleted());
  // The count runs on from the first half of the test: one refresh there and one here, and none
  // after the second refusal.
  EXPECT_EQ(refreshes_, 2);
}

TEST_F(FetchOverTheDoubleTest, ARateLimitAndACutBodyReachTheCallerAsTheirFailures) {
  const StreamAuthorization authorization = authorize("t-flac");
  double_.control("audioScript", R"({"trackId": "t-flac", "httpStatus": 429, "headers": {"Retry-After": "2"}})");
  DrainCompletion limitedDrain;
  auto limited = enter(
      [&] { return policy_->openAudioRange(authorization.url, {}, limitedDrain, refresherFor("t-flac"), {0, 10}); });
  ASSERT_TRUE(await(limited));
  // 429 is not a status that a new URL could cure, so it reaches the caller without a call to the
  // refresher.
  EXPECT_EQ(UncaughtMessage(limited.errorPtr()), "AudioHttpFailure: HTTP 429");
  EXPECT_TRUE(limitedDrain.isCompleted());

  double_.control("audioScript", R"({"trackId": "t-flac", "cutAfterBytes": 70000})");
  DrainCompletion drain;
  // With no end the request is open-ended, "bytes=0-", so the window runs past the point where the
  // double cuts the connection.
  const AudioFetchResponse cut = settled(
      enter([&] { return policy_->openAudioRange(authorization.url, {}, drain, refresherFor("t-flac"), {0, std::nullopt}); }));
  const Body body = read(cut, drain);
  EXPECT_NE(body.error, nullptr) << "a body cut short is no clean end";
  // The bytes that came before the break are delivered ahead of the error and not thrown away.
  EXPECT_EQ(body.bytes.size(), 70'000u);
  EXPECT_TRUE(drain.isCompleted());
  EXPECT_EQ(refreshes_, 0);
}

TEST_F(FetchOverTheDoubleTest, TheDownloaderKeepsASeededTrackThatDecryptsToTheServedFile) {
  const std::string file = audio_.file("tone_880hz_6s.mp3");
  storage::testing::TempDir dir;
  auto secureStorage = std::make_shared<testing::GatedSecureStorage>(std::make_shared<testing::StoredSecrets>());
  const auto vault = settled(enter([&] { return openContentKeyVault(secureStorage); }));
  const auto cache = settled(enter([&] { return TrackCacheManager::load(dir.path() / "audio_cache", vault, 1 << 30); }));
  std::shared_ptr<TrackTransferCoordinator> coordinator;
  std::shared_ptr<TrackDownloaderImpl> downloader;
  enter([&] {
    coordinator = std::make_shared<TrackTransferCoordinator>();
    // The downloader gets its own copy of the fixture's policy and writes into the same cache and
    // vault that the checks below read.
    downloader = TrackDownloaderImpl::create(TrackDownloaderCollaborators{
        .cache = cache,
        .transfers = coordinator,
        .port = std::make_shared<TransferParticipantPort>(TransferParticipant{"host-1", "device-1", 1, 1}),
        .fetchPolicy = std::make_shared<TrackFetchPolicy>(*policy_),
    });
    return 0;
  });

  auto done = enter([&] {
    return downloader->fetch("t-mp3", nullptr, EncryptedFetchPurpose::explicitDownload, AudioQuality::mp3320);
  });
  ASSERT_TRUE(await(done));
  ASSERT_EQ(UncaughtMessage(done.errorPtr()), "no error");
  ASSERT_TRUE(cache->has("t-mp3"));

  // The key is the download handle's, and the file opens with it.
  const auto key = vault->lookup("t-mp3").key;
  ASSERT_TRUE(key);
  const StreamAuthorization authorization = authorize("t-mp3");
  EXPECT_TRUE(std::equal(authorization.contentKey.bytes().begin(), authorization.contentKey.bytes().end(),
                         key->bytes().begin()));
  auto reader = ContainerFileReader::open(cache->fileFor("t-mp3"));
  const auto header = settled(enter([&] { return EncryptedChunkCodec().readHeader(reader->reader()); }));
  // The file's length is checked against its header before the decryption relies on that header.
  header.validatePhysicalLength(reader->length());
  const auto plain = settled(enter(
      [&] { return EncryptedChunkCodec().decryptRange(header, key->bytes(), header.plaintextLength, 0, reader->reader()); }));
  EXPECT_TRUE(std::string(plain.begin(), plain.end()) == file) << "not the served file";
  reader->close();
  // Disposal is awaited while the loop, the cache and the coordinator are still alive, since it
  // finishes asynchronously.
  auto disposed = enter([&] { return downloader->dispose(); });
  EXPECT_TRUE(await(disposed));
}

}  // namespace
}  // namespace yosk::player::cache
