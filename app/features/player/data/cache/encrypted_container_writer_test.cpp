/*
 * Drives the container writer with an in-memory output, a hand-fed body stream and an event loop
 * that runs only when told to. A test starts the writer, feeds and closes the body, runs the loop
 * until idle, then inspects the future, the recorded events and the bytes. Together the cases pin
 * the order of write, flush and report, the points where an abort is noticed, the errors passed
 * on, and the independence of the result from the way the body is cut.
 */
#include "features/player/data/cache/encrypted_container_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/testing/container_test_support.h"
#include "features/player/data/cache/testing/memory_container.h"

namespace yosk::player::cache {
namespace {

using ::testing::ElementsAre;
using testing::errorText;
using testing::keyOf;
using testing::MemoryOutput;
using testing::patternBytes;
using testing::slice;

constexpr std::uint64_t C = ChunkContainerHeader::kChunkSize;

// A single-subscription stream serves one writer, so tests that start several replace `body`
// before each start, and `out` or `log` where old records would disturb the checks.
class WriterTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  EncryptedChunkCodec codec;
  std::vector<std::uint8_t> key = keyOf(9);
  std::shared_ptr<MemoryOutput> out = std::make_shared<MemoryOutput>();
  async::StreamController<ByteChunk> body = async::StreamController<ByteChunk>::singleSubscription();
  std::vector<std::string> log;

  // Each report goes into both lists: `log` shows reports alone, while `out->events` places them
  // among the output's own writes and flushes, which is what makes their order testable.
  async::Future<void> start(const ChunkContainerHeader& header, bool flushPerChunk, ShouldAbort abort = {}) {
    return writeEncryptedContainerBody(
        body.stream(), codec, header, key,
        [this](std::uint64_t chunks, std::uint64_t bytes) {
          log.push_back("committed " + std::to_string(chunks) + "/" + std::to_string(bytes));
          out->events.push_back(log.back());
        },
        out, std::move(abort), "t1", flushPerChunk);
  }

