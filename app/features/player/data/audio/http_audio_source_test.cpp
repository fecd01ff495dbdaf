// The plain HTTP source over a fake HTTP client on the virtual clock: one
// ranged request per range, what each failure leaves as evidence, and a
// cancel-and-drain that waits for every request and response.
#include "features/player/data/audio/http_audio_source.h"

#include <gtest/gtest.h>

#include "core/async/testing/recorder.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/network/http/transport_errors.h"
#include "core/network/testing/fake_http_client.h"
#include "features/player/data/audio/remote_source_errors.h"
#include "features/player/data/audio/testing/source_test_support.h"
#include "features/player/data/cache/cache_errors.h"

namespace yosk::player {
namespace {

using namespace testing;
using network::testing::FakeExchange;
using network::testing::FakeHttpClient;

constexpr const char* kUrl = "https://audio.example/t/1.mp3?sig=abc";

std::string piece(std::size_t size, char c) { return std::string(size, c); }

// Each test gets its own virtual clock, fake client and real fetch policy, so only the network end
// is simulated. The binding is handed to a source by the test, which can also pass null to see how
// the source does without one.
class HttpAudioSourceTest : public ::testing::Test {
 protected:
  HttpAudioSourceTest() { logger->addSink(sink); }
  ~HttpAudioSourceTest() override {
    // Settles exchanges a test left open and runs the loop while the members still exist, so that
    // late callbacks have run before the trap is read. An error nobody handled then fails the test
    // that caused it.
    client->settleAll();
    loop.runUntilIdle();
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }

  std::shared_ptr<HttpAudioSource> source(std::shared_ptr<AudioSourceBinding> with) {
    return std::make_shared<HttpAudioSource>(kUrl, "audio/mpeg", policy, nullptr, std::move(with),
                                             logger->scoped(logging::LogProvenance::device("host-1", "dev-1")),
                                             std::any());
  }

