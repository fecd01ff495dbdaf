// The double's audio network as the player meets it: handles from the typed
// catalogue and playback clients over Connect, then audio over HTTPS through
// the app's own audio client, trusting the double's test root.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/network/audio/audio_http_client.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/http/service_address.h"
#include "core/network/testing/qt_test_support.h"
#include "core/network/http/transport_errors.h"
#include "gen/service_clients.h"
#include "testing/service/service_double_client.h"
#include "testing/time_scale.h"

namespace yosk::network {
namespace {

using namespace std::chrono_literals;
using namespace music::v1;
using testing::await;
using testing::enter;

// The flags drive the cases below: "t-plain" yields a handle with no key or key scheme, "t-stale"
// one whose expiry has already come when it is issued, and "t-mp3" alone has loudness, so "t-flac"
// can show its absence.
constexpr const char* kSeed = R"({
  "audio": {"t-mp3": {"file": "tone_880hz_6s.mp3"},
            "t-flac": {"file": "tone_220hz_60s.flac"},
            "t-plain": {"file": "tone_440hz_4s.mp3", "plain": true},
            "t-stale": {"file": "tone_440hz_4s.mp3", "ttlSeconds": 0}},
  "loudness": {"t-mp3": {"gainDb": -4.5, "analyzerVersion": 3, "measuredAt": "2026-02-01T00:00:00Z"}}
})";

// The outcome of reading a body, in three distinguishable states: `ended` is set when the body
// finished, `error` when it failed, and neither when reading stopped at the byte count or the time
// limit. The bytes that arrived before a failure are kept.
struct Received {
  std::string bytes;
  std::exception_ptr error;
  bool ended = false;
};

class AudioNetworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::qtApp(); }

  // The root must be in the environment before a test creates its audio client. Seeding follows
  // the reset, and since tests assert exact request counts, each one has to start from a freshly
  // reset double.
  void SetUp() override {
    ::setenv(kExtraRootCertVariable, audio_.caFile.c_str(), 1);
    double_.control("reset");
    double_.control("seed", kSeed);
  }
  // The variable belongs to the whole process, so it is removed to keep it from reaching tests
  // that run later.
  void TearDown() override { ::unsetenv(kExtraRootCertVariable); }

  // Asks for MP3 whatever the track; the seeded file decides what comes back, so "t-flac" still
  // answers "audio/flac". A failed call is recorded as a test failure and gives an empty handle,
  // so the caller goes on with empty fields instead of an exception.
  StreamHandle streamHandle(const std::string& trackId) {
    GetStreamHandleRequest request;
    request.set_track_id(trackId);
    request.set_quality(AUDIO_QUALITY_MP3_320);
    auto call = enter([&] { return catalog.getStreamHandle(request); });
    EXPECT_TRUE(await(call));
    if (call.errorPtr()) ADD_FAILURE() << testing::UncaughtMessage(call.errorPtr());
    return call.errorPtr() ? StreamHandle() : call.get().handle();
  }

  // Makes a new client on each call, so a test can change the root variable and then ask for a
  // client that meets the new setting.
  std::shared_ptr<AudioHttpClient> audioClient() {
    auto created = enter([] { return createAudioHttpClient(); });
    EXPECT_TRUE(await(created));
    return created.get();
  }

  // Returns once the answer's head is there; the body is read separately with `read`. Statuses
  // such as 401 or 416 are ordinary results here, and only a transport error counts as a failure,
  // which yields a default response.
  HttpResponse get(HttpClient& client, const std::string& url, std::optional<std::string> range = std::nullopt) {
    HttpRequest request;
    request.url = url;
    if (range) request.headers.set("Range", *range);
    auto sent = enter([&] { return client.send(request); });
    EXPECT_TRUE(await(sent));
    if (sent.errorPtr()) {
      ADD_FAILURE() << url << ": " << testing::UncaughtMessage(sent.errorPtr());
      return {};
    }
    return sent.get();
  }

  // Reads until the body ends or fails; a read pending past `limit` stops it.
  static Received read(const std::shared_ptr<HttpBody>& body, std::size_t atMost = std::string::npos,
                       std::chrono::milliseconds limit = 10s) {
    Received got;
    // The count is checked between pieces, so the last piece may carry the result past `atMost`;
    // nothing is trimmed.
    while (got.bytes.size() < atMost) {
      auto piece = enter([&] { return body->read(); });
      // Running out of time leaves both `ended` and `error` unset, which is how the stall test
      // recognises a body that is still open.
      if (!await(piece, limit)) break;
      if (piece.errorPtr()) {
        got.error = piece.errorPtr();
        break;
      }
      // An empty optional marks the regular end of the body, as opposed to an error.
      if (!piece.get()) {
        got.ended = true;
        break;
      }
      got.bytes += *piece.get();
    }
    return got;
  }

  nlohmann::json state() { return nlohmann::json::parse(double_.control("state")); }
  // A track without an entry counts as 0, so tests can also assert that no audio request arrived.
  int requestsFor(const std::string& trackId) { return state()["audioRequestCounts"].value(trackId, 0); }

  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  yosk::testing::ServiceDoubleAudio audio_ = yosk::testing::ServiceDoubleAudio::fromEnvironment();
  async::QtEventLoop loop;
  // Declaration order matters: the transport uses `double_` for its address and `catalog` is built
  // from the transport, so both must come after what they use. Destruction runs in reverse, which
  // takes the clients down before the event loop.
  std::shared_ptr<rpc::Transport> transport =
      std::make_shared<ConnectTransport>(double_.baseUrl(), std::make_shared<QtHttpClient>());
  CatalogServiceClient catalog{transport};
};

