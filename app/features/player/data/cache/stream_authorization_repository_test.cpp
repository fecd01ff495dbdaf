/*
 * Drives the repository over two fake transports, one for the catalogue and one for playback, on
 * an event loop that moves only when told to. A test starts a call, reads the captured request
 * from the transport's last call, replies with serialised bytes or an error, runs the loop until
 * idle and then looks at the future. The fixture's recorder notes what it is given and leaves its
 * futures pending, which shows that authorisations do not wait for it. Warnings are read back from
 * a recording log sink.
 */
#include "features/player/data/cache/stream_authorization_repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/logging/logging_providers.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/network/rpc/service_providers.h"
#include "features/player/data/cache/testing/container_test_support.h"
#include "gen/testing/fake_transport.h"
#include "gen/timestamps.h"

namespace yosk::player::cache {
namespace {

using namespace std::chrono_literals;
using rpc::testing::FakeTransport;
using testing::errorText;
using ::testing::ElementsAre;
using Instant = StreamAuthorization::Instant;

// 32 bytes, the length isEncrypted() asks for, so handles built with this key count as encrypted.
const std::string kKey(32, '\x5a');

// Uses the same conversion as the repository, so expected and actual times are cut to microseconds
// in the same way.
Instant instant(std::int64_t seconds, std::int32_t nanos = 0) {
  google::protobuf::Timestamp t;
  t.set_seconds(seconds);
  t.set_nanos(nanos);
  return music::v1::toDateTime(t);
}

// A complete handle with an expiry but no loudness; tests add or clear fields from here. The
// repository takes the expiry from expires_at and passes the URL on as it is, without reading the
// expiry in its query.
music::v1::StreamHandle handle(const std::string& trackId) {
  music::v1::StreamHandle h;
  h.set_track_id(trackId);
  h.set_url("https://audio.example/audio/" + trackId + "/a.mp3?expires=1767610800&sig=77aa");
  h.set_content_type("audio/mpeg");
  h.set_content_key(kKey);
  h.set_key_scheme("AES-256-GCM");
  h.mutable_expires_at()->set_seconds(1'767'610'800);
  return h;
}

class RepositoryTest : public ::testing::Test {
 protected:
  // The logger is installed process-wide, so TearDown has to remove it or the next test would
  // start with this one's sink.
  void SetUp() override { logging::AppLogger::install(logger); }
  void TearDown() override { logging::AppLogger::uninstall(); }

  struct Recorded {
    std::string trackId;
    TrackGainRecord entry;
  };

  // Each call is noted and answered with the future of a new promise that no test completes. The
  // lambda holds `this`, so a repository made with it must not be used after the fixture is gone.
  TrackGainRecorder recorder() {
    return [this](std::string trackId, TrackGainRecord entry) {
      recorded.push_back({std::move(trackId), entry});
      recordAnswers.emplace_back();
      return recordAnswers.back().future();
    };
  }

  StreamAuthorizationRepositoryImpl repository() {
    return StreamAuthorizationRepositoryImpl(music::v1::CatalogServiceClient(catalog),
                                             music::v1::PlaybackServiceClient(playback), recorder(),
                                             logging::deviceRuntimeLogger("host-1", "device-1"));
  }

  // Replies to the transport's latest call only, so a test must answer one call before it starts
  // the next on the same transport. Running the loop until idle lets the waiting coroutine finish,
  // so the future can be checked straight after.
  template <class Response>
  void answer(FakeTransport& transport, const Response& response) {
    transport.last().reply(response.SerializeAsString());
    loop.runUntilIdle();
  }

  // Declared first, so it is built before the transports and promises below and destroyed after
  // them.
  async::ManualEventLoop loop;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(
      logging::singleDeviceProcessProvenance(), std::vector<std::shared_ptr<logging::LogSink>>{sink});
  std::shared_ptr<FakeTransport> catalog = std::make_shared<FakeTransport>();
  std::shared_ptr<FakeTransport> playback = std::make_shared<FakeTransport>();
  std::vector<Recorded> recorded;
  // Keeps the promises alive, so that the futures handed to the repository stay pending throughout
  // a test.
  std::vector<async::Promise<void>> recordAnswers;
};

// Runs both kinds of handle with each of the three qualities, six calls in all, checking what is
// sent and what comes back.
TEST_F(RepositoryTest, HandlesAreAskedForWithTheProtocolQualityAndReadIntoAuthorisations) {
  const struct {
    AudioQuality quality;
    music::v1::AudioQuality sent;
  } qualities[] = {{AudioQuality::mp3128, music::v1::AUDIO_QUALITY_MP3_128},
                   {AudioQuality::mp3320, music::v1::AUDIO_QUALITY_MP3_320},
                   {AudioQuality::lossless, music::v1::AUDIO_QUALITY_LOSSLESS}};
  auto repo = repository();
  for (const bool download : {false, true}) {
    for (const auto& q : qualities) {
      SCOPED_TRACE(std::string(download ? "download " : "stream ") + std::to_string(q.sent));
      auto authorized = download ? repo.authorizeDownload("t1", q.quality) : repo.authorize("t1", q.quality);
      // Refers to the call just started; the request is checked before the reply is given.
      const auto& call = catalog->last();
      if (download) {
        EXPECT_EQ(call.method->path, "/yosk.music.v1.CatalogService/GetDownloadHandle");
        music::v1::GetDownloadHandleRequest request;
        ASSERT_TRUE(request.ParseFromString(call.request));
        EXPECT_EQ(request.track_id(), "t1");
        EXPECT_EQ(request.quality(), q.sent);
        music::v1::GetDownloadHandleResponse response;
        *response.mutable_handle() = handle("t1");
        answer(*catalog, response);
      } else {
        EXPECT_EQ(call.method->path, "/yosk.music.v1.CatalogService/GetStreamHandle");
        music::v1::GetStreamHandleRequest request;
        ASSERT_TRUE(request.ParseFromString(call.request));
        EXPECT_EQ(request.track_id(), "t1");
        EXPECT_EQ(request.quality(), q.sent);
        music::v1::GetStreamHandleResponse response;
        *response.mutable_handle() = handle("t1");
        answer(*catalog, response);
      }
      // Checked before get(), so that a failed call shows its error text in the test output.
      ASSERT_EQ(errorText(authorized.errorPtr()), "none");
      const StreamAuthorization& a = authorized.get();
      EXPECT_EQ(a.trackId, "t1");
      EXPECT_EQ(a.quality, q.quality);
      // The whole URL must arrive unchanged, query included.
      EXPECT_EQ(a.url, handle("t1").url());
      EXPECT_EQ(a.contentType, "audio/mpeg");
      EXPECT_EQ(a.contentKey, AuthorizationKey(kKey));
      EXPECT_EQ(a.keyScheme, "AES-256-GCM");
      EXPECT_EQ(a.expiresAt, instant(1'767'610'800));
      EXPECT_EQ(a.origin, download ? StreamAuthorizationOrigin::downloadHandle : StreamAuthorizationOrigin::streamHandle);
      EXPECT_TRUE(a.isEncrypted());
    }
  }
  // Handles come from the catalogue service alone; only leases go through playback.
  EXPECT_TRUE(playback->calls().empty());
}

TEST_F(RepositoryTest, AHandleWithoutAnExpiryNeverExpires) {
  auto repo = repository();
  auto authorized = repo.authorize("t1", AudioQuality::mp3128);
  music::v1::GetStreamHandleResponse response;
  *response.mutable_handle() = handle("t1");
  // Unsets the field, so has_expires_at() is false. A converter that ignored the flag would give
  // the epoch, and the check against the latest possible time below would then report it expired.
  response.mutable_handle()->clear_expires_at();
  answer(*catalog, response);
  EXPECT_EQ(authorized.get().expiresAt, std::nullopt);
  EXPECT_FALSE(authorized.get().isExpiredAt(std::chrono::system_clock::time_point::max()));
}

// Both conditions must hold. The 16-byte and empty keys fail on length under the right scheme,
// while the 32-byte keys fail on a scheme that differs, even if only in letter case.
TEST_F(RepositoryTest, EncryptedMeansTheSchemeAndA32ByteKey) {
  const struct {
    const char* scheme;
    std::size_t keySize;
    bool encrypted;
  } cases[] = {{"AES-256-GCM", 32, true}, {"AES-256-GCM", 16, false}, {"AES-256-GCM", 0, false},
               {"aes-256-gcm", 32, false}, {"", 32, false},           {"AES-128-GCM", 32, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scheme) + " " + std::to_string(c.keySize));
    StreamAuthorization a;
    a.keyScheme = c.scheme;
    a.contentKey = AuthorizationKey(std::string(c.keySize, '\x01'));
    EXPECT_EQ(a.isEncrypted(), c.encrypted);
  }
}

// The expiry instant itself already counts as expired: one microsecond earlier, the smallest step
// an Instant holds, is still valid.
TEST_F(RepositoryTest, AnAuthorisationExpiresAtItsExpiry) {
  StreamAuthorization a;
  a.expiresAt = instant(1'767'610'800);
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1'767'610'800));
  EXPECT_FALSE(a.isExpiredAt(at - 1us));
  EXPECT_TRUE(a.isExpiredAt(at));
  EXPECT_TRUE(a.isExpiredAt(at + 1h));
}

TEST_F(RepositoryTest, TheHandlesLoudnessIsRecordedWithoutBeingAwaited) {
  auto repo = repository();
  const struct {
    const char* name;
    bool loudness;
    bool measured;
  } cases[] = {{"measured", true, true}, {"without a time", true, false}, {"none", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The repository and recorder serve all the cases, so the entries of the previous one are
    // dropped first.
    recorded.clear();
    auto authorized = repo.authorizeDownload("t1", AudioQuality::mp3320);
    music::v1::GetDownloadHandleResponse response;
    *response.mutable_handle() = handle("t1");
    if (c.loudness) {
      auto* loudness = response.mutable_handle()->mutable_loudness();
      loudness->set_gain_db(-6.5);
      loudness->set_analyzer_version(3);
      // TrackGainRecord has no field for this value, so it must make no difference to the entry
      // expected below.
      loudness->set_integrated_lufs(-8.5);
      if (c.measured) {
        loudness->mutable_measured_at()->set_seconds(1'769'904'000);
        // The entry keeps microseconds: 123'456'789 ns is 123'456 µs and a rest of 789 ns, so
        // 123'456'000 ns is expected below.
        loudness->mutable_measured_at()->set_nanos(123'456'789);
      }
    }
    answer(*catalog, response);
    // The recorder's promise has not been completed at this point, so an authorisation that waited
    // for it would still be open.
    EXPECT_TRUE(authorized.isCompleted()) << "the record is still pending";
    if (!c.loudness) {
      EXPECT_TRUE(recorded.empty());
      continue;
    }
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].trackId, "t1");
    EXPECT_EQ(recorded[0].entry,
              (TrackGainRecord{-6.5, 3, c.measured ? std::optional(instant(1'769'904'000, 123'456'000)) : std::nullopt}));
  }
  // Neither a record still pending nor a handle without loudness is a failure, so nothing may be
  // logged.
  EXPECT_TRUE(sink->records.empty());
}

// One recorder returns a failed future and the other throws before it returns one. Both must give
// the same single warning and leave the authorisation intact.
TEST_F(RepositoryTest, ALoudnessThatIsNotRecordedIsAWarning) {
  const struct {
    const char* name;
    TrackGainRecorder recorder;
  } cases[] = {
      {"failing", [](std::string, TrackGainRecord) { return async::Future<void>::error(StateError("prefs gone")); }},
      {"throwing", [](std::string, TrackGainRecord) -> async::Future<void> { throw StateError("prefs gone"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink->records.clear();
    // Built by hand, because the fixture's repository() uses the recorder that never fails.
    StreamAuthorizationRepositoryImpl repo(music::v1::CatalogServiceClient(catalog),
                                           music::v1::PlaybackServiceClient(playback), c.recorder,
                                           logging::deviceRuntimeLogger("host-1", "device-1"));
    auto authorized = repo.authorize("t7", AudioQuality::mp3128);
    music::v1::GetStreamHandleResponse response;
    *response.mutable_handle() = handle("t7");
    // Touching the sub-message is enough to make has_loudness() true; its other fields keep their
    // defaults.
    response.mutable_handle()->mutable_loudness()->set_gain_db(-1);
    answer(*catalog, response);
    EXPECT_EQ(errorText(authorized.errorPtr()), "none");
    EXPECT_THAT(sink->summaries(), ElementsAre("W player.loudness stream handle loudness was not recorded for t7"));
    // The cause travels as the record's error, beside the message and not inside it.
    EXPECT_EQ(sink->records[0].error, "prefs gone");
  }
}

// Three tracks are asked for and two are leased. The missing t1 is simply absent from the result,
// with no error and no empty entry in its place.
TEST_F(RepositoryTest, AnOfflineLeaseGivesOneKeyOnlyAuthorisationPerTrack) {
  auto repo = repository();
  for (const bool expires : {true, false}) {
    SCOPED_TRACE(expires ? "with an end" : "without an end");
    auto leased = repo.leaseOffline({"t2", "t1", "t3"});
    EXPECT_EQ(playback->last().method->path, "/yosk.music.v1.PlaybackService/GetOfflineLease");
    music::v1::GetOfflineLeaseRequest request;
    ASSERT_TRUE(request.ParseFromString(playback->last().request));
    EXPECT_THAT(request.track_ids(), ElementsAre("t2", "t1", "t3"));
    music::v1::GetOfflineLeaseResponse response;
    auto* lease = response.mutable_lease();
    lease->set_device_id("device-1");
    lease->set_signature("signed");
    for (const char* id : {"t2", "t3"}) {
      auto* track = lease->add_tracks();
      track->set_track_id(id);
      // Fills the key with the digit from the id, '2' for t2 and '3' for t3, so that keys given to
      // the wrong track would show.
      track->set_content_key(std::string(32, id[1]));
    }
    if (expires) lease->mutable_expires_at()->set_seconds(1'768'000'000);
    answer(*playback, response);
    ASSERT_EQ(errorText(leased.errorPtr()), "none");
    const auto& authorizations = leased.get();
    ASSERT_EQ(authorizations.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const auto& a = authorizations[i];
      EXPECT_EQ(a.trackId, i == 0 ? "t2" : "t3");
      EXPECT_EQ(a.contentKey, AuthorizationKey(std::string(32, i == 0 ? '2' : '3')));
      EXPECT_EQ(a.keyScheme, "AES-256-GCM");
      EXPECT_TRUE(a.isEncrypted());
      EXPECT_TRUE(a.url.empty());
      EXPECT_TRUE(a.contentType.empty());
      EXPECT_EQ(a.quality, std::nullopt);
      EXPECT_EQ(a.origin, StreamAuthorizationOrigin::offlineLease);
      // Each track takes the end of the lease as a whole; a lease without one gives authorisations
      // that do not expire.
      EXPECT_EQ(a.expiresAt, expires ? std::optional(instant(1'768'000'000)) : std::nullopt);
    }
  }
  EXPECT_TRUE(catalog->calls().empty());
}

// Covers a refused handle, an answer that cannot be decoded and a refused lease. Each is answered
// right after it starts, because last() names only the newest call, and one run of the loop then
// settles all three.
TEST_F(RepositoryTest, CallErrorsReachTheCallerUnchanged) {
  auto repo = repository();
  auto refused = repo.authorize("t1", AudioQuality::mp3128);
  catalog->last().fail(ConnectError(ConnectCode::notFound, "no such track"));
  auto undecodable = repo.authorizeDownload("t1", AudioQuality::mp3128);
  // Bytes that do not parse as the response message, so the failure comes from decoding and not
  // from the service.
  catalog->last().reply("\xff\xff\xff");
  auto leaseRefused = repo.leaseOffline({"t1"});
  playback->last().fail(ConnectError(ConnectCode::permissionDenied, "no lease"));
  loop.runUntilIdle();
  EXPECT_EQ(errorText(refused.errorPtr()), "[not_found] no such track");
  EXPECT_TRUE(async::isError<FormatError>(undecodable.errorPtr()));
  EXPECT_EQ(errorText(leaseRefused.errorPtr()), "[permission_denied] no lease");
  // A failed call stops its coroutine at the wait, before any loudness is looked at.
  EXPECT_TRUE(recorded.empty());
}

TEST_F(RepositoryTest, KeysAreWipedCopiesThatCompareByValue) {
  AuthorizationKey key(kKey);
  AuthorizationKey copy = key;
  EXPECT_EQ(copy, key);
  AuthorizationKey moved = std::move(copy);
  // A move must not leave the key in two places, so the source is emptied.
  EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from key holds nothing
  EXPECT_EQ(moved, key);
  // One key has the same length and another byte value, the next the same byte value and one byte
  // less; both must compare unequal.
  EXPECT_FALSE(AuthorizationKey(std::string(32, '\x5b')) == key);
  EXPECT_FALSE(AuthorizationKey(std::string(31, '\x5a')) == key);
  moved = AuthorizationKey();
  EXPECT_TRUE(moved.empty());
}

TEST_F(RepositoryTest, TheProviderUsesThePlayersClientsAndTheBoundRecorder) {
  di::ProviderContainer player({network::catalogServiceClientProvider.overrideWithValue(catalog),
                                network::playbackServiceClientProvider.overrideWithValue(playback),
                                trackGainRecorderProvider.overrideWithValue(recorder())});
  auto repo = player.read(streamAuthorizationRepositoryProvider);
  auto authorized = repo->authorize("t1", AudioQuality::mp3128);
  music::v1::GetStreamHandleResponse response;
  *response.mutable_handle() = handle("t1");
  response.mutable_handle()->mutable_loudness()->set_gain_db(-2);
  answer(*catalog, response);
  EXPECT_EQ(errorText(authorized.errorPtr()), "none");
  EXPECT_EQ(recorded.size(), 1u);
  // Only the routing to the playback client matters here, so the returned future is dropped and
  // the call stays open until the end of the test.
  repo->leaseOffline({"t1"});
  EXPECT_EQ(playback->calls().size(), 1u);

  // Until it is bound, loudness is not recorded, and says so.
  di::ProviderContainer unbound({network::catalogServiceClientProvider.overrideWithValue(catalog),
                                 network::playbackServiceClientProvider.overrideWithValue(playback)});
  // Without an override the provider's own recorder is used, and it fails every record. The
  // authorisation still succeeds and only the warning tells of it.
  auto again = unbound.read(streamAuthorizationRepositoryProvider)->authorize("t1", AudioQuality::mp3128);
  answer(*catalog, response);
  EXPECT_EQ(errorText(again.errorPtr()), "none");
  // Exactly one warning: the first container's recorder left its record pending, which logs
  // nothing.
  EXPECT_THAT(sink->summaries(), ElementsAre("W player.loudness stream handle loudness was not recorded for t1"));
  // Settles the lease call left open above before the fixture goes away.
  playback->last().reply("");
  loop.runUntilIdle();
}

}  // namespace
}  // namespace yosk::player::cache
