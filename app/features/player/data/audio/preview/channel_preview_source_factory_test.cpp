// The preview's source factory over a fake repository and fake HTTP clients on
// the virtual clock: which authorisation it asks for, which URLs it refuses,
// the one client it makes and reuses, the URL refresh at the build's quality,
// and the bytes passed on as they came.
#include "features/player/data/audio/preview/channel_preview_source_factory.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/network/testing/fake_http_client.h"
#include "features/player/data/audio/testing/source_test_support.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/testing/fake_stream_authorization_repository.h"

namespace yosk::player {
namespace {

using cache::testing::FakeStreamAuthorizationRepository;
using network::testing::FakeHttpClient;
using testing::errorText;

constexpr const char* kUrl = "https://audio.example/t/1.mp3?sig=abc";

// The track id is fixed, also where a test builds another track; the tests check the id passed to
// the repository, not this one.
cache::StreamAuthorization authorization(std::string url, std::string contentType = "audio/mpeg") {
  cache::StreamAuthorization a;
  a.trackId = "t-1";
  a.url = std::move(url);
  a.contentType = std::move(contentType);
  return a;
}

// Holds the state the fakes read while a test runs. The factory's callbacks capture the fixture,
// so a test steers a factory it has already made by changing quality, clientFailure or holdClient.
class ChannelPreviewSourceFactoryTest : public ::testing::Test {
 protected:
  ~ChannelPreviewSourceFactoryTest() override {
    // Open exchanges are settled and the loop is run before the check, so that an error raised by
    // late work still counts against the test. The members, the loop among them, outlive this
    // body.
    for (auto& c : clients) c->settleAll();
    loop.runUntilIdle();
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }

  std::shared_ptr<ChannelPreviewSourceFactory> factory() {
    return ChannelPreviewSourceFactory::create(repository, [this] { return quality; }, [this] {
      // Counted before the outcome is chosen, so a failed or held request for a client counts as
      // well. A set clientFailure wins over holdClient.
      ++clientsAsked;
      if (clientFailure) return async::Future<std::shared_ptr<network::HttpClient>>::error(clientFailure);
      if (holdClient) {
        // Each held request replaces the promise, so a test can answer only the latest one.
        heldClient.emplace();
        return heldClient->future();
      }
      clients.push_back(std::make_shared<FakeHttpClient>());
      return async::Future<std::shared_ptr<network::HttpClient>>::value(clients.back());
    });
  }

  // A built source, or the build's error.
  std::pair<std::optional<PreparedPreviewSource>, std::exception_ptr> build(ChannelPreviewSourceFactory& f,
                                                                            const std::string& track) {
    // The build advances only while the loop runs. One that is still pending afterwards fails the
    // expectation and comes back as two empty values, because reading its result would not be
    // valid yet.
    auto built = f.build(track);
    loop.runUntilIdle();
    EXPECT_TRUE(built.isCompleted());
    if (!built.isCompleted()) return {std::nullopt, nullptr};
    if (built.hasError()) return {std::nullopt, built.errorPtr()};
    return {built.get(), nullptr};
  }