TEST_F(AudioNetworkTest, HandlesCarryASignedExpiringUrlTheTracksKeyAndItsLoudness) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  const StreamHandle first = streamHandle("t-mp3");
  EXPECT_EQ(first.track_id(), "t-mp3");
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(first.url().rfind(audio_.origin() + "/audio/t-mp3/", 0), 0u) << first.url();
  EXPECT_NE(first.url().find("sig="), std::string::npos);
  EXPECT_EQ(first.content_type(), "audio/mpeg");
  EXPECT_EQ(first.key_scheme(), "AES-256-GCM");
  EXPECT_EQ(first.content_key().size(), 32u);
  EXPECT_GT(first.expires_at().seconds(), now);
  // `now` was cut to whole seconds before the request, so the extra second covers a tick in
  // between: with `now` at 1000 and a handle issued at 1001 for an hour, the expiry is 4601,
  // exactly the bound.
  EXPECT_LE(first.expires_at().seconds(), now + 3601);
  EXPECT_EQ(first.loudness().gain_db(), -4.5);
  EXPECT_EQ(first.loudness().analyzer_version(), 3);

  // Every authorisation of a track carries its one key, each with a URL of its own.
  const StreamHandle again = streamHandle("t-mp3");
  EXPECT_NE(again.url(), first.url());
  EXPECT_EQ(again.content_key(), first.content_key());
  GetDownloadHandleRequest download;
  download.set_track_id("t-mp3");
  // The other quality is deliberate: the key belongs to the track, so a lossless download must
  // carry the same one as the MP3 stream.
  download.set_quality(AUDIO_QUALITY_LOSSLESS);
  auto downloaded = enter([&] { return catalog.getDownloadHandle(download); });
  ASSERT_TRUE(await(downloaded));
  EXPECT_EQ(downloaded.get().handle().content_key(), first.content_key());
  EXPECT_NE(downloaded.get().handle().url(), first.url());
  double_.control("reset");
  double_.control("seed", kSeed);
  EXPECT_EQ(streamHandle("t-mp3").content_key(), first.content_key()) << "a key outlives a reset";

  GetOfflineLeaseRequest lease;
  // Tracks with and without keys alternate, so the checks below show both that the keyless ones
  // are dropped and that the rest keep the order of the request.
  for (const char* id : {"t-plain", "t-mp3", "t-unknown", "t-flac"}) lease.add_track_ids(id);
  auto leased = enter([&] { return PlaybackServiceClient(transport).getOfflineLease(lease); });
  ASSERT_TRUE(await(leased));
  const auto& tracks = leased.get().lease().tracks();
  ASSERT_EQ(tracks.size(), 2) << "only the encrypted, known tracks have keys";
  EXPECT_EQ(tracks[0].track_id(), "t-mp3");
  EXPECT_EQ(tracks[0].content_key(), first.content_key());
  EXPECT_EQ(tracks[1].track_id(), "t-flac");
  EXPECT_NE(tracks[1].content_key(), first.content_key());

  const StreamHandle flac = streamHandle("t-flac");
  EXPECT_EQ(flac.content_type(), "audio/flac");
  EXPECT_FALSE(flac.has_loudness());
  const StreamHandle plain = streamHandle("t-plain");
  EXPECT_TRUE(plain.content_key().empty());
  EXPECT_TRUE(plain.key_scheme().empty());
  EXPECT_FALSE(plain.url().empty());

  GetStreamHandleRequest unknown;
  unknown.set_track_id("t-unknown");
  auto missing = enter([&] { return catalog.getStreamHandle(unknown); });
  ASSERT_TRUE(await(missing));
  // Rethrowing is the way to get at the exception's type and code; anything but a ConnectError
  // lands in the last handler and is reported as a failure.
  try {
    std::rethrow_exception(missing.errorPtr());
  } catch (const ConnectError& e) {
    EXPECT_EQ(e.code(), ConnectCode::notFound);
  } catch (...) {
    ADD_FAILURE() << "an unknown track is not a ConnectError";
  }
}