  // Declared first and so destroyed last, after everything that was set up on it. A source takes
  // the current loop when it is constructed, so the loop has to exist before source() is called.
  async::ManualEventLoop loop;
  async::testing::UncaughtTrap uncaught;
  std::shared_ptr<FakeHttpClient> client = std::make_shared<FakeHttpClient>();
  // Built from client, which must therefore stay declared above it.
  std::shared_ptr<cache::TrackFetchPolicy> policy = std::make_shared<cache::TrackFetchPolicy>(client, nullptr);
  // Its generation and type are not examined here; the tests only look at the evidence recorded on
  // it.
  std::shared_ptr<AudioSourceBinding> binding =
      std::make_shared<AudioSourceBinding>("track", 2, PlaybackSourceType::direct);
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
};

// Pins the table from exception to cause without any source or network. The TLS category is filled
// in only for the TLS failure and must be empty for the others.
TEST(RemoteFailureCauseTest, EachRemoteFailureReadsAsItsCause) {
  struct Case {
    std::exception_ptr error;
    AudioFailureCause cause;
    std::optional<network::AudioTlsFailureCategory> tls;
  };
  const auto tls = network::AudioTlsFailureCategory::hostnameMismatch;
  // The pairs that look alike matter most: a TLS error after the handshake is unknown and not tls,
  // while a socket reset and a protocol error both count as a truncated body. Three different
  // cancellation types fall together as cancelled, and a short download reported as a StateError
  // stays unknown.
  const std::vector<Case> cases = {
      {std::make_exception_ptr(cache::AudioTlsFailure(tls)), AudioFailureCause::tls, tls},
      {std::make_exception_ptr(cache::AudioHttpFailure(503)), AudioFailureCause::httpStatus, std::nullopt},
      {std::make_exception_ptr(cache::AudioFetchAborted()), AudioFailureCause::cancelled, std::nullopt},
      {std::make_exception_ptr(cache::EncryptedContainerWriteAborted("t")), AudioFailureCause::cancelled, std::nullopt},
      {std::make_exception_ptr(DownloadThroughCanceled("t")), AudioFailureCause::cancelled, std::nullopt},
      {std::make_exception_ptr(cache::audioBodyStalledError()), AudioFailureCause::timeout, std::nullopt},
      {std::make_exception_ptr(cache::InvalidAudioRangeException()), AudioFailureCause::truncatedBody, std::nullopt},
      {std::make_exception_ptr(network::HttpProtocolError("cut")), AudioFailureCause::truncatedBody, std::nullopt},
      {std::make_exception_ptr(network::SocketError("reset")), AudioFailureCause::truncatedBody, std::nullopt},
      {std::make_exception_ptr(network::TlsError("after the handshake")), AudioFailureCause::unknown, std::nullopt},
      {std::make_exception_ptr(StateError("short download for t: 1/2 bytes")), AudioFailureCause::unknown,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(errorText(c.error));
    const RemoteFailureCause got = remoteFailureCause(c.error);
    EXPECT_EQ(got.cause, c.cause);
    EXPECT_EQ(got.tlsCategory, c.tls);
  }
  // The texts are pinned as well: the track id is part of them where there is one, and the
  // degraded flag is spelled out as true or false.
  EXPECT_STREQ(DownloadThroughCanceled("t-9").what(), "DownloadThroughCanceled: t-9");
  EXPECT_STREQ(DownloadThroughException().what(), "DownloadThroughException");
  EXPECT_STREQ(SharedContentKeyUnavailableException("t-9", true).what(),
               "SharedContentKeyUnavailableException: no vault key for t-9 (degraded: true)");
  EXPECT_STREQ(SharedContentKeyUnavailableException("t-9", false).what(),
               "SharedContentKeyUnavailableException: no vault key for t-9 (degraded: false)");
}

// Asks for 500 to 500, which covers no bytes because the end is exclusive. The response must still
// be well formed, with a body that ends at once, and the client must have seen no exchange.
TEST_F(HttpAudioSourceTest, AnEmptyRangeIsAnsweredWithoutAnyRequest) {
  auto src = source(binding);
  const Answer a = ask(loop, *src, 500, 500);
  ASSERT_EQ(a.failure, nullptr);
  EXPECT_TRUE(a.response.rangesSupported);
  EXPECT_EQ(a.response.sourceLength, 500);
  EXPECT_EQ(a.response.contentLength, 0);
  EXPECT_EQ(a.response.offset, 500);
  EXPECT_TRUE(a.body.done);
  EXPECT_TRUE(a.body.bytes.empty());
  EXPECT_TRUE(client->exchanges.empty());
}

// Each case gives the range asked for, the header it must turn into, the scripted server answer
// and the response the proxy should get.
TEST_F(HttpAudioSourceTest, EachRangeIsOneRangedRequestAnsweredWithWhatTheServerSends) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> start, end;
    const char* rangeHeader;
    int status;
    network::HttpHeaders headers;
    std::size_t bodyBytes;
    bool ranges;
    std::optional<std::int64_t> sourceLength, contentLength, offset;
  };
  // The header's end is inclusive, so 100 to 200 becomes bytes=100-199. Asking 900 to 1100 of a
  // 1000-byte file yields the 100 bytes there are. When the server ignores the range 10 to 20 and
  // sends all 1000 bytes with status 200, the response still declares offset 10 and length 10, and
  // range support reads false.
  const std::vector<Case> cases = {
      {"a range", 100, 200, "bytes=100-199", 206,
       {{"content-range", "bytes 100-199/1000"}, {"content-length", "100"}}, 100, true, 1000, 100, 100},
      {"an end past the data", 900, 1100, "bytes=900-1099", 206,
       {{"content-range", "bytes 900-999/1000"}, {"content-length", "100"}}, 100, true, 1000, 100, 900},
      {"no range", std::nullopt, std::nullopt, nullptr, 200, {{"content-length", "1000"}}, 1000, false, 1000, 1000,
       0},
      {"a whole file for a range", 10, 20, "bytes=10-19", 200, {{"content-length", "1000"}}, 1000, false, 1000, 10,
       10},
  };
  // One source serves all the cases, so the checks after the loop cover every request made through
  // it.
  auto src = source(binding);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto requested = src->request(c.start, c.end);
    // Lets the request reach the fake client before its last exchange is read.
    loop.runUntilIdle();
    FakeExchange& exchange = client->last();
    // A null header in the table means that no range header may be sent, which is different from
    // an empty one.
    EXPECT_EQ(exchange.request.headers.get("range"),
              c.rangeHeader ? std::optional<std::string>(c.rangeHeader) : std::nullopt);
    exchange.reply(c.status, c.headers, piece(c.bodyBytes, 'a'));
    loop.runUntilIdle();
    ASSERT_TRUE(requested.isCompleted());
    ASSERT_EQ(requested.errorPtr(), nullptr) << errorText(requested.errorPtr());
    const auto& response = requested.get();
    EXPECT_EQ(response.rangesSupported, c.ranges);
    EXPECT_EQ(response.sourceLength, c.sourceLength);
    EXPECT_EQ(response.contentLength, c.contentLength);
    EXPECT_EQ(response.offset, c.offset);
    EXPECT_EQ(response.contentType, "audio/mpeg");
    const Collected body = cache::testing::collect(loop, response.stream);
    EXPECT_TRUE(body.done);
    // Holds the relayed body to the declared length. In the whole-file case the server pushes 1000
    // bytes, and just 10 may come out.
    EXPECT_EQ(static_cast<std::int64_t>(body.bytes.size()), *c.contentLength) << "declared and sent differ";
  }
  // Successful reads must leave neither a failure nor evidence behind, even when the server
  // ignored the range.
  EXPECT_EQ(src->lastReadFailure(), nullptr);
  EXPECT_EQ(binding->evidence(), std::nullopt);
}

