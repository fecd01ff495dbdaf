/*
 * Exercises ContainerFileWriter and ContainerFileReader against real files in a temporary folder:
 * modes and file kinds, when written bytes become visible, short reads, a full device, and a whole
 * encrypted container. The fixture's loop is run by hand, so a test that reads through a future
 * calls runUntilIdle before it looks at the answer. Visibility is checked by opening a fresh
 * reader each time, since that is the view the container code relies on.
 */
#include "features/player/data/cache/container_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/storage/file_io.h"
#include "core/storage/file_system_error.h"
#include "core/storage/testing/temp_dir.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/encrypted_chunk_codec.h"
#include "features/player/data/cache/encrypted_container_writer.h"
#include "features/player/data/cache/testing/container_test_support.h"

namespace yosk::player::cache {
namespace {

namespace fs = std::filesystem;
using testing::errorText;
using testing::patternBytes;

// lstat reports on a link itself rather than its target. The mask drops the file type bits and
// keeps the permission, set-id and sticky bits.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

ByteChunk fileBytes(const fs::path& p) { return storage::fileio::readAllBytes(p); }

class ContainerFileTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
};

TEST_F(ContainerFileTest, FilesAre0600InFoldersMade0700WhateverTheUmask) {
  // With a umask of 0 the system takes no bits away, so the modes checked below can come only from
  // the modes the writer asked for. The old umask returns before the checks, as it belongs to the
  // whole process.
  const mode_t previous = ::umask(0);
  const fs::path file = dir / "audio_cache/nested/a.enc";
  auto writer = ContainerFileWriter::create(file);
  writer->close();
  ::umask(previous);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(dir / "audio_cache"), 0700u);
  EXPECT_EQ(modeOf(dir / "audio_cache/nested"), 0700u);

  // A file that was there is truncated and loses its looser mode.
  const fs::path old = dir / "old.enc";
  const ByteChunk content = patternBytes(10, 1);
  storage::fileio::writeNewFileSynced(old, content, 0644);
  ContainerFileWriter::create(old)->close();
  EXPECT_EQ(modeOf(old), 0600u);
  EXPECT_TRUE(fileBytes(old).empty());
}

TEST_F(ContainerFileTest, OnlyRegularFilesAreWrittenOrRead) {
  const fs::path target = dir / "target.enc";
  const ByteChunk content = patternBytes(10, 1);
  storage::fileio::writeNewFileSynced(target, content, 0600);
  fs::create_symlink(target, dir / "link.enc");
  fs::create_directory(dir / "folder.enc");
  // An ordinary blocking open of a FIFO waits for the other end, so this entry also shows that
  // create and open answer at once instead of hanging the loop thread.
  ASSERT_EQ(::mkfifo((dir / "fifo.enc").c_str(), 0600), 0);
  for (const char* name : {"link.enc", "folder.enc", "fifo.enc"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ContainerFileWriter::create(dir / name), storage::FileSystemError);
    EXPECT_THROW(ContainerFileReader::open(dir / name), storage::FileSystemError);
  }
  // A writer that followed the link would have truncated the target even without writing a byte,
  // so the full content is compared.
  EXPECT_EQ(fileBytes(target), content) << "nothing was written through the link";
  EXPECT_THROW(ContainerFileReader::open(dir / "missing.enc"), storage::FileSystemError);
}

