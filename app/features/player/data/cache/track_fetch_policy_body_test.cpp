// The bodies of accepted answers: trimmed to their window, ended by an
// abort, failed by a stall, and always drained.
#include <gtest/gtest.h>

#include "core/network/http/transport_errors.h"
#include "features/player/data/cache/testing/fetch_policy_fixture.h"

namespace yosk::player::cache {
namespace {

using namespace std::chrono_literals;
using testing::Collected;
using testing::errorText;

// Byte i is 'a' + i % 26, so a slice taken at the wrong place shows up as wrong text: the window
// [5, 15) must read "fghijklmno". A shift by a multiple of 26 would go unnoticed.
std::string fileBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

std::string textOf(const ByteChunk& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A listener that records what a body stream gave so far.
struct Listener {
  std::shared_ptr<Collected> got = std::make_shared<Collected>();
  // Lives as long as the Listener: leaving a block that holds one is how a test makes the listener
  // go away.
  async::Subscription subscription;

  explicit Listener(const async::Stream<ByteChunk>& stream) {
    // A local copy for the lambdas to capture by value. Naming the member in them would capture
    // `this`, and the callbacks would dangle once the Listener was moved or gone.
    auto got = this->got;
    subscription = stream.listen(
        [got](const ByteChunk& chunk) {
          got->bytes.insert(got->bytes.end(), chunk.begin(), chunk.end());
          ++got->events;
        },
        [got](std::exception_ptr e) { got->error = e; }, [got] { got->done = true; });
  }
};

class AudioBodyTest : public testing::FetchPolicyFixture {};

// Sends each answer in pieces and compares what the listener got with the window. In the first
// case the pieces end at file bytes 3, 7, 17 and 300: the first lies before the window [5, 15),
// the second gives two bytes of it, the third gives eight, and the last is read away.
TEST_F(AudioBodyTest, TheBodyIsTheWindowWhateverTheServerSent) {
  const std::string file = fileBytes(300);
  const struct {
    const char* name;
    AudioRange range;
    int status;
    network::HttpHeaders headers;
    std::string sent;
    // Sizes of the successive pushes. They must add up to the length of `sent`, or part of the
    // body would not be sent.
    std::vector<std::size_t> pieces;
    std::string expected;
  } cases[] = {
      {"a whole file for a range, cut across pieces", {5, 15}, 200, {{"Content-Length", "300"}}, file, {3, 4, 10, 283},
       file.substr(5, 10)},
      {"a whole file for an open range", {290, std::nullopt}, 200, {{"Content-Length", "300"}}, file, {100, 200},
       file.substr(290)},
      {"a whole file without a length", {10, 20}, 200, {}, file, {300}, file.substr(10, 10)},
      {"a whole file for no range", {}, 200, {{"Content-Length", "300"}}, file, {150, 150}, file},
      {"a range", {100, 200}, 206, {{"Content-Range", "bytes 100-199/300"}, {"Content-Length", "100"}},
       file.substr(100, 100), {1, 99}, file.substr(100, 100)},
      {"a range with bytes past it", {100, 110}, 206, {{"Content-Range", "bytes 100-109/300"}},
       file.substr(100, 30), {30}, file.substr(100, 10)},
      {"an empty window", {100, std::nullopt}, 200, {{"Content-Length", "100"}}, file.substr(0, 100), {100}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    auto opened = open(c.range);
    exchange(0).respond(c.status, c.headers);
    loop.runUntilIdle();
    ASSERT_EQ(errorText(opened.response.errorPtr()), "none");
    Listener body(opened.response.get().body(policy, {}, opened.drain));
    std::size_t at = 0;
    for (std::size_t piece : c.pieces) {
      exchange(0).push(c.sent.substr(at, piece));
      at += piece;
      // Run between pushes so that one piece is handled before the next is there, and the window's
      // edges fall where the table puts them.
      loop.runUntilIdle();
    }
    exchange(0).end();
    loop.runUntilIdle();
    EXPECT_EQ(textOf(body.got->bytes), c.expected);
    EXPECT_TRUE(body.got->done);
    EXPECT_EQ(body.got->error, nullptr);
    // At most 285 bytes follow the window in these cases, far below kDrainByteLimit, so the drain
    // reaches the body's end and keeps the connection.
    EXPECT_TRUE(opened.drain.isCompleted());
    EXPECT_FALSE(exchange(0).canceled) << "what followed the window was read away";
  }
}

TEST_F(AudioBodyTest, BytesPastTheWindowAreReadAwayUpTo64KiBThenTheConnectionIsDropped) {
  auto opened = open({0, 10});
  // The declared length is far beyond what a drain reads away, so the response cannot be finished
  // by reading on.
  exchange(0).respond(200, {{"Content-Length", "10000000"}});
  loop.runUntilIdle();
  Listener body(opened.response.get().body(policy, {}, opened.drain));
  exchange(0).push(fileBytes(10));
  loop.runUntilIdle();
  // The listener is done with the tenth byte, while the drain of what follows has still to run:
  // the two ends are separate.
  EXPECT_TRUE(body.got->done);
  EXPECT_EQ(body.got->bytes.size(), 10u);
  EXPECT_FALSE(opened.drain.isCompleted());
  int pushes = 0;
  // The clock is not moved here, so the byte limit ends the drain and not the two seconds. 16
  // pushes of 4096 bytes make 65,536; the bound of 20 stops the loop if no drop comes.
  for (; pushes < 20 && !exchange(0).canceled; ++pushes) {
    exchange(0).push(std::string(4096, 'x'));
    loop.runUntilIdle();
  }
  EXPECT_TRUE(exchange(0).canceled);
  EXPECT_EQ(pushes, 16) << "dropped once 64 KiB were read";
  EXPECT_TRUE(opened.drain.isCompleted());
  EXPECT_EQ(body.got->bytes.size(), 10u);
}

TEST_F(AudioBodyTest, ABodyWithoutBytesForTheIdleDeadlineFailsAsStalled) {
  const AudioFetchResponse response = openedRange(0, 1000);
  DrainCompletion drain;
  Listener body(policy.abortableBody(response, {}, 20s, drain));
  loop.runUntilIdle();
  // Three waits of 19 s make 57 s in all, so a deadline counted once from the start of the body
  // would have fired here.
  for (int i = 0; i < 3; ++i) {
    loop.advance(19s);
    exchange(0).push("abc");
    loop.runUntilIdle();
  }
  EXPECT_EQ(body.got->error, nullptr) << "each piece restarts the deadline";
  // 19,999 ms after the last piece is still in time; the next millisecond completes the 20 s.
  loop.advance(19999ms);
  EXPECT_EQ(body.got->error, nullptr);
  loop.advance(1ms);
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<TimeoutError>(body.got->error));
  EXPECT_EQ(errorText(body.got->error), "the audio body stalled");
  EXPECT_TRUE(body.got->done);
  EXPECT_EQ(textOf(body.got->bytes), "abcabcabc");
  EXPECT_TRUE(exchange(0).canceled) << "a stalled connection is dropped";
  EXPECT_TRUE(drain.isCompleted());

  // A piece that comes after the failure must not reach the listener, which has already had its
  // error and its end.
  exchange(0).push("late");
  loop.runUntilIdle();
  EXPECT_EQ(textOf(body.got->bytes), "abcabcabc");
}

TEST_F(AudioBodyTest, WithoutAnIdleDeadlineABodyMayWaitForAnHour) {
  const AudioFetchResponse response = openedRange(0, 1000);
  DrainCompletion drain;
  Listener body(policy.abortableBody(response, {}, std::nullopt, drain));
  loop.advance(1h);
  exchange(0).push("abc");
  loop.runUntilIdle();
  EXPECT_EQ(body.got->error, nullptr);
  EXPECT_EQ(textOf(body.got->bytes), "abc");
  EXPECT_FALSE(drain.isCompleted());
  // The body is still open with 997 of its 1000 bytes to come, so it is drained rather than left
  // listening when the test ends.
  policy.drainResponse(response);
}

TEST_F(AudioBodyTest, TheIdleDeadlineStartsWhenTheBodyIsListenedTo) {
  const AudioFetchResponse response = openedRange(0, 1000);
  DrainCompletion drain;
  auto stream = policy.abortableBody(response, {}, 20s, drain);
  // These 30 s pass before anyone listens. Counted from abortableBody the deadline would have run
  // out after 20 s; counted from the listen it fires 50 s after the stream was made.
  loop.advance(30s);
  Listener body(stream);
  loop.advance(19s);
  EXPECT_EQ(body.got->error, nullptr);
  loop.advance(1s);
  EXPECT_TRUE(async::isError<TimeoutError>(body.got->error));
}

// An abort ends the body (it is no error), drops the connection and
// completes the drain, at whichever point of the body it comes.
TEST_F(AudioBodyTest, AnAbortEndsTheBody) {
  const struct {
    const char* name;
    // False: the stream is taken before the abort but listened to only after it.
    bool listenFirst;
    int piecesBefore;
    bool abortFirst;
  } cases[] = {
      {"before the body is listened to", false, 0, false},
      {"before any byte", true, 0, false},
      {"after some bytes", true, 2, false},
      {"already fired when the body is taken", true, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    rpc::AbortController abort;
    auto opened = open({0, 100}, nullptr, abort.signal());
    exchange(0).respond(206, {{"Content-Range", "bytes 0-99/100"}});
    loop.runUntilIdle();
    ASSERT_EQ(errorText(opened.response.errorPtr()), "none");
    // In this case the signal is fired a second time below, and the repeat must change nothing.
    if (c.abortFirst) abort.abort(std::make_exception_ptr(StateError("stop")));
    auto stream = policy.abortableBody(opened.response.get(), abort.signal(), 20s, opened.drain);
    // Optional because the listener is made at one of two points, before the abort or after it.
    std::optional<Listener> body;
    if (c.listenFirst) body.emplace(stream);
    for (int i = 0; i < c.piecesBefore; ++i) {
      exchange(0).push("0123456789");
      loop.runUntilIdle();
    }
    abort.abort(std::make_exception_ptr(StateError("stop")));
    loop.runUntilIdle();
    if (!body) body.emplace(stream);
    exchange(0).push("late");
    // A minute is well past the 20 s idle deadline: after an abort neither the late piece nor a
    // TimeoutError may reach the listener.
    loop.advance(1min);
    EXPECT_TRUE(body->got->done);
    EXPECT_EQ(body->got->error, nullptr) << errorText(body->got->error);
    EXPECT_EQ(body->got->bytes.size(), static_cast<std::size_t>(10 * c.piecesBefore));
    EXPECT_TRUE(opened.drain.isCompleted());
    // Either flag means that the connection was dropped; the test does not fix which way the abort
    // takes, since the signal was given to the open as well as to the body.
    EXPECT_TRUE(exchange(0).aborted || exchange(0).canceled);
  }
}

TEST_F(AudioBodyTest, AnEmptyWindowEndsAtOnceAlsoWhenTheAbortHasFired) {
  rpc::AbortController abort;
  auto opened = open({100, std::nullopt}, nullptr, abort.signal());
  exchange(0).respond(200, {{"Content-Length", "100"}});
  loop.runUntilIdle();
  ASSERT_EQ(errorText(opened.response.errorPtr()), "none");
  abort.abort(std::make_exception_ptr(StateError("stop")));
  Listener body(policy.abortableBody(opened.response.get(), abort.signal(), 20s, opened.drain));
  loop.runUntilIdle();
  EXPECT_TRUE(body.got->done);
  EXPECT_EQ(body.got->error, nullptr);
  // No byte and no end of the body was sent and the clock stood still, so neither the body's end
  // nor the two seconds can have completed the drain.
  EXPECT_TRUE(opened.drain.isCompleted());
}

TEST_F(AudioBodyTest, AListenerThatLeavesHasTheRestReadAway) {
  const AudioFetchResponse response = openedRange(0, 100);
  DrainCompletion drain;
  {
    // The block ends the subscription after 10 of the 100 bytes, with the connection still open.
    Listener body(policy.abortableBody(response, {}, 20s, drain));
    exchange(0).push("0123456789");
    loop.runUntilIdle();
    EXPECT_EQ(body.got->bytes.size(), 10u);
  }
  loop.runUntilIdle();
  EXPECT_FALSE(drain.isCompleted());
  EXPECT_FALSE(exchange(0).canceled);
  // The outstanding 90 bytes and the end let the drain finish by reading, so the connection need
  // not be dropped.
  exchange(0).push(std::string(90, 'x'));
  exchange(0).end();
  loop.runUntilIdle();
  EXPECT_TRUE(drain.isCompleted());
  EXPECT_FALSE(exchange(0).canceled) << "the rest arrived within the drain's limits";

  // A rest that never comes is given up after the drain's two seconds.
  fresh();
  const AudioFetchResponse silent = openedRange(0, 100);
  DrainCompletion silentDrain;
  {
    // This listener leaves before a byte has come. The drain's own two seconds apply from then on,
    // not the 20 s idle deadline of the body.
    Listener body(policy.abortableBody(silent, {}, 20s, silentDrain));
    loop.runUntilIdle();
  }
  loop.advance(1999ms);
  EXPECT_FALSE(silentDrain.isCompleted());
  loop.advance(1ms);
  EXPECT_TRUE(silentDrain.isCompleted());
  EXPECT_TRUE(exchange(0).canceled);
}

TEST_F(AudioBodyTest, ABodyThatBreaksFailsWithTheTransportsErrorAndCountsAsDrained) {
  const AudioFetchResponse response = openedRange(0, 100);
  DrainCompletion drain;
  Listener body(policy.abortableBody(response, {}, 20s, drain));
  exchange(0).push("0123456789");
  // Follows the push with no run of the loop between, so the ten bytes must still be handed on
  // before the error.
  exchange(0).fail(std::make_exception_ptr(network::HttpProtocolError("body cut short")));
  loop.runUntilIdle();
  EXPECT_EQ(body.got->bytes.size(), 10u);
  EXPECT_TRUE(async::isError<network::HttpProtocolError>(body.got->error));
  EXPECT_TRUE(body.got->done);
  EXPECT_TRUE(drain.isCompleted());
}

TEST_F(AudioBodyTest, DrainResponseReadsTheRestAwayWithinItsLimits) {
  const struct {
    const char* name;
    std::function<void(network::testing::FakeExchange&)> send;
    // How far the clock must move before the drain gives up; 0 ms where the bytes sent decide
    // alone.
    std::chrono::milliseconds wait;
    bool dropped;
  } cases[] = {
      {"a short rest", [](auto& e) { e.push("rest"); e.end(); }, 0ms, false},
      {"more than 64 KiB", [](auto& e) { e.push(std::string(64 * 1024, 'x')); }, 0ms, true},
      {"a rest that stalls", [](auto& e) { e.push("some"); }, 2000ms, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // The range promises 100,000 bytes, more than the 65,536 a drain reads, so the second case
    // meets the byte limit before the body's end.
    const AudioFetchResponse response = openedRange(0, 100'000);
    auto drained = policy.drainResponse(response);
    c.send(exchange(0));
    loop.runUntilIdle();
    if (c.wait > 0ms) {
      loop.advance(c.wait - 1ms);
      EXPECT_FALSE(drained.isCompleted());
      loop.advance(1ms);
    }
    EXPECT_TRUE(drained.isCompleted());
    EXPECT_FALSE(drained.hasError());
    EXPECT_EQ(exchange(0).canceled, c.dropped);
    // Asked after the drain has finished: the same future must come back, not a new drain of a
    // response already read.
    auto again = policy.drainResponse(response);
    EXPECT_TRUE(again.isSameAs(drained)) << "every call answers the same completion";
  }
}

TEST_F(AudioBodyTest, DrainingAResponseWhoseBodyIsListenedToEndsTheBody) {
  const AudioFetchResponse response = openedRange(0, 100);
  DrainCompletion drain;
  Listener body(policy.abortableBody(response, {}, 20s, drain));
  exchange(0).push("0123456789");
  loop.runUntilIdle();
  // Takes the body away from its listener: the stream ends without an error, and the 90 bytes sent
  // later go to the drain, so the listener's count stays at 10.
  auto drained = policy.drainResponse(response);
  loop.runUntilIdle();
  EXPECT_TRUE(body.got->done);
  EXPECT_EQ(body.got->bytes.size(), 10u);
  exchange(0).push(std::string(90, 'x'));
  exchange(0).end();
  loop.runUntilIdle();
  EXPECT_TRUE(drained.isCompleted());
  EXPECT_TRUE(drain.isCompleted());
  EXPECT_EQ(body.got->bytes.size(), 10u);
}

TEST_F(AudioBodyTest, ABodyIsTakenOnce) {
  const AudioFetchResponse response = openedRange(0, 100);
  DrainCompletion drain;
  Listener first(policy.abortableBody(response, {}, 20s, drain));
  // Has a drain completion of its own, so that its failure cannot be mistaken for the first
  // body's. The first listener must go on receiving as if the second call had not been made.
  Listener second(policy.abortableBody(response, {}, 20s, DrainCompletion()));
  exchange(0).push("0123456789");
  loop.runUntilIdle();
  EXPECT_EQ(first.got->bytes.size(), 10u);
  EXPECT_TRUE(async::isError<StateError>(second.got->error));
  EXPECT_TRUE(second.got->bytes.empty());
  policy.drainResponse(response);
}

TEST_F(AudioBodyTest, CompletingTheDrainIsIdempotent) {
  const AudioFetchResponse response = openedRange(0, 10);
  DrainCompletion drain;
  Listener body(policy.abortableBody(response, {}, 20s, drain));
  drain.complete();  // the caller gave up waiting for it
  exchange(0).push("0123456789");
  // The body's end has the policy complete a drain that the caller has already completed, which
  // must not disturb the end of the stream.
  exchange(0).end();
  loop.runUntilIdle();
  EXPECT_TRUE(body.got->done);
  EXPECT_TRUE(drain.isCompleted());
  drain.complete();
}

}  // namespace
}  // namespace yosk::player::cache