// Runs five failures twice, with and without a binding. Four strike before there is a response and
// one in the middle of the body, and the same record is expected from both paths.
TEST_F(HttpAudioSourceTest, AFailureIsTheLastReadFailureAndTheBindingsEvidence) {
  struct Case {
    const char* name;
    std::function<void(FakeExchange&)> fail;
    bool inBody;
    AudioFailureCause cause;
    std::optional<network::AudioTlsFailureCategory> tls;
  };
  const std::vector<Case> cases = {
      {"a refused status", [](FakeExchange& e) { e.reply(500, {}, "no"); }, false, AudioFailureCause::httpStatus,
       std::nullopt},
      {"a refused handshake",
       [](FakeExchange& e) { e.fail(std::make_exception_ptr(network::TlsHandshakeError("bad certificate"))); }, false,
       AudioFailureCause::tls, network::AudioTlsFailureCategory::unclassifiedTlsFailure},
      {"no connection", [](FakeExchange& e) { e.fail(std::make_exception_ptr(network::SocketError("refused"))); },
       false, AudioFailureCause::truncatedBody, std::nullopt},
      {"no connection in time", [](FakeExchange& e) { e.fail(std::make_exception_ptr(TimeoutError())); }, false,
       AudioFailureCause::timeout, std::nullopt},
      {"a body cut short",
       [](FakeExchange& e) {
         // The head promises 1000 bytes and only 10 follow before the connection breaks, so the
         // request itself succeeds and the error can only surface in the stream.
         e.respond(206, {{"content-range", "bytes 0-999/1000"}, {"content-length", "1000"}});
         e.push(piece(10, 'a'));
         e.fail(std::make_exception_ptr(network::HttpProtocolError("short body")));
       },
       true, AudioFailureCause::truncatedBody, std::nullopt},
  };
  for (const bool withBinding : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (withBinding ? "" : " (no binding)"));
      // Made anew for each run, since both the last failure and the evidence would otherwise carry
      // over. Without a binding it is kept back from the source and must stay empty.
      auto b = std::make_shared<AudioSourceBinding>("track", 1, PlaybackSourceType::direct);
      auto src = source(withBinding ? b : nullptr);
      auto requested = src->request(0, 1000);
      loop.runUntilIdle();
      c.fail(client->last());
      loop.runUntilIdle();
      ASSERT_TRUE(requested.isCompleted());
      std::exception_ptr failure = requested.errorPtr();
      // The opening has already succeeded here, so the failure has to be collected from the body.
      if (c.inBody) {
        ASSERT_EQ(failure, nullptr);
        failure = cache::testing::collect(loop, requested.get().stream).error;
      }
      ASSERT_NE(failure, nullptr);
      // Exception pointers are equal only when they refer to the same exception object, so this
      // also shows that the error is passed on unwrapped.
      EXPECT_EQ(src->lastReadFailure(), failure);
      if (!withBinding) {
        EXPECT_EQ(b->evidence(), std::nullopt);
        continue;
      }
      ASSERT_TRUE(b->evidence());
      EXPECT_EQ(b->evidence()->stage, AudioFailureStage::read);
      EXPECT_EQ(b->evidence()->byteDomain, AudioByteDomain::httpBody);
      EXPECT_EQ(b->evidence()->cause, c.cause);
      EXPECT_EQ(b->evidence()->tlsCategory, c.tls);
      EXPECT_EQ(b->evidence()->error, failure);
    }
  }
}