TEST_F(ContainerFileTest, FlushedBytesAreSeenByAReaderThatOpensTheFileAnew) {
  const fs::path file = dir / "a.enc";
  auto writer = ContainerFileWriter::create(file);
  const ByteChunk first = patternBytes(1'000, 1);
  writer->write(first);
  EXPECT_EQ(ContainerFileReader::open(file)->length(), 0u) << "held until flushed";
  writer->flush();
  EXPECT_EQ(fileBytes(file), first);
  // More than the buffer goes out at once.
  const ByteChunk big = patternBytes(2 * 1024 * 1024, 2);
  // No flush follows this write, yet the next check expects 1,000 + 2,097,152 = 2,098,152 bytes in
  // the file.
  writer->write(big);
  EXPECT_EQ(ContainerFileReader::open(file)->length(), first.size() + big.size());
  writer->write(first);
  // sync must also push out what is still held: the second 1,000 bytes bring the length to
  // 2,099,152 without a call to flush.
  writer->sync();
  EXPECT_EQ(ContainerFileReader::open(file)->length(), 2 * first.size() + big.size());
  writer->close();
  // Closing twice must do no harm; only a write after the close is an error.
  writer->close();
  EXPECT_THROW(writer->write(first), StateError);
}

TEST_F(ContainerFileTest, ReadsAreShortOnlyAtTheEnd) {
  const fs::path file = dir / "a.enc";
  const ByteChunk content = patternBytes(100, 3);
  storage::fileio::writeNewFileSynced(file, content, 0600);
  auto reader = ContainerFileReader::open(file);
  struct Case {
    std::uint64_t offset;
    std::size_t length;
    std::size_t expected;
  };
  // With 100 bytes in the file, 20 bytes asked for at 90 give the 10 that remain. At 100 and at
  // 500 the answer is an empty chunk, not an error.
  for (const Case& k : {Case{0, 100, 100}, Case{10, 20, 20}, Case{90, 20, 10}, Case{100, 5, 0}, Case{500, 5, 0},
                        Case{0, 0, 0}}) {
    auto read = reader->reader()(k.offset, k.length);
    loop.runUntilIdle();
    EXPECT_EQ(read.get(), testing::slice(content, k.offset, k.expected));
  }
  reader->close();
  // After close the failure arrives through the future; the call itself does not throw.
  auto closed = reader->read(0, 1);
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<StateError>(closed.errorPtr()));
}

TEST_F(ContainerFileTest, AFullDeviceIsTheCacheStorageExhaustion) {
  // On Linux every write to /dev/full fails with ENOSPC, which gives a full disk without filling
  // one. writeFully takes a bare descriptor, so no ContainerFileWriter is needed here.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const ByteChunk bytes = patternBytes(10, 1);
  EXPECT_THROW(detail::writeFully(fd, bytes, "/dev/full"), CacheStorageExhaustedException);
  ::close(fd);
}

TEST_F(ContainerFileTest, AContainerWrittenToAFileDecryptsFromIt) {
  EncryptedChunkCodec codec;
  const auto key = testing::keyOf(5);
  const ByteChunk plaintext = patternBytes(200'000, 4);
  const ChunkContainerHeader header = codec.buildHeader(plaintext.size());
  const fs::path file = dir / "audio_cache/t.enc.tmp";
  auto writer = ContainerFileWriter::create(file);
  // The header goes in first and by hand, because the body writer adds only the chunks after it.
  writer->write(codec.serializeHeader(header));
  std::vector<std::uint64_t> visible;
  auto body = async::StreamController<ByteChunk>::singleSubscription();
  auto done = writeEncryptedContainerBody(
      body.stream(), codec, header, key,
      [&](std::uint64_t, std::uint64_t) { visible.push_back(ContainerFileReader::open(file)->length()); }, writer, {},
      "t", true);
  body.add(plaintext);
  body.close();
  loop.runUntilIdle();
  EXPECT_EQ(errorText(done.errorPtr()), "none");
  writer->sync();
  writer->close();
  // The 200,000 bytes make three chunks of 65,536 and one of 3,392, each 16 bytes longer once
  // encrypted. After the 54-byte header that ends at 54 + 3 * 65,552 + 3,408 = 200,118. Each
  // length was read inside the progress callback, so a chunk must be flushed before its progress
  // is reported.
  EXPECT_EQ(visible, (std::vector<std::uint64_t>{54 + 65'552, 54 + 2 * 65'552, 54 + 3 * 65'552, 200'118}));

  auto reader = ContainerFileReader::open(file);
  header.validatePhysicalLength(reader->length());
  auto read = codec.readHeader(reader->reader());
  loop.runUntilIdle();
  EXPECT_EQ(read.get(), header);
  auto range = codec.decryptRange(header, key, 70'000, 60'000, reader->reader());
  loop.runUntilIdle();
  EXPECT_EQ(range.get(), testing::slice(plaintext, 60'000, 70'000));
}

}  // namespace
}  // namespace yosk::player::cache