  // The last piece is whatever remains. `piece` must not be zero, or the loop would never advance.
  void feed(const ByteChunk& plaintext, std::size_t piece) {
    for (std::size_t at = 0; at < plaintext.size(); at += piece) body.add(slice(plaintext, at, piece));
  }
};

// Each write is the plaintext plus a 16-byte tag: 65536 + 16 = 65552, and 5 + 16 = 21 for the last
// chunk. Pieces of 50000 bytes do not line up with the chunks, so the first two chunks are
// assembled in the buffer.
TEST_F(WriterTest, EachChunkIsWrittenAndFlushedBeforeItIsReported) {
  const ChunkContainerHeader header = codec.buildHeader(2 * C + 5);
  auto done = start(header, true);
  feed(patternBytes(2 * C + 5, 1), 50'000);
  body.close();
  loop.runUntilIdle();
  EXPECT_EQ(errorText(done.errorPtr()), "none");
  EXPECT_THAT(out->events, ElementsAre("write 65552", "flush", "committed 1/65536", "write 65552", "flush",
                                       "committed 2/131072", "write 21", "flush", "committed 3/131077"));
  EXPECT_EQ(out->flushedBytes(), out->bytes().size());
}

// The single piece holds both chunks, so neither passes through the buffer; the last write is 1 +
// 16 = 17 bytes.
TEST_F(WriterTest, WithoutFlushPerChunkNothingIsFlushed) {
  const ChunkContainerHeader header = codec.buildHeader(C + 1);
  auto done = start(header, false);
  feed(patternBytes(C + 1, 1), C + 1);
  body.close();
  loop.runUntilIdle();
  EXPECT_EQ(errorText(done.errorPtr()), "none");
  EXPECT_THAT(out->events, ElementsAre("write 65552", "committed 1/65536", "write 17", "committed 2/65537"));
}

// The first piece stops 10 bytes short of a chunk, so it causes one question and no write. The
// second causes three: one for itself, one for the chunk its first 10 bytes complete, and one for
// the last chunk made of the other 10. Closing the body causes the fifth.
TEST_F(WriterTest, TheAbortTestIsAskedBeforeEachPieceEachChunkAndAtTheEnd) {
  const ChunkContainerHeader header = codec.buildHeader(C + 10);
  auto done = start(header, true, [this] {
    log.push_back("asked");
    return false;
  });
  body.add(patternBytes(C - 10, 1));
  body.add(patternBytes(20, 2));
  body.close();
  loop.runUntilIdle();
  EXPECT_EQ(errorText(done.errorPtr()), "none");
  EXPECT_THAT(log, ElementsAre("asked", "asked", "asked", "committed 1/65536", "asked", "committed 2/65546",
                               "asked"));
}

TEST_F(WriterTest, AnAbortFailsTheWriteAtTheNextQuestionAndStopsTheBody) {
  // The n-th question says stop: before a piece, before a chunk, at the end.
  struct Case {
    int stopAt;
    std::vector<std::string> committed;
  };
  // Question 3 comes before the first chunk and question 4 before the second, hence no report and
  // one report. Question 5 comes at the end: both chunks are already written, yet the write still
  // fails.
  for (const Case& k : {Case{1, {}}, Case{3, {}}, Case{4, {"committed 1/65536"}},
                        Case{5, {"committed 1/65536", "committed 2/65546"}}}) {
    SCOPED_TRACE(k.stopAt);
    out = std::make_shared<MemoryOutput>();
    body = async::StreamController<ByteChunk>::singleSubscription();
    log.clear();
    int asked = 0;
    auto done = start(codec.buildHeader(C + 10), true, [&] { return ++asked >= k.stopAt; });
    loop.runUntilIdle();
    body.add(patternBytes(C - 10, 1));
    body.add(patternBytes(20, 2));
    body.close();
    loop.runUntilIdle();
    EXPECT_EQ(errorText(done.errorPtr()), "EncryptedContainerWriteAborted: t1");
    EXPECT_TRUE(async::isError<EncryptedContainerWriteAborted>(done.errorPtr()));
    EXPECT_EQ(log, k.committed);
    EXPECT_EQ(asked, k.stopAt) << "nothing is asked once stopped";
    EXPECT_FALSE(body.hasListener());
  }
}

TEST_F(WriterTest, ABodyOfTheWrongLengthFails) {
  struct Case {
    std::uint64_t length;
    std::uint64_t sent;
    std::string expected;
    std::vector<std::string> committed;
  };
  // Pieces are 40000 bytes, which decides what is committed before the failure. For 130000 the
  // first two pieces complete one chunk, the third brings the total to 120000, and the last piece
  // of 10001 is refused. For 65536 the second piece, 25537 bytes, is refused whole, so even the
  // chunk it could have completed is not written.
  for (const Case& k : {
           Case{70'000, 1'000, "short download for t1: 1000/70000 bytes", {}},
           Case{70'000, C, "short download for t1: 65536/70000 bytes", {"committed 1/65536"}},
           Case{70'000, 70'001, "long download for t1: more than 70000 bytes", {}},
           Case{130'000, 130'001, "long download for t1: more than 130000 bytes", {"committed 1/65536"}},
           Case{C, C + 1, "long download for t1: more than 65536 bytes", {}},
       }) {
    SCOPED_TRACE(k.expected);
    out = std::make_shared<MemoryOutput>();
    body = async::StreamController<ByteChunk>::singleSubscription();
    log.clear();
    auto done = start(codec.buildHeader(k.length), true);
    feed(patternBytes(k.sent, 3), 40'000);
    body.close();
    loop.runUntilIdle();
    EXPECT_EQ(errorText(done.errorPtr()), k.expected);
    EXPECT_TRUE(async::isError<StateError>(done.errorPtr()));
    EXPECT_EQ(log, k.committed);
    // The output starts without a header here, so its size is the committed chunks alone, each
    // 65536 bytes plus the 16-byte tag.
    EXPECT_EQ(out->bytes().size(), k.committed.size() * (C + 16)) << "no part of a chunk is written";
  }
}

TEST_F(WriterTest, FailuresOfTheBodyTheFileAndTheCallbackPassThrough) {
  {
    auto done = start(codec.buildHeader(100), true);
    body.addError(std::runtime_error("the audio body stalled"));
    loop.runUntilIdle();
    EXPECT_EQ(errorText(done.errorPtr()), "the audio body stalled");
  }
  {
    body = async::StreamController<ByteChunk>::singleSubscription();
    // `out` is shared by all the blocks, so the next one has to clear this failure again.
    out->failWrites = std::make_exception_ptr(CacheStorageExhaustedException());
    auto done = start(codec.buildHeader(100), true);
    body.add(patternBytes(100, 1));
    loop.runUntilIdle();
    EXPECT_TRUE(async::isError<CacheStorageExhaustedException>(done.errorPtr()));
    EXPECT_EQ(errorText(done.errorPtr()), "track cache storage is exhausted");
    EXPECT_FALSE(body.hasListener());
  }
  {
    body = async::StreamController<ByteChunk>::singleSubscription();
    out->failWrites = nullptr;
    auto done = writeEncryptedContainerBody(
        body.stream(), codec, codec.buildHeader(100), key,
        [](std::uint64_t, std::uint64_t) { throw std::runtime_error("callback failed"); }, out, {}, "t1", true);
    body.add(patternBytes(100, 1));
    loop.runUntilIdle();
    EXPECT_EQ(errorText(done.errorPtr()), "callback failed");
  }
  {
    body = async::StreamController<ByteChunk>::singleSubscription();
    // One byte short. The failure comes from creating the cipher, so no piece has to be sent.
    const auto shortKey = keyOf(1, 31);
    auto done = writeEncryptedContainerBody(body.stream(), codec, codec.buildHeader(100), shortKey, {}, out, {},
                                            "t1", true);
    loop.runUntilIdle();
    EXPECT_TRUE(async::isError<ArgumentError>(done.errorPtr()));
    EXPECT_EQ(errorText(done.errorPtr()), "content key must be 32 bytes");
  }
}

TEST_F(WriterTest, HowTheBodyIsCutDoesNotChangeTheContainer) {
  const ByteChunk plaintext = patternBytes(3 * C + 77, 4);
  // The expected bytes and every run use this same header and key; otherwise the containers could
  // not be compared byte for byte.
  const ChunkContainerHeader header = codec.buildHeader(plaintext.size());
  const ByteChunk expected = testing::sealedContainer(header, key, plaintext);
  // The sizes sit around the chunk boundary: C never uses the buffer, C - 1 and C + 1 shift the
  // boundary a little further with each piece, and 2C + 3 completes several chunks from one piece.
  for (const std::size_t piece : {std::size_t{1'000}, std::size_t{C - 1}, std::size_t{C}, std::size_t{C + 1},
                                  std::size_t{2 * C + 3}, plaintext.size()}) {
    SCOPED_TRACE(piece);
    out = std::make_shared<MemoryOutput>();
    const auto head = header.serialize();
    // The writer appends only the body, so the header has to be in the output first.
    out->write(head);
    body = async::StreamController<ByteChunk>::singleSubscription();
    auto done = start(header, false);
    // An empty piece must change neither the chunks nor the count of received bytes.
    body.add({});
    feed(plaintext, piece);
    body.close();
    loop.runUntilIdle();
    EXPECT_EQ(errorText(done.errorPtr()), "none");
    EXPECT_EQ(out->bytes(), expected);
  }
}

}  // namespace
}  // namespace yosk::player::cache