// Cancels while one response is half read and another request has no head yet, the two states in
// which work can be open. Both must be ended by the abort, in different ways, before the drain
// completes.
TEST_F(HttpAudioSourceTest, CancelAndDrainWaitsForEveryRequestAndResponseThenRefusesMore) {
  auto src = source(binding);
  // One response being read, one request still waiting for its head.
  auto reading = src->request(0, 1000);
  loop.runUntilIdle();
  FakeExchange& first = client->last();
  first.respond(206, {{"content-range", "bytes 0-999/1000"}, {"content-length", "1000"}});
  // Only 100 of the 1000 declared bytes arrive, which keeps this response open when the
  // cancellation comes.
  first.push(piece(100, 'a'));
  loop.runUntilIdle();
  Collected got;
  auto sub = reading.get().stream.listen([&](const cache::ByteChunk& b) { got.bytes.insert(got.bytes.end(), b.begin(), b.end()); },
                                          [&](std::exception_ptr e) { got.error = e; }, [&] { got.done = true; });
  loop.runUntilIdle();
  EXPECT_EQ(got.bytes.size(), 100u);
  // Gets no reply at all, so it is still waiting for its head.
  auto waiting = src->request(1000, 2000);
  loop.runUntilIdle();
  FakeExchange& second = client->last();

  auto drained = src->cancelAndDrain();
  auto again = src->cancelAndDrain();
  EXPECT_TRUE(drained.isSameAs(again)) << "every call answers the same completion";
  // Cancelling does not finish on the spot: the aborted work settles only as the loop runs.
  EXPECT_FALSE(drained.isCompleted());
  loop.runUntilIdle();
  EXPECT_TRUE(drained.isCompleted());
  EXPECT_EQ(drained.errorPtr(), nullptr);
  EXPECT_TRUE(first.canceled) << "the open response was not dropped";
  EXPECT_TRUE(second.aborted) << "the waiting request was not aborted";
  // The reader sees an ordinary end of the stream, not an error, whereas the request without a
  // response fails with AudioFetchAborted.
  EXPECT_TRUE(got.done);
  EXPECT_EQ(got.error, nullptr);
  EXPECT_TRUE(async::isError<cache::AudioFetchAborted>(waiting.errorPtr()));

  // Counted before the late request, so that the comparison shows it was refused inside the
  // source.
  const std::size_t sent = client->exchanges.size();
  const Answer after = ask(loop, *src, 0, 10);
  EXPECT_TRUE(async::isError<cache::AudioFetchAborted>(after.failure)) << errorText(after.failure);
  EXPECT_EQ(client->exchanges.size(), sent) << "a request after cancellation reached the network";
  // The aborted request is on record as a cancellation.
  EXPECT_EQ(binding->evidence()->cause, AudioFailureCause::cancelled);
}

// Both sources report the same early end, but just one warning is expected, as the second source
// has no logger.
TEST_F(HttpAudioSourceTest, AnEarlyEndOfTheProxyIsAWarningWhenTheSourceHasALogger) {
  auto src = source(binding);
  src->onProxyResponseEndedEarly(std::make_exception_ptr(std::runtime_error("client went away")));
  // Built like a preview, with neither binding nor logger, so the call must do nothing and must
  // not fail.
  HttpAudioSource quiet(kUrl, "audio/mpeg", policy, nullptr, nullptr, std::nullopt, std::any());
  quiet.onProxyResponseEndedEarly(std::make_exception_ptr(std::runtime_error("client went away")));
  EXPECT_EQ(sink->summaries(),
            std::vector<std::string>{"W player.audioProxy the local audio proxy ended a response early"});
}

}  // namespace
}  // namespace yosk::player
