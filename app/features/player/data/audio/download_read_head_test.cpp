// The read head on the virtual clock: readers wait for exactly the chunk
// they need, and every end of the writer (finished, promoted, failed)
// releases them.
#include "features/player/data/audio/download_read_head.h"

#include <gtest/gtest.h>

#include "core/async/testing/recorder.h"
#include "core/storage/testing/temp_dir.h"
#include "features/player/data/audio/testing/source_test_support.h"

namespace yosk::player {
namespace {

namespace fs = std::filesystem;
using namespace testing;

class DownloadReadHeadTest : public ::testing::Test {
 protected:
  // Callbacks still queued run before the trap is read, so an error raised by the last step of a
  // test is counted too.
  ~DownloadReadHeadTest() override {
    loop.runUntilIdle();
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }
  cache::ChunkContainerHeader headerOf(std::uint64_t length) { return cache::EncryptedChunkCodec().buildHeader(length); }

  async::ManualEventLoop loop;
  async::testing::UncaughtTrap uncaught;
  storage::testing::TempDir dir;
  fs::path finalFile = dir / "final.enc";
  fs::path writtenFile = dir / "final.enc.tmp";
  // The callback reads the fixture's finalFile at each call, so the path must stay declared above
  // the head that uses it.
  DownloadReadHead head{[this] { return finalFile; }};
};

TEST_F(DownloadReadHeadTest, AReaderWaitsForItsOwnChunkOnly) {
  EXPECT_THROW(head.header(), StateError);
  auto ready = head.ready();
  loop.runUntilIdle();
  EXPECT_FALSE(ready.isCompleted());
  // Five bytes past three whole chunks make four chunks, numbered 0 to 3, and the last one holds
  // only 5 bytes.
  head.beginContainer(headerOf(3 * 65'536 + 5), writtenFile);
  loop.runUntilIdle();
  EXPECT_TRUE(ready.isCompleted());
  EXPECT_EQ(head.plaintextLength(), 3u * 65'536 + 5);
  EXPECT_EQ(head.header().plaintextLength, 3u * 65'536 + 5);

  auto first = head.awaitChunk(0);
  auto second = head.awaitChunk(1);
  auto last = head.awaitChunk(3);
  loop.runUntilIdle();
  EXPECT_EQ(head.waitingReaders(), 3u);
  // The argument is a count, not an index: after 1 only chunk 0 is below it, and after 2 chunk 1
  // is as well.
  head.chunkCommitted(1);
  loop.runUntilIdle();
  EXPECT_TRUE(first.isCompleted());
  EXPECT_FALSE(second.isCompleted()) << "chunk 1 is released by chunk 0";
  EXPECT_EQ(head.waitingReaders(), 2u);
  head.chunkCommitted(2);
  loop.runUntilIdle();
  EXPECT_TRUE(second.isCompleted());
  EXPECT_FALSE(last.isCompleted());
  // The writer ends without the chunk (a body cut at a chunk boundary): the
  // reader is released and finds it missing.
  head.writingFinished();
  loop.runUntilIdle();
  EXPECT_TRUE(last.isCompleted());
  EXPECT_EQ(head.committedChunks(), 2u);
  EXPECT_EQ(head.waitingReaders(), 0u);
}

TEST_F(DownloadReadHeadTest, AFailureReleasesEveryWaiterAndTheFirstOneStays) {
  auto ready = head.ready();
  auto waiting = head.awaitChunk(0);
  loop.runUntilIdle();
  auto first = std::make_exception_ptr(std::runtime_error("first"));
  head.fail(first);
  head.fail(std::make_exception_ptr(std::runtime_error("second")));
  loop.runUntilIdle();
  EXPECT_TRUE(ready.isCompleted()) << "a failure makes the head ready";
  EXPECT_TRUE(waiting.isCompleted());
  // Waiters complete without an error even on a failure, so a reader has to look at failure()
  // after it wakes.
  EXPECT_EQ(waiting.errorPtr(), nullptr);
  EXPECT_EQ(head.failure(), first);
  auto later = head.awaitChunk(7);
  loop.runUntilIdle();
  EXPECT_TRUE(later.isCompleted()) << "a failed head makes nobody wait";
}

TEST_F(DownloadReadHeadTest, ACommittedSharedTransferHasEveryChunk) {
  struct Case {
    std::uint64_t length, chunks;
  };
  // The lengths sit around the chunk boundary: 65,536 bytes fill one chunk, one byte more opens a
  // second, and 5 * 65,536 - 1 = 327,679 still needs five.
  for (const auto& c : std::vector<Case>{{1, 1}, {65'536, 1}, {65'537, 2}, {5 * 65'536 - 1, 5}}) {
    DownloadReadHead shared([this] { return finalFile; });
    shared.serveCommitted(headerOf(c.length));
    EXPECT_EQ(shared.committedChunks(), c.chunks) << c.length;
    EXPECT_TRUE(shared.isPromoted());
    EXPECT_TRUE(shared.isWritingFinished());
    EXPECT_TRUE(shared.isReady());
    EXPECT_EQ(shared.activeReadFile(), finalFile);
  }
}

TEST_F(DownloadReadHeadTest, ReadsTheFileBeingWrittenUntilItMovesOrIsPromoted) {
  head.beginContainer(headerOf(10), writtenFile);
  // beginContainer() only names the file. As long as nothing exists under that name, the head
  // answers with the cache file.
  EXPECT_EQ(head.activeReadFile(), finalFile) << "nothing written yet";
  putFile(writtenFile, cache::ByteChunk(60, 1));
  EXPECT_EQ(head.activeReadFile(), writtenFile);
  fs::rename(writtenFile, finalFile);
  EXPECT_EQ(head.activeReadFile(), finalFile);
  // The written file exists again at this point, so only the promoted flag can turn the head to
  // the cache file.
  putFile(writtenFile, cache::ByteChunk(60, 1));
  head.promoted();
  EXPECT_EQ(head.activeReadFile(), finalFile);
}

}  // namespace
}  // namespace yosk::player