TEST_F(AudioNetworkTest, RangesOverHttpsAreTheFilesBytes) {
  const std::string file = audio_.file("tone_880hz_6s.mp3");
  const std::size_t size = file.size();
  // Keeps the range from 65536 non-empty, whatever file is served.
  ASSERT_GT(size, 70'000u);
  const std::string total = "/" + std::to_string(size);
  struct Case {
    std::optional<std::string> range;
    int status;
    std::size_t start, length;
    std::string contentRange;
  };
  const Case cases[] = {
      {"bytes=100-199", 206, 100, 100, "bytes 100-199" + total},
      {"bytes=65536-", 206, 65536, size - 65536, "bytes 65536-" + std::to_string(size - 1) + total},
      {"bytes=0-" + std::to_string(size + 500), 206, 0, size, "bytes 0-" + std::to_string(size - 1) + total},
      {"bytes=-10", 206, size - 10, 10, "bytes " + std::to_string(size - 10) + "-" + std::to_string(size - 1) + total},
      {std::nullopt, 200, 0, size, ""},
      {"bytes=" + std::to_string(size) + "-", 416, 0, 0, "bytes */" + std::to_string(size)},
  };
  auto client = audioClient();
  const std::string url = streamHandle("t-mp3").url();
  for (const auto& c : cases) {
    const std::string name = c.range.value_or("no range");
    HttpResponse response = get(*client, url, c.range);
    ASSERT_EQ(response.status, c.status) << name;
    EXPECT_EQ(response.headers.get("content-range").value_or(""), c.contentRange) << name;
    Received body = read(response.body);
    ASSERT_TRUE(body.ended) << name << ": " << testing::UncaughtMessage(body.error);
    // The error body is read to its end like the others, but it holds none of the file's bytes to
    // compare.
    if (c.status == 416) continue;
    EXPECT_EQ(response.headers.get("content-type"), "audio/mpeg") << name;
    EXPECT_EQ(response.headers.get("content-length"), std::to_string(c.length)) << name;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole binary file.
    EXPECT_TRUE(body.bytes == file.substr(c.start, c.length)) << name << ": not the file's bytes";
  }
  // The double logs refused requests too, in the order sent. The indices below therefore follow
  // the order of `cases`: 4 is the request without a range, 5 the unsatisfiable one.
  const auto recorded = state()["audioRequests"];
  ASSERT_EQ(recorded.size(), std::size(cases));
  EXPECT_EQ(recorded[0]["range"], "bytes=100-199");
  EXPECT_TRUE(recorded[4]["range"].is_null());
  EXPECT_EQ(recorded[5]["status"], 416);
}

TEST_F(AudioNetworkTest, TheTestRootIsWhatTheAudioClientTrusts) {
  const std::string url = streamHandle("t-plain").url();
  ::unsetenv(kExtraRootCertVariable);
  auto untrusting = audioClient();
  HttpRequest request;
  request.url = url;
  auto refused = enter([&] { return untrusting->send(request); });
  ASSERT_TRUE(await(refused));
  EXPECT_THROW(std::rethrow_exception(refused.errorPtr()), TlsHandshakeError);
  // The handshake failed before any HTTP request was sent, so the double counted none.
  EXPECT_EQ(requestsFor("t-plain"), 0);

  ::setenv(kExtraRootCertVariable, audio_.caFile.c_str(), 1);
  auto trusting = audioClient();
  HttpResponse response = get(*trusting, url, "bytes=0-9");
  EXPECT_EQ(response.status, 206);
  EXPECT_EQ(read(response.body).bytes, audio_.file("tone_440hz_4s.mp3").substr(0, 10));
}

TEST_F(AudioNetworkTest, ExpiredAndForgedUrlsAreRefused) {
  auto client = audioClient();
  const std::string url = streamHandle("t-mp3").url();
  const auto sig = url.find("sig=") + 4;
  std::string forgedSignature = url;
  // Picks a character that differs from the present one, so the signature is certain to change.
  forgedSignature[sig] = forgedSignature[sig] == '0' ? '1' : '0';
  std::string laterExpiry = url;
  const auto expires = url.find("expires=") + 8;
  // Raises the first character only, so a value starting with 1 then starts with 2: a much later
  // expiry under the old signature.
  laterExpiry[expires] = static_cast<char>(laterExpiry[expires] + 1);
  // Puts the query signed for "t-mp3" on another track's path, which shows that the signature
  // covers the path as well.
  const std::string otherTrack = audio_.origin() + "/audio/t-flac/tone_220hz_60s.flac" + url.substr(url.find('?'));

  const std::pair<std::string, int> forged[] = {{forgedSignature, 403}, {laterExpiry, 403}, {otherTrack, 403}};
  for (const auto& [bad, status] : forged) EXPECT_EQ(get(*client, bad, "bytes=0-9").status, status) << bad;
  // The untouched URL still works, so the refusals above come from the alterations and not from
  // earlier use.
  EXPECT_EQ(get(*client, url, "bytes=0-9").status, 206);

  // Issued before `url` is expired, so that both URLs exist at that moment. An expired URL with a
  // genuine signature answers 401, while an altered one answers 403.
  const StreamHandle fresh = streamHandle("t-mp3");
  double_.control("expire", nlohmann::json{{"url", url}}.dump());
  EXPECT_EQ(get(*client, url, "bytes=0-9").status, 401);
  EXPECT_EQ(get(*client, fresh.url(), "bytes=0-9").status, 206) << "expiring one URL leaves the others";

  const StreamHandle stale = streamHandle("t-stale");
  EXPECT_LE(stale.expires_at().seconds(), std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch()).count());
  EXPECT_EQ(get(*client, stale.url()).status, 401);
}

