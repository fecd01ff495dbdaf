/*
 * Drives the fetch policy against a fake HTTP client and a fake repository, up to the point where
 * a response is accepted or refused. A test opens a request, answers it through `exchange(n)`, the
 * n-th request sent, and runs the loop by hand so that the futures settle before they are looked
 * at. Failures are read from the future's error, and the drain completion is checked beside them,
 * since a failed open must complete it. A second suite puts a scripted TLS probe behind the
 * client, and the last tests script the repository's answers for the authorisation calls.
 */
#include "features/player/data/cache/track_fetch_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/network/audio/audio_http_client.h"
#include "core/network/http/transport_errors.h"
#include "features/player/data/cache/testing/fetch_policy_fixture.h"

namespace yosk::player::cache {
namespace {

using namespace std::chrono_literals;
using network::HttpHeaders;
using testing::errorText;
using testing::httpFailureStatus;
using testing::kAudioUrl;
using testing::kFreshAudioUrl;
using testing::urlFreeText;

class TrackFetchPolicyTest : public testing::FetchPolicyFixture {};

// Short name for the answer table, which tests this start and the one after it.
constexpr std::int64_t kMaxSkip = AudioFetchResponse::kMaxWholeFileSkip;

// The range's end is exclusive while the header names the last byte, so [0, 1024) is sent as
// 0-1023 and the single byte [100, 101) as 100-100. Without an end the header stops at the dash.
TEST_F(TrackFetchPolicyTest, TheRangeHeaderNamesTheLastByteOrNone) {
  const struct {
    AudioRange range;
    std::optional<std::string> header;
  } cases[] = {
      {{0, 1024}, "bytes=0-1023"},
      {{100, 101}, "bytes=100-100"},
      {{65536, std::nullopt}, "bytes=65536-"},
      {{0, std::nullopt}, "bytes=0-"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("no range"));
    fresh();
    open(c.range);
    // The loop has not been run since the open: the request goes out within the call itself.
    ASSERT_EQ(http->exchanges.size(), 1u);
    EXPECT_EQ(exchange(0).request.method, "GET");
    EXPECT_EQ(exchange(0).request.url, kAudioUrl);
    // Compares optionals, so the case without a range demands that the header is absent and not
    // merely empty.
    EXPECT_EQ(exchange(0).request.headers.get("range"), c.header);
  }
}

TEST_F(TrackFetchPolicyTest, ARangeNoRequestCanHaveFailsBeforeAnythingIsSent) {
  // In turn: an end without a start, two negative starts, an empty range, and an end before its
  // start. An empty range has no header form, since the last byte would come before the first.
  const AudioRange cases[] = {{std::nullopt, 10}, {-1, std::nullopt}, {-5, 10}, {5, 5}, {6, 5}};
  for (const auto& range : cases) {
    // -99 stands for a missing bound in the trace text only.
    SCOPED_TRACE(std::to_string(range.start.value_or(-99)) + ".." + std::to_string(range.end.value_or(-99)));
    auto opened = open(range);
    loop.runUntilIdle();
    EXPECT_TRUE(async::isError<InvalidAudioRangeException>(opened.response.errorPtr()));
    EXPECT_EQ(errorText(opened.response.errorPtr()), "invalid request");
    EXPECT_TRUE(opened.drain.isCompleted());
  }
  // Checked once after the loop: no case calls fresh(), so a request sent by one of them would
  // still be listed here.
  EXPECT_TRUE(http->exchanges.empty());
}

TEST_F(TrackFetchPolicyTest, OnlyHttpsUrlsWithAHostAndNoUserInformationAreFetched) {
  const std::string bad[] = {
      "http://audio.example/a.mp3?sig=1",  "https:///a.mp3?sig=1",          "https://user@audio.example/a.mp3?sig=1",
      "https://u:p@audio.example/a?sig=1", "ftp://audio.example/a.mp3?sig=1", "audio.example/a.mp3?sig=1",
      "",                                  "https://audio.example /a?sig=1",
  };
  for (const auto& url : bad) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(isAcceptableAudioUrl(url));
    // The same URL goes through the open as well, so that the check is shown to run before the
    // request is made and not only when called on its own.
    auto opened = open({0, 10}, nullptr, {}, url);
    loop.runUntilIdle();
    EXPECT_TRUE(async::isError<InvalidAudioUriException>(opened.response.errorPtr()));
    EXPECT_EQ(urlFreeText(opened.response.errorPtr()), "invalid audio url");
    EXPECT_TRUE(opened.drain.isCompleted());
  }
  EXPECT_TRUE(http->exchanges.empty());
  EXPECT_TRUE(isAcceptableAudioUrl(kAudioUrl));
  // The scheme is matched without regard to case, an IP address with a port is a host, and an "@"
  // in the query is not user information, which can stand only before the host.
  EXPECT_TRUE(isAcceptableAudioUrl("HTTPS://127.0.0.1:8443/audio/t1/a.mp3?x=@"));
}

// What an accepted response must report. As in AudioRange the end is exclusive, and an empty
// optional is a value the answer did not tell.
struct Window {
  std::int64_t start;
  std::optional<std::int64_t> end;
  std::optional<std::int64_t> total;
  // Length of the window, not of the body as sent: a 5000-byte file trimmed to [100, 1124) gives
  // 1024.
  std::optional<std::int64_t> contentLength;
  // True for a range the server cut itself (206), false for a whole file trimmed here (200).
  bool honoured;
};

struct AnswerCase {
  const char* name;
  AudioRange range;
  int status;
  HttpHeaders headers;
  // Without a value the answer must be refused with AudioHttpFailure.
  std::optional<Window> accepted;
};

// The same value under two names to keep the table readable: kRefused stands for a whole missing
// Window, kNone for one missing number.
constexpr std::nullopt_t kRefused = std::nullopt;
constexpr std::nullopt_t kNone = std::nullopt;

TEST_F(TrackFetchPolicyTest, WhichAnswersCountAsTheRangeAskedFor) {
  using H = HttpHeaders;
  // Content-Range names the last byte, so "bytes 0-1023/5000" becomes the window [0, 1024) of
  // 5000. Where a 206 has no Content-Length, the length comes from the window: 200 - 100 = 100. An
  // end past the file is cut to it: [4000, 6000) of 5000 bytes becomes [4000, 5000). For a 200
  // starting at 100, a declared length of 100 gives an empty window and is accepted, while 99 is
  // refused. Header names and the "bytes" unit match in either case.
  const AnswerCase cases[] = {
      // 206: the range asked for, or its part up to the file's end.
      {"206 exact", {0, 1024}, 206, H{{"Content-Range", "bytes 0-1023/5000"}, {"Content-Length", "1024"}}, Window{0,
       1024, 5000, 1024, true}},
      {"206 without a length", {100, 200}, 206, H{{"Content-Range", "bytes 100-199/*"}}, Window{100, 200,
       kNone, 100, true}},
      {"206 up to the end of the file", {4000, 6000}, 206,
       H{{"Content-Range", "bytes 4000-4999/5000"}, {"Content-Length", "1000"}}, Window{4000, 5000, 5000, 1000, true}},
      {"206 open end", {65536, kNone}, 206,
       H{{"content-range", "BYTES 65536-99999/100000"}, {"content-length", "34464"}}, Window{65536, 100000, 100000,
       34464, true}},
      {"206 from another start", {100, 1124}, 206,
       H{{"Content-Range", "bytes 0-1023/5000"}, {"Content-Length", "1024"}}, kRefused},
      {"206 past the end asked for", {0, 1024}, 206,
       H{{"Content-Range", "bytes 0-1024/5000"}, {"Content-Length", "1025"}}, kRefused},
      {"206 whose length is not its range's", {0, 1024}, 206,
       H{{"Content-Range", "bytes 0-1023/5000"}, {"Content-Length", "1000"}}, kRefused},
      {"206 without Content-Range", {0, 1024}, 206, H{{"Content-Length", "1024"}}, kRefused},
      {"206 with a malformed Content-Range", {0, 1024}, 206, H{{"Content-Range", "bytes=0-1023/5000"}}, kRefused},
      {"206 whose last byte is before its first", {10, 100}, 206, H{{"Content-Range", "bytes 10-5/100"}}, kRefused},
      {"206 to a request without a range", {}, 206, H{{"Content-Range", "bytes 0-9/10"}}, kRefused},
      // 200: the whole file, trimmed here to the window.
      {"200 for a range", {100, 1124}, 200, H{{"Content-Length", "5000"}}, Window{100, 1124, 5000, 1024, false}},
      {"200 for a range past the file's end", {4000, 6000}, 200, H{{"Content-Length", "5000"}}, Window{4000, 5000,
       5000, 1000, false}},
      {"200 at the largest start", {kMaxSkip, kNone}, 200, H{{"Content-Length", "5000000"}}, Window{kMaxSkip,
       5'000'000, 5'000'000, 5'000'000 - kMaxSkip, false}},
      {"200 past the largest start", {kMaxSkip + 1, kNone}, 200, H{{"Content-Length", "5000000"}}, kRefused},
      {"200 shorter than the start", {100, kNone}, 200, H{{"Content-Length", "99"}}, kRefused},
      {"200 ending at the start", {100, kNone}, 200, H{{"Content-Length", "100"}}, Window{100, 100, 100, 0, false}},
      {"200 without a length", {100, 200}, 200, H{}, Window{100, 200, kNone, kNone, false}},
      {"200 with a malformed length", {0, 10}, 200, H{{"Content-Length", "12a"}}, kRefused},
      {"200 without a range", {}, 200, H{{"Content-Length", "5000"}}, Window{0, 5000, 5000, 5000, false}},
      {"200 without a range or length", {}, 200, H{}, Window{0, kNone, kNone, kNone, false}},
      // Anything else.
      {"416", {5000, kNone}, 416, H{{"Content-Range", "bytes */5000"}}, kRefused},
      {"429", {0, 10}, 429, H{{"Retry-After", "2"}}, kRefused},
      {"500", {0, 10}, 500, H{}, kRefused},
      {"204", {0, 10}, 204, H{}, kRefused},
      {"302", {0, 10}, 302, H{{"Location", kFreshAudioUrl}}, kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    auto opened = open(c.range);
    // One request and no more: the fake's answer below has to belong to this case's open.
    ASSERT_EQ(http->exchanges.size(), 1u);
    exchange(0).respond(c.status, c.headers);
    // More body than a drain reads away: a refused answer's connection is dropped.
    exchange(0).push(std::string(70 * 1024, 'x'));
    // By now the answer and 70 KiB of its body are waiting, so a refused answer can be drained up
    // to the limit in this one run.
    loop.runUntilIdle();
    ASSERT_TRUE(opened.response.isCompleted());
    if (!c.accepted) {
      // The failure carries the status as received, so a 206 or a 200 that does not fit the
      // request is reported as 206 or 200.
      EXPECT_EQ(httpFailureStatus(opened.response.errorPtr()), c.status) << errorText(opened.response.errorPtr());
      urlFreeText(opened.response.errorPtr());
      // 70 KiB is 71,680 bytes, past the 65,536 a drain reads, so the drain ends by dropping the
      // connection and needs no clock.
      EXPECT_TRUE(exchange(0).canceled) << "the refused answer is drained";
      EXPECT_TRUE(opened.drain.isCompleted());
      continue;
    }
    ASSERT_EQ(errorText(opened.response.errorPtr()), "none");
    const AudioFetchResponse& r = opened.response.get();
    const Window& w = *c.accepted;
    EXPECT_EQ(r.status(), c.status);
    EXPECT_EQ(r.windowStart(), w.start);
    // offset(), sourceLength() and rangesSupported() repeat other getters under a second name;
    // both names are compared so that they cannot drift apart.
    EXPECT_EQ(r.offset(), w.start);
    EXPECT_EQ(r.windowEnd(), w.end);
    EXPECT_EQ(r.totalLength(), w.total);
    EXPECT_EQ(r.sourceLength(), w.total);
    EXPECT_EQ(r.contentLength(), w.contentLength);
    EXPECT_EQ(r.rangeHonoured(), w.honoured);
    EXPECT_EQ(r.rangesSupported(), w.honoured);
    // The same 70 KiB has arrived here too, but an accepted body is left alone until it is
    // listened to or drained.
    EXPECT_FALSE(exchange(0).canceled);
    EXPECT_FALSE(opened.drain.isCompleted()) << "the body is still to be read";
    policy.drainResponse(r);
  }
  // The table holds no 401 and no 403, the two statuses that ask for a fresh URL, so no other
  // refusal may have called the refresher.
  EXPECT_EQ(refreshes, 0);
}

// A 206 that names bytes the file does not have cannot be the range asked
// for, even when its Content-Length agrees with the range it names.
TEST_F(TrackFetchPolicyTest, A206NamingBytesPastTheFilesEndIsRefused) {
  // The first case names 1024 bytes of an 800-byte file. The third is off by one: the last byte of
  // 999 is number 998, yet the range goes up to 999. The last case names ten bytes of an empty
  // file.
  const struct {
    AudioRange range;
    const char* contentRange;
    // Null leaves the header out, to show that the refusal does not depend on Content-Length.
    const char* contentLength;
  } cases[] = {
      {{0, 1024}, "bytes 0-1023/800", "1024"},
      {{0, 1024}, "bytes 0-1023/800", nullptr},
      {{500, std::nullopt}, "bytes 500-999/999", "500"},
      {{0, 10}, "bytes 0-9/0", "10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentRange);
    fresh();
    auto opened = open(c.range);
    HttpHeaders headers{{"Content-Range", c.contentRange}};
    if (c.contentLength) headers.add("Content-Length", c.contentLength);
    // Sends the status and a finished empty body in one go, so the drain ends by itself without a
    // limit being met.
    exchange(0).reply(206, headers, "");
    loop.runUntilIdle();
    EXPECT_EQ(httpFailureStatus(opened.response.errorPtr()), 206) << errorText(opened.response.errorPtr());
    EXPECT_TRUE(opened.drain.isCompleted());
  }
}

// The order matters: the refused body must be read to its end before the refresher is asked and
// the second request goes out. After that the second answer is final, whatever it is.
TEST_F(TrackFetchPolicyTest, AFirst401Or403IsDrainedAndTheRequestMadeOnceMoreWithAFreshUrl) {
  const struct {
    int first;
    int second;
    // Where it is not 0 it equals the second status: the first refusal is no longer reported once
    // a second answer has come.
    int failure;  // 0: accepted
  } cases[] = {
      {401, 206, 0}, {403, 206, 0}, {401, 401, 401}, {403, 401, 401}, {401, 403, 403}, {403, 429, 429},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    fresh();
    // Reset by hand, since the count below is expected to be 1 for each case.
    refreshes = 0;
    auto opened = open({0, 10});
    // Headers only. The 12 bytes of the body are held back so that the wait for the drain can be
    // seen; "unauthorized" then fills them exactly.
    exchange(0).respond(c.first, {{"Content-Length", "12"}});
    loop.runUntilIdle();
    EXPECT_EQ(http->exchanges.size(), 1u) << "the refusal is read away first";
    exchange(0).push("unauthorized");
    exchange(0).end();
    loop.runUntilIdle();
    ASSERT_EQ(http->exchanges.size(), 2u);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(exchange(1).request.url, kFreshAudioUrl);
    // The second request must ask for the same bytes as the first, with only the URL changed.
    EXPECT_EQ(exchange(1).request.headers.get("range"), "bytes=0-9");
    // The same headers go with each second status, so a 401 or 429 that names the right range is
    // still refused by its status.
    exchange(1).respond(c.second, {{"Content-Range", "bytes 0-9/100"}, {"Content-Length", "10"}});
    exchange(1).push(std::string(70 * 1024, 'x'));
    loop.runUntilIdle();
    ASSERT_TRUE(opened.response.isCompleted());
    if (c.failure == 0) {
      ASSERT_EQ(errorText(opened.response.errorPtr()), "none");
      EXPECT_TRUE(opened.response.get().rangeHonoured());
      EXPECT_FALSE(opened.drain.isCompleted());
      policy.drainResponse(opened.response.get());
    } else {
      EXPECT_EQ(httpFailureStatus(opened.response.errorPtr()), c.failure);
      // The full text is compared: the type and the status, with no room for the signed URL.
      EXPECT_EQ(urlFreeText(opened.response.errorPtr()), "AudioHttpFailure: HTTP " + std::to_string(c.failure));
      EXPECT_TRUE(exchange(1).canceled);
      EXPECT_TRUE(opened.drain.isCompleted());
    }
    // A last run gives a wrongly scheduled third request the chance to show before the count,
    // above all after a second 401 or 403.
    loop.runUntilIdle();
    EXPECT_EQ(http->exchanges.size(), 2u) << "never a third request";
  }
}

TEST_F(TrackFetchPolicyTest, WhatTheRefresherGivesDecidesTheSecondRequest) {
  // The refresher can fail in two ways, by a failed future or by throwing inside the call; both
  // must come out as the failure of the open, with their type unchanged. A fresh URL passes the
  // same checks as the first one, so a bad one fails before a request is made with it.
  const struct {
    const char* name;
    UrlRefresher refresh;
    // Empty for the case without a refresher, where the 403 itself is the failure.
    std::function<bool(const std::exception_ptr&)> failure;
  } cases[] = {
      {"no refresher", nullptr, nullptr},
      {"a refresher that fails",
       [] { return async::Future<std::string>::error(ConnectError(ConnectCode::unavailable, "down")); },
       [](const std::exception_ptr& e) { return async::isError<ConnectError>(e); }},
      {"a refresher that throws", []() -> async::Future<std::string> { throw StateError("no track"); },
       [](const std::exception_ptr& e) { return async::isError<StateError>(e); }},
      {"a plain-http URL", [] { return async::Future<std::string>::value("http://audio.example/a?sig=2"); },
       [](const std::exception_ptr& e) { return async::isError<InvalidAudioUriException>(e); }},
      {"a URL with user information",
       [] { return async::Future<std::string>::value("https://me@audio.example/a?sig=2"); },
       [](const std::exception_ptr& e) { return async::isError<InvalidAudioUriException>(e); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    DrainCompletion drain;
    auto response = policy.openAudioRange(kAudioUrl, {}, drain, c.refresh, {0, 10});
    // Answers with a finished empty body, so the drain is over at once and the refresher is the
    // next step.
    exchange(0).reply(403, {}, "");
    loop.runUntilIdle();
    ASSERT_TRUE(response.isCompleted());
    if (!c.failure) {
      EXPECT_EQ(httpFailureStatus(response.errorPtr()), 403);
    } else {
      EXPECT_TRUE(c.failure(response.errorPtr())) << errorText(response.errorPtr());
    }
    urlFreeText(response.errorPtr());
    // Still the first request alone: neither a failing refresher nor an unacceptable URL may lead
    // to a second one.
    EXPECT_EQ(http->exchanges.size(), 1u);
    EXPECT_TRUE(drain.isCompleted());
  }
}

// The abort signal ends the fetch at whichever step it meets: no later
// request goes out, the one in flight is dropped, and the drain completes.
TEST_F(TrackFetchPolicyTest, AnAbortAtEachStepEndsTheOpenWithAudioFetchAborted) {
  // `reach` brings the fetch to the step in question, and `requests` is how many requests have
  // been sent by then. A count of 0 also marks the case whose signal fires before the open.
  struct Case {
    const char* name;
    std::function<void()> reach;
    std::size_t requests;
  };
  // Declared ahead of the table because a step captures it by reference and completes it.
  async::Promise<std::string> refreshed;
  const Case cases[] = {
      {"before the open", [] {}, 0},
      {"awaiting the answer", [] {}, 1},
      {"draining the refusal", [&] { exchange(0).respond(401); }, 1},
      {"awaiting the fresh URL", [&] { exchange(0).reply(401, {}, ""); }, 1},
      {"awaiting the second answer",
       [&] {
         exchange(0).reply(401, {}, "");
         loop.runUntilIdle();
         refreshed.complete(kFreshAudioUrl);
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // A promise completes once, so each case gets a new one. The lambdas hold a reference to the
    // variable and therefore see the replacement.
    refreshed = async::Promise<std::string>();
    rpc::AbortController abort;
    if (c.requests == 0) abort.abort(std::make_exception_ptr(StateError("stop")));
    // The refresher answers with a future that stays open, which holds the fetch at the step
    // "awaiting the fresh URL" until the test completes it.
    auto opened = open({0, 10}, [&] { return refreshed.future(); }, abort.signal());
    loop.runUntilIdle();
    c.reach();
    // Lets the fetch settle in the step before the abort; without this run the abort would meet it
    // one step earlier.
    loop.runUntilIdle();
    ASSERT_EQ(http->exchanges.size(), c.requests);
    // In the first case the signal has already fired, and this is a repeat.
    abort.abort(std::make_exception_ptr(StateError("stop")));
    loop.runUntilIdle();
    ASSERT_TRUE(opened.response.isCompleted());
    EXPECT_TRUE(async::isError<AudioFetchAborted>(opened.response.errorPtr())) << errorText(opened.response.errorPtr());
    EXPECT_TRUE(opened.drain.isCompleted());
    // Covers the refused first request of the last case as well as the second one still in flight.
    for (auto& sent : http->exchanges) EXPECT_TRUE(sent->aborted || sent->canceled);
    // Counted again after the abort: the steps that would have followed must not send another
    // request.
    EXPECT_EQ(http->exchanges.size(), c.requests);
  }
}

// Only a rejected TLS handshake is turned into an AudioTlsFailure; a socket error keeps its own
// type, while the drain is completed as for other failures.
TEST_F(TrackFetchPolicyTest, TransportFailuresOtherThanTlsPassUnchanged) {
  auto opened = open({0, 10});
  exchange(0).fail(std::make_exception_ptr(network::SocketError("Connection refused", 111)));
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<network::SocketError>(opened.response.errorPtr()));
  EXPECT_TRUE(opened.drain.isCompleted());
}

class TlsDiagnosisTest : public testing::FetchPolicyFixture {
 protected:
  // Filled by the system probe alone, so one entry means one diagnosis; calls of the pinned probe
  // are not recorded.
  std::vector<network::AudioTlsProbeEndpoint> probed;

  std::shared_ptr<network::AudioHttpClient> audioClient(network::AudioTlsProbeResult system,
                                                        network::AudioTlsProbeResult pinned) {
    // The first function answers for the system's trust, the second for the pinned one, each with
    // a fixed result. The first captures `this`, so the client must not outlive the test.
    auto probe = std::make_shared<network::AudioTlsProbe>(
        [this, system](const network::AudioTlsProbeEndpoint& endpoint) {
          probed.push_back(endpoint);
          return async::Future<network::AudioTlsProbeResult>::value(system);
        },
        [pinned](const network::AudioTlsProbeEndpoint&) {
          return async::Future<network::AudioTlsProbeResult>::value(pinned);
        });
    // Wraps the fixture's fake client, so requests still turn up in `exchange(n)`.
    return std::make_shared<network::AudioHttpClient>(http, probe);
  }
};

TEST_F(TlsDiagnosisTest, ARejectedHandshakeCarriesTheProbesCategory) {
  using R = network::AudioTlsProbeResult;
  using C = network::AudioTlsFailureCategory;
  // The pinned result counts once the system probe has rejected the host too: if the pinned probe
  // then succeeds, a known root is missing on this system. If the system probe succeeds, the
  // rejection could not be repeated and stays unclassified, as it does when the pinned probe is
  // inconclusive.
  const struct {
    R system;
    R pinned;
    C category;
  } cases[] = {
      {R::rejected, R::succeeded, C::missingKnownRoot},
      {R::rejected, R::wrongSystemTime, C::wrongSystemTime},
      {R::rejected, R::suspectedTlsInterception, C::suspectedTlsInterception},
      {R::rejected, R::hostnameMismatch, C::hostnameMismatch},
      {R::rejected, R::inconclusive, C::unclassifiedTlsFailure},
      {R::succeeded, R::succeeded, C::unclassifiedTlsFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(network::audioTlsFailureCategoryName(c.category));
    fresh();
    // Cleared by hand, since the endpoints are counted for each case below.
    probed.clear();
    // Made anew for each case because the two probe results are fixed when the client is built.
    TrackFetchPolicy audioPolicy(audioClient(c.system, c.pinned), repository);
    DrainCompletion drain;
    auto response = audioPolicy.openAudioRange(kAudioUrl, {}, drain, refresher(), {0, 10});
    exchange(0).fail(std::make_exception_ptr(network::TlsHandshakeError("TLS handshake failed")));
    loop.runUntilIdle();
    ASSERT_TRUE(response.isCompleted());
    // An exception_ptr can be looked into only by rethrowing it. Another type ends in the last
    // handler, which fails the test with the error's text.
    try {
      std::rethrow_exception(response.errorPtr());
    } catch (const AudioTlsFailure& failure) {
      EXPECT_EQ(failure.category(), c.category);
    } catch (...) {
      ADD_FAILURE() << errorText(response.errorPtr());
    }
    EXPECT_EQ(urlFreeText(response.errorPtr()),
              std::string("AudioTlsFailure: ") + network::audioTlsFailureCategoryName(c.category));
    ASSERT_EQ(probed.size(), 1u);
    // The probe gets a host and a port, not the signed URL. The extra parentheses keep the macro
    // from splitting the braced value at its comma.
    EXPECT_EQ(probed[0], (network::AudioTlsProbeEndpoint{"audio.example", 443}));
    EXPECT_TRUE(drain.isCompleted());
  }
}

// The fixture's own policy is used here, whose client has no probe to lend; the failure still has
// to be an AudioTlsFailure.
TEST_F(TlsDiagnosisTest, WithoutTheAudioClientsProbeTheFailureIsUnclassified) {
  auto opened = open({0, 10});
  exchange(0).fail(std::make_exception_ptr(network::TlsHandshakeError("TLS handshake failed")));
  loop.runUntilIdle();
  EXPECT_EQ(errorText(opened.response.errorPtr()), "AudioTlsFailure: unclassifiedTlsFailure");
}

TEST_F(TlsDiagnosisTest, TheRefreshedRequestIsDiagnosedToo) {
  TrackFetchPolicy audioPolicy(audioClient(network::AudioTlsProbeResult::rejected,
                                           network::AudioTlsProbeResult::missingIntermediate),
                               repository);
  DrainCompletion drain;
  // openAudioStream takes the refresher before the drain, unlike openAudioRange. The refreshed URL
  // names another host, so that the endpoint probed shows which request was diagnosed.
  auto response = audioPolicy.openAudioStream(kAudioUrl, {}, refresher("https://other.example/a?sig=3"), drain);
  exchange(0).reply(401, {}, "");
  loop.runUntilIdle();
  exchange(1).fail(std::make_exception_ptr(network::TlsHandshakeError("TLS handshake failed")));
  loop.runUntilIdle();
  EXPECT_EQ(errorText(response.errorPtr()), "AudioTlsFailure: missingIntermediate");
  // The 401 on the first request is an answer over a working connection and must not start a
  // diagnosis, so just the second host is listed.
  ASSERT_EQ(probed.size(), 1u);
  EXPECT_EQ(probed[0].host, "other.example");
}

TEST_F(TlsDiagnosisTest, AnAbortDuringTheDiagnosisWins) {
  // Left open so that the diagnosis hangs and the abort meets it halfway.
  async::Promise<network::AudioTlsProbeResult> systemAnswer;
  auto probe = std::make_shared<network::AudioTlsProbe>(
      [&](const network::AudioTlsProbeEndpoint&) { return systemAnswer.future(); },
      [](const network::AudioTlsProbeEndpoint&) {
        return async::Future<network::AudioTlsProbeResult>::value(network::AudioTlsProbeResult::succeeded);
      });
  TrackFetchPolicy audioPolicy(std::make_shared<network::AudioHttpClient>(http, probe), repository);
  rpc::AbortController abort;
  DrainCompletion drain;
  auto response = audioPolicy.openAudioRange(kAudioUrl, abort.signal(), drain, refresher(), {0, 10});
  exchange(0).fail(std::make_exception_ptr(network::TlsHandshakeError("TLS handshake failed")));
  loop.runUntilIdle();
  // The handshake has failed already, but the open waits for the category before it reports
  // anything.
  EXPECT_FALSE(response.isCompleted());
  abort.abort(std::make_exception_ptr(StateError("stop")));
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<AudioFetchAborted>(response.errorPtr()));
  // The probe answers after the open has failed; the late result has to be dropped without
  // completing the response a second time.
  systemAnswer.complete(network::AudioTlsProbeResult::rejected);
  loop.runUntilIdle();
}

// --- authorizeStream --------------------------------------------------------------

StreamAuthorization authorization(std::string url, std::optional<std::chrono::seconds> expiresIn) {
  StreamAuthorization a;
  a.trackId = "t1";
  // Differs from the lossless quality the table test asks for, so that test also shows that an
  // answer in another quality is accepted.
  a.quality = AudioQuality::mp3320;
  a.url = std::move(url);
  a.contentType = "audio/mpeg";
  a.keyScheme = "AES-256-GCM";
  // 32 bytes, the key length of AES-256, filled with one repeated value.
  a.contentKey = AuthorizationKey(std::string(32, '\x07'));
  if (expiresIn) {
    // Counted from the current event loop's wall clock, so the helper has to run while a loop is
    // current. Rounding down to microseconds puts an expiry of 0 s at or before now, and a
    // negative count puts it in the past.
    a.expiresAt = std::chrono::floor<std::chrono::microseconds>(async::EventLoop::current().wallNow() + *expiresIn);
  }
  return a;
}

TEST_F(TrackFetchPolicyTest, AuthorizeStreamAsksAgainOnceForAnExpiredAuthorisationAndChecksTheUrl) {
  const auto in = [](int seconds) { return std::optional<std::chrono::seconds>(seconds); };
  const struct {
    const char* name;
    // Handed out in order, one for each call. Where two are given, the first has expired and the
    // second is what the renewal gets.
    std::vector<StreamAuthorization> answers;
    // Never above 2: an answer that has expired again is used as it is rather than asked for a
    // third time.
    std::size_t calls;
    std::string url;  // empty: fails
    std::function<bool(const std::exception_ptr&)> failure;
  } cases[] = {
      {"valid for an hour", {authorization(kAudioUrl, in(3600))}, 1, kAudioUrl, nullptr},
      {"without an expiry", {authorization(kAudioUrl, std::nullopt)}, 1, kAudioUrl, nullptr},
      {"valid for one more second", {authorization(kAudioUrl, in(1))}, 1, kAudioUrl, nullptr},
      {"expiring now", {authorization(kAudioUrl, in(0)), authorization(kFreshAudioUrl, in(3600))}, 2,
       kFreshAudioUrl, nullptr},
      {"expired twice: the second answer is used",
       {authorization(kAudioUrl, in(-60)), authorization(kFreshAudioUrl, in(-1))}, 2, kFreshAudioUrl, nullptr},
      {"without a URL", {authorization("", in(3600))}, 1, "",
       [](const std::exception_ptr& e) { return async::isError<MissingStreamUrlException>(e); }},
      {"with a blank URL", {authorization("  ", in(3600))}, 1, "",
       [](const std::exception_ptr& e) { return async::isError<MissingStreamUrlException>(e); }},
      {"renewed without a URL", {authorization(kAudioUrl, in(-1)), authorization("", in(3600))}, 2, "",
       [](const std::exception_ptr& e) { return async::isError<MissingStreamUrlException>(e); }},
      {"with a plain-http URL", {authorization("http://audio.example/a?sig=1", in(3600))}, 1, "",
       [](const std::exception_ptr& e) { return async::isError<InvalidAudioUriException>(e); }},
      {"with user information", {authorization("https://u:p@audio.example/a?sig=1", in(3600))}, 1, "",
       [](const std::exception_ptr& e) { return async::isError<InvalidAudioUriException>(e); }},
  };
  // Both handles run through the same table, since only the repository method they call may
  // differ.
  for (const bool download : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (download ? " (download)" : ""));
      repository->calls.clear();
      // Queued before the call, so the repository can answer without the test stepping in.
      repository->ready.assign(c.answers.begin(), c.answers.end());
      auto authorized = download ? policy.authorizeDownload("t1", AudioQuality::lossless)
                                 : policy.authorizeStream("t1", AudioQuality::lossless);
      loop.runUntilIdle();
      ASSERT_TRUE(authorized.isCompleted());
      // Tells a renewal from a plain answer. An unusable URL in an answer that has not expired
      // does not lead to another call: it fails after the first.
      ASSERT_EQ(repository->calls.size(), c.calls);
      for (const auto& call : repository->calls) {
        // The download handle must reach authorizeDownload on the renewal as well, so each
        // recorded call is checked.
        EXPECT_EQ(call->kind, download ? "authorizeDownload" : "authorize");
        EXPECT_EQ(call->trackId, "t1");
        EXPECT_EQ(call->quality, AudioQuality::lossless);
      }
      if (c.failure) {
        EXPECT_TRUE(c.failure(authorized.errorPtr())) << errorText(authorized.errorPtr());
        urlFreeText(authorized.errorPtr());
      } else {
        ASSERT_EQ(errorText(authorized.errorPtr()), "none");
        EXPECT_EQ(authorized.get().url, c.url);
      }
    }
  }
  // Checks the wording apart from the table: the message names the track, there being no URL to
  // speak of.
  repository->calls.clear();
  repository->ready.push_back(authorization("", std::nullopt));
  auto missing = policy.authorizeStream("t1", AudioQuality::mp3128);
  loop.runUntilIdle();
  EXPECT_EQ(errorText(missing.errorPtr()), "missing stream url for t1");
}

TEST_F(TrackFetchPolicyTest, AuthorizeStreamIsRacedAgainstTheAbortAndPassesServiceErrorsOn) {
  rpc::AbortController early;
  early.abort(std::make_exception_ptr(StateError("stop")));
  auto before = policy.authorizeStream("t1", AudioQuality::mp3128, early.signal());
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<AudioFetchAborted>(before.errorPtr()));
  // An abort that came first keeps the repository from being asked at all.
  EXPECT_TRUE(repository->calls.empty());

  rpc::AbortController late;
  // No answer is queued, so the call stays open until the test completes it through `calls[0]`.
  auto during = policy.authorizeStream("t1", AudioQuality::mp3128, late.signal());
  loop.runUntilIdle();
  ASSERT_EQ(repository->calls.size(), 1u);
  late.abort(std::make_exception_ptr(StateError("stop")));
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<AudioFetchAborted>(during.errorPtr()));
  repository->calls[0]->answer.complete(authorization(kAudioUrl, std::nullopt));  // too late, dropped
  loop.runUntilIdle();

  rpc::AbortController renewal;
  // Only the expired answer is queued; the renewal that follows finds none and waits, which is
  // where the abort meets it.
  repository->ready.push_back(authorization(kAudioUrl, std::chrono::seconds(-1)));
  auto whileRenewing = policy.authorizeStream("t1", AudioQuality::mp3128, renewal.signal());
  loop.runUntilIdle();
  // One call from `during` and two from `whileRenewing`, the first and its renewal; the aborted
  // `before` made none.
  ASSERT_EQ(repository->calls.size(), 3u);
  renewal.abort(std::make_exception_ptr(StateError("stop")));
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<AudioFetchAborted>(whileRenewing.errorPtr()));

  auto refused = policy.authorizeStream("t1", AudioQuality::mp3128);
  // The loop has not run since authorizeStream, so back() is this call only because the repository
  // is asked within authorizeStream itself. Otherwise it would be the renewal above.
  repository->calls.back()->answer.completeError(ConnectError(ConnectCode::notFound, "no such track"));
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<ConnectError>(refused.errorPtr()));
  // Type and text are the repository's own: the policy neither wraps the error nor asks again.
  EXPECT_EQ(errorText(refused.errorPtr()), "[not_found] no such track");
}

}  // namespace
}  // namespace yosk::player::cache