  async::ManualEventLoop loop;
  // Collects errors that no one handled; the destructor expects none, so each test also checks
  // that failures reach a caller or are deliberately ignored.
  async::testing::UncaughtTrap uncaught;
  std::shared_ptr<FakeStreamAuthorizationRepository> repository = std::make_shared<FakeStreamAuthorizationRepository>();
  AudioQuality quality = AudioQuality::mp3320;
  int clientsAsked = 0;
  std::exception_ptr clientFailure;
  bool holdClient = false;
  std::optional<async::Promise<std::shared_ptr<network::HttpClient>>> heldClient;
  std::vector<std::shared_ptr<FakeHttpClient>> clients;
};

TEST_F(ChannelPreviewSourceFactoryTest, ASourceOfTheStreamUrlAtTheCurrentQualityOverOneReusedClient) {
  auto f = factory();
  // An encrypted handle: the preview still plays the URL's bytes as they are.
  auto encrypted = authorization(kUrl, "audio/flac");
  // The key scheme and key would call for decryption elsewhere. The null binding and the unchanged
  // bytes checked below show that the build passes neither on.
  encrypted.keyScheme = std::string(cache::kEncryptedKeyScheme);
  encrypted.contentKey = cache::AuthorizationKey(std::string(32, 'k'));
  repository->ready.push_back(encrypted);
  auto [first, error] = build(*f, "t-1");
  ASSERT_TRUE(first) << errorText(error);
  ASSERT_EQ(repository->calls.size(), 1u);
  EXPECT_EQ(repository->calls[0]->kind, "authorize");
  EXPECT_EQ(repository->calls[0]->trackId, "t-1");
  EXPECT_EQ(repository->calls[0]->quality, AudioQuality::mp3320);
  EXPECT_EQ(first->source->contentType(), "audio/flac");
  EXPECT_EQ(first->source->binding(), nullptr);

  // The end is exclusive: request(0, 4) asks for four bytes, which the inclusive range header
  // writes as 0-3.
  auto requested = first->source->request(0, 4);
  loop.runUntilIdle();
  ASSERT_EQ(clients.size(), 1u);
  ASSERT_EQ(clients[0]->exchanges.size(), 1u);
  EXPECT_EQ(clients[0]->last().request.url, kUrl);
  EXPECT_EQ(clients[0]->last().request.headers.get("range"), "bytes=0-3");
  // The reply matches the range: four bytes, 0 to 3, out of a track of 100. The same four
  // characters must come out of the stream.
  clients[0]->last().reply(206, {{"content-range", "bytes 0-3/100"}, {"content-length", "4"}}, "fLaC");
  loop.runUntilIdle();
  ASSERT_FALSE(requested.hasError()) << errorText(requested.errorPtr());
  const auto body = cache::testing::collect(loop, requested.get().stream);
  EXPECT_EQ(std::string(body.bytes.begin(), body.bytes.end()), "fLaC");

  // The quality is read at each build; the client is made once.
  quality = AudioQuality::lossless;
  repository->ready.push_back(authorization("https://audio.example/t/2.flac"));
  auto [second, secondError] = build(*f, "t-2");
  ASSERT_TRUE(second) << errorText(secondError);
  // The factory was made while the quality was mp3320, so this shows that the reader is called per
  // build and its first answer is not kept.
  EXPECT_EQ(repository->calls[1]->quality, AudioQuality::lossless);
  // Left unanswered on purpose, so that there is an open request for the release below to abort.
  auto other = second->source->request(0, 10);
  loop.runUntilIdle();
  EXPECT_EQ(clientsAsked, 1);
  EXPECT_EQ(clients[0]->exchanges.size(), 2u);
  EXPECT_EQ(clients[0]->last().request.url, "https://audio.example/t/2.flac");

  // Releasing a source aborts its requests.
  auto drained = second->cancelAndDrain();
  loop.runUntilIdle();
  EXPECT_TRUE(drained.isCompleted());
  EXPECT_TRUE(clients[0]->last().aborted);
  // The waiting reader gets an abort error of its own kind, so it can tell a release from a
  // network failure.
  EXPECT_TRUE(async::isError<cache::AudioFetchAborted>(other.errorPtr()));
}

TEST_F(ChannelPreviewSourceFactoryTest, AUrlWithoutASchemeIsAMissingStreamUrl) {
  struct Case {
    const char* url;
    bool missing;
  };
  // The refused rows cover each way to fail: no colon at all, a colon at the very start, a first
  // character that is not a letter, and a space inside the scheme. The last row uses the permitted
  // signs and digits after the first letter.
  const std::vector<Case> cases = {
      {"", true},
      {"/audio/t-1.mp3", true},
      {"audio.example/t-1.mp3", true},
      {"//audio.example/t-1.mp3", true},
      {"1https://audio.example/t-1.mp3", true},
      {"ht tp://audio.example/t-1.mp3", true},
      {":foo", true},
      {kUrl, false},
      // A scheme is all the build asks for; the fetch refuses what is not https.
      {"http://audio.example/t-1.mp3", false},
      {"x-audio+v1.2:t-1", false},
  };
  auto f = factory();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Queued per row, since every build authorises the track before it looks at the URL.
    repository->ready.push_back(authorization(c.url));
    auto [built, error] = build(*f, "t-1");
    if (c.missing) {
      EXPECT_FALSE(built);
      EXPECT_EQ(errorText(error), "missing stream url for t-1");
      EXPECT_TRUE(async::isError<cache::MissingStreamUrlException>(error));
    } else {
      EXPECT_TRUE(built) << errorText(error);
    }
  }
  EXPECT_EQ(clientsAsked, 1) << "a refused URL made no client";
}

TEST_F(ChannelPreviewSourceFactoryTest, AnAuthorisationFailurePassesOnAndMakesNoClient) {
  auto f = factory();
  // No answer is queued, so the authorisation stays open until the test fails it by hand. The
  // fixture's build helper would not do here, as it expects the build to complete in one run of
  // the loop.
  auto built = f->build("t-1");
  loop.runUntilIdle();
  repository->calls[0]->answer.completeError(std::make_exception_ptr(StateError("not authorised")));
  loop.runUntilIdle();
  EXPECT_EQ(errorText(built.errorPtr()), "not authorised");
  // The client is taken only after the authorisation has succeeded, so this failure ends the build
  // before the client factory is reached.
  EXPECT_EQ(clientsAsked, 0);
}

TEST_F(ChannelPreviewSourceFactoryTest, AClientThatCouldNotBeMadeIsAskedForAgain) {
  auto f = factory();
  clientFailure = std::make_exception_ptr(PlatformError("tls", "no trust store"));
  repository->ready.push_back(authorization(kUrl));
  // The authorisation succeeds here, so the error can only come from the client. Its future has to
  // be dropped, or the next build would receive the same stored failure.
  EXPECT_EQ(errorText(build(*f, "t-1").second), "no trust store");
  clientFailure = nullptr;
  repository->ready.push_back(authorization(kUrl));
  EXPECT_TRUE(build(*f, "t-1").first);
  // One request that failed and one that succeeded.
  EXPECT_EQ(clientsAsked, 2);
}

TEST_F(ChannelPreviewSourceFactoryTest, AnExpiredUrlIsRefreshedAtTheQualityOfTheBuild) {
  auto f = factory();
  repository->ready.push_back(authorization(kUrl));
  auto [built, error] = build(*f, "t-1");
  ASSERT_TRUE(built) << errorText(error);
  quality = AudioQuality::mp3128;  // the setting changed since
  // The answer for the refresh, queued before the request because the 401 leads to a second
  // authorisation within the same run of the loop.
  repository->ready.push_back(authorization("https://audio.example/t/1.mp3?sig=fresh"));
  auto requested = built->source->request(0, 4);
  loop.runUntilIdle();
  // The 401 makes the source call its refresher and repeat the request with the new URL; the
  // caller's future stays the same one throughout.
  clients[0]->last().reply(401, {}, "");
  loop.runUntilIdle();
  ASSERT_EQ(repository->calls.size(), 2u);
  EXPECT_EQ(repository->calls[1]->trackId, "t-1");
  // Still mp3320 although the setting is now mp3128: the refresher holds the quality captured by
  // the build.
  EXPECT_EQ(repository->calls[1]->quality, AudioQuality::mp3320);
  ASSERT_EQ(clients[0]->exchanges.size(), 2u);
  EXPECT_EQ(clients[0]->last().request.url, "https://audio.example/t/1.mp3?sig=fresh");
  clients[0]->last().reply(206, {{"content-range", "bytes 0-3/100"}, {"content-length", "4"}}, "ID3x");
  loop.runUntilIdle();
  ASSERT_FALSE(requested.hasError()) << errorText(requested.errorPtr());
  const auto body = cache::testing::collect(loop, requested.get().stream);
  EXPECT_EQ(std::string(body.bytes.begin(), body.bytes.end()), "ID3x");
}

TEST_F(ChannelPreviewSourceFactoryTest, DisposeClosesTheClientEvenOneStillBeingMade) {
  auto f = factory();
  f->dispose();  // nothing made yet: nothing to close
  repository->ready.push_back(authorization(kUrl));
  ASSERT_TRUE(build(*f, "t-1").first);
  f->dispose();
  EXPECT_TRUE(clients[0]->closed);
  // Forgotten: the next build makes a new one.
  repository->ready.push_back(authorization(kUrl));
  ASSERT_TRUE(build(*f, "t-1").first);
  EXPECT_EQ(clientsAsked, 2);
  EXPECT_FALSE(clients[1]->closed);

  // A second factory with no client of its own yet. It shares the fixture's counters and
  // repository with the first one.
  auto g = factory();
  holdClient = true;
  repository->ready.push_back(authorization(kUrl));
  auto pending = g->build("t-1");
  loop.runUntilIdle();
  // Proves that the build has got as far as asking for the client; disposing earlier would find
  // nothing being made.
  ASSERT_TRUE(heldClient);
  g->dispose();
  auto late = std::make_shared<FakeHttpClient>();
  // The client arrives after dispose has forgotten its future, so only the callback left on that
  // future can close it.
  heldClient->complete(std::shared_ptr<network::HttpClient>(late));
  loop.runUntilIdle();
  EXPECT_TRUE(late->closed) << "a client that arrived after dispose stayed open";
  // Dispose does not cancel a build that waits for the client; the build still runs to its end, so
  // its caller is not left hanging.
  EXPECT_TRUE(pending.isCompleted());
}

}  // namespace
}  // namespace yosk::player