TEST_F(AudioNetworkTest, ScriptedFaultsOfTheAudioNetwork) {
  auto client = audioClient();
  const std::string url = streamHandle("t-flac").url();
  const std::string file = audio_.file("tone_220hz_60s.flac");

  // A script applies to one request for its track, so each fault is set just before the request
  // that meets it.
  double_.control("audioScript", R"({"trackId": "t-flac", "httpStatus": 429, "headers": {"Retry-After": "2"}})");
  HttpResponse limited = get(*client, url, "bytes=0-");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.headers.get("retry-after"), "2");
  read(limited.body);

  double_.control("audioScript", R"({"trackId": "t-flac", "cutAfterBytes": 70000})");
  HttpResponse cut = get(*client, url, "bytes=0-");
  EXPECT_EQ(cut.status, 206);
  Received partial = read(cut.body, std::string::npos, 3s);  // sooner than an idle connection closes
  EXPECT_FALSE(partial.ended);
  EXPECT_NE(partial.error, nullptr) << "a body cut short fails at once";
  // Everything sent before the cut is delivered first, and the error comes only after it.
  EXPECT_EQ(partial.bytes.size(), 70'000u);
  EXPECT_TRUE(partial.bytes == file.substr(0, 70'000));

  double_.control("audioScript", R"({"trackId": "t-flac", "stallAfterBytes": 1000})");
  HttpResponse stalled = get(*client, url, "bytes=0-");
  EXPECT_EQ(stalled.status, 206);
  // Stops at exactly the bytes sent before the stall; asking for more here would wait out the full
  // limit.
  EXPECT_EQ(read(stalled.body, 1000).bytes.size(), 1000u);
  Received after = read(stalled.body, std::string::npos, 300ms);
  EXPECT_TRUE(after.bytes.empty() && !after.ended && !after.error) << "the body goes on after a stall";
  // The last read timed out with the body still open, so it is cancelled before the next request.
  enter([&] {
    stalled.body->cancel();
    return 0;
  });

  // The delay stretches with the wait below, which the sanitizer builds
  // stretch: the answer must still come after it.
  const auto delay = yosk::testing::scaled(600ms);
  double_.control("audioScript", R"({"trackId": "t-flac", "delayMs": )" + std::to_string(delay.count()) + "}");
  HttpRequest request;
  request.url = url;
  auto delayed = enter([&] { return client->send(request); });
  // Timing out leaves the call pending, so the next line can wait for the same answer. In a build
  // with factor 5 the delay is 3000 ms, against a wait of 1500 ms.
  EXPECT_FALSE(await(delayed, 300ms)) << "the answer waits";
  ASSERT_TRUE(await(delayed));
  EXPECT_EQ(delayed.get().status, 200);
  read(delayed.get().body);

  // The scripts are used up: the next request is served in full.
  HttpResponse whole = get(*client, url);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(read(whole.body).bytes.size(), file.size());
  // Counts the limited, cut, stalled, delayed and whole requests; faulty answers count as well.
  EXPECT_EQ(requestsFor("t-flac"), 5);
  EXPECT_EQ(requestsFor("t-mp3"), 0);
}

}  // namespace
}  // namespace yosk::network
