// The cached encrypted file as a stream source, over real container files:
// what each range answers and really sends, what a broken container leaves
// as evidence, and the check of a cached file before it is used.
#include "features/player/data/audio/encrypted_file_audio_source.h"

#include <gtest/gtest.h>

#include "core/async/testing/recorder.h"
#include "core/storage/file_system_error.h"
#include "core/storage/testing/temp_dir.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/audio/testing/source_test_support.h"

namespace yosk::player {
namespace {

namespace fs = std::filesystem;
using namespace testing;

constexpr std::int64_t kChunk = 65'536;
// Two full chunks and a short third one: 132,072 bytes, with chunk 2 holding only the last 1,000.
// This lets the cases reach both inner boundaries and a partial chunk.
constexpr std::int64_t kLength = 2 * kChunk + 1'000;

// Gives each test that uses it a folder of its own with one intact container. The constructor body
// runs after the member initialisers, so file, plaintext and key are ready when it writes. Members
// are destroyed in reverse order, so loop outlives the trap, the folder and the binding.
class EncryptedFileAudioSourceTest : public ::testing::Test {
 protected:
  EncryptedFileAudioSourceTest() { writeContainer(file, plaintext, key); }
  // Runs what is still queued while the members exist, then fails the test if an error ended up
  // with nobody to handle it.
  ~EncryptedFileAudioSourceTest() override {
    loop.runUntilIdle();
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }

  std::shared_ptr<EncryptedFileAudioSource> source(const cache::ContentKey& with) {
    return std::make_shared<EncryptedFileAudioSource>(file, with, "audio/mpeg", binding, std::string("item"));
  }
  std::shared_ptr<EncryptedFileAudioSource> source() { return source(key); }

  async::ManualEventLoop loop;
  async::testing::UncaughtTrap uncaught;
  storage::testing::TempDir dir;
  fs::path file = dir / "dHJhY2s=.enc";
  cache::ByteChunk plaintext = patternBytes(kLength, 7);
  cache::ContentKey key = contentKeyOf(3);
  std::shared_ptr<AudioSourceBinding> binding =
      std::make_shared<AudioSourceBinding>("track", 4, PlaybackSourceType::cacheHit);
};

// The binding has no snapshot before the first record, ignores the second one, and takes the epoch
// from the caller of snapshot rather than from the evidence.
TEST(AudioSourceBindingTest, KeepsTheFirstEvidenceAndSnapshotsItAtTheGivenEpoch) {
  AudioSourceBinding binding("t-1", 9, PlaybackSourceType::downloadThrough);
  EXPECT_EQ(binding.snapshot(3), std::nullopt);
  auto first = std::make_exception_ptr(std::runtime_error("first"));
  // The fields go by position: 10 bytes expected, 4 received, failed chunk 2, range 100 to 200.
  // The values differ from each other so that a swapped pair would show in the checks below.
  binding.record({AudioFailureStage::transfer, AudioFailureCause::timeout, AudioByteDomain::plaintextRange, 10, 4, 2,
                  100, 200, network::AudioTlsFailureCategory::wrongSystemTime, first});
  // Differs from the first record in stage, cause and error, and leaves the rest empty, so
  // overwriting or merging would be noticed.
  binding.record({AudioFailureStage::decoder, AudioFailureCause::decoder, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  std::make_exception_ptr(std::runtime_error("second"))});
  const auto snapshot = binding.snapshot(3);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->trackId, "t-1");
  EXPECT_EQ(snapshot->selectionEpoch, 3);
  EXPECT_EQ(snapshot->sourceGeneration, 9);
  EXPECT_EQ(snapshot->sourceType, PlaybackSourceType::downloadThrough);
  EXPECT_EQ(snapshot->stage, AudioFailureStage::transfer);
  EXPECT_EQ(snapshot->cause, AudioFailureCause::timeout);
  EXPECT_EQ(snapshot->byteDomain, AudioByteDomain::plaintextRange);
  EXPECT_EQ(snapshot->expectedBytes, 10);
  EXPECT_EQ(snapshot->receivedBytes, 4);
  EXPECT_EQ(snapshot->failedChunk, 2);
  EXPECT_EQ(snapshot->rangeStart, 100);
  EXPECT_EQ(snapshot->rangeEndExclusive, 200);
  EXPECT_EQ(snapshot->tlsCategory, network::AudioTlsFailureCategory::wrongSystemTime);
  // Compares the pointers, so it must be the very same exception object, not one with an equal
  // message.
  EXPECT_EQ(snapshot->error, first);
  // The same evidence asked for again at another epoch: only the argument decides that field.
  EXPECT_EQ(binding.snapshot(8)->selectionEpoch, 8);
}

// Compares the declared offset and length with the bytes that really arrive, for ranges that are
// open, clipped, empty or cross chunks.
TEST_F(EncryptedFileAudioSourceTest, EachRangeDeclaresExactlyTheBytesItSends) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> start, end;
    std::int64_t offset, length;
  };
  // The range from 1,000 to 131,572 takes 64,536 bytes from chunk 0, 65,536 from chunk 1 and 500
  // from chunk 2, which makes 130,572. An end past the data is clipped to 132,072, but a start
  // past it is kept as the offset, 132,077, with length 0.
  const std::vector<Case> cases = {
      {"whole track", std::nullopt, std::nullopt, 0, kLength},
      {"the last ten bytes", kLength - 10, std::nullopt, kLength - 10, 10},
      {"one byte at a chunk boundary", kChunk, kChunk + 1, kChunk, 1},
      {"across two chunk boundaries", 1'000, 2 * kChunk + 500, 1'000, 2 * kChunk - 500},
      {"an end past the data", 100, kLength + 100, 100, kLength - 100},
      {"a start past the data", kLength + 5, std::nullopt, kLength + 5, 0},
      {"an empty range", 300, 300, 300, 0},
  };
  // One source answers all the cases in turn, so a request that left something behind could spoil
  // a later one.
  auto src = source();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = ask(loop, *src, c.start, c.end);
    ASSERT_EQ(a.failure, nullptr) << errorText(a.failure);
    EXPECT_TRUE(a.response.rangesSupported);
    EXPECT_EQ(a.response.sourceLength, kLength);
    EXPECT_EQ(a.response.offset, c.offset);
    EXPECT_EQ(a.response.contentLength, c.length);
    EXPECT_EQ(a.response.contentType, "audio/mpeg");
    EXPECT_TRUE(a.body.done);
    EXPECT_EQ(a.body.error, nullptr) << errorText(a.body.error);
    EXPECT_EQ(static_cast<std::int64_t>(a.body.bytes.size()), c.length) << "declared and sent differ";
    EXPECT_EQ(a.body.bytes, cache::testing::slice(plaintext, c.offset, c.length));
  }
  // Clipped and empty ranges are ordinary answers, so none of the cases may leave evidence.
  EXPECT_EQ(binding->evidence(), std::nullopt);
  EXPECT_EQ(std::any_cast<std::string>(src->tag), "item");
}

// Follows the number of open handles through a request, a full read and an early cancel.
TEST_F(EncryptedFileAudioSourceTest, HoldsNoFileOpenBetweenRequestsAndOpensItOnlyWhenListenedTo) {
  auto src = source();
  // Only the request is run here; its stream exists but has no listener yet.
  auto requested = src->request(kChunk, std::nullopt);
  loop.runUntilIdle();
  ASSERT_TRUE(requested.isCompleted());
  EXPECT_EQ(openHandlesTo(file), 0) << "the header check left the file open";

  // The body opens it once listened to, chunk by chunk, and closes it at its end.
  cache::ByteChunk got;
  bool done = false;
  auto sub = requested.get().stream.listen([&](const cache::ByteChunk& b) { got.insert(got.end(), b.begin(), b.end()); },
                                           {}, [&] { done = true; });
  // Checked before the loop runs again: listening itself opens the file, without waiting for a
  // later turn.
  EXPECT_EQ(openHandlesTo(file), 1);
  loop.runUntilIdle();
  EXPECT_TRUE(done);
  // From 65,536 to the end of 132,072 bytes leaves 66,536.
  EXPECT_EQ(static_cast<std::int64_t>(got.size()), kLength - kChunk);
  EXPECT_EQ(openHandlesTo(file), 0);

  // A listener that leaves early closes it too.
  auto again = src->request(0, std::nullopt);
  loop.runUntilIdle();
  int events = 0;
  auto early = again.get().stream.listen([&](const cache::ByteChunk&) { ++events; });
  // Cancelled before the loop has run, so the file is closed by the cleanup for a departed
  // listener and not by the stream reaching its end.
  early.cancel();
  loop.runUntilIdle();
  EXPECT_EQ(openHandlesTo(file), 0);
}

// Here the request itself fails, before there is a response, and the evidence must carry the same
// exception that the caller gets.
TEST_F(EncryptedFileAudioSourceTest, ABrokenContainerFailsTheRequestWithItsEvidence) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    AudioFailureStage stage;
    AudioFailureCause cause;
    std::optional<std::int64_t> expected, received;
  };
  // Measured while the container is intact; the cut case expects this size and receives 5 bytes
  // fewer.
  const auto physical = static_cast<std::int64_t>(fs::file_size(file));
  const std::vector<Case> cases = {
      {"cut short", [&] { fs::resize_file(file, physical - 5); }, AudioFailureStage::container,
       AudioFailureCause::integrity, physical, physical - 5},
      {"gone", [&] { fs::remove(file); }, AudioFailureStage::read, AudioFailureCause::unknown, std::nullopt,
       std::nullopt},
      {"a foreign header",
       [&] {
         // Changing one byte keeps the length, so the failure comes from reading the header and
         // not from the length check. That is why no byte counts are expected for this case.
         auto bytes = storage::fileio::readAllBytes(file);
         bytes[0] = 'X';
         putFile(file, bytes);
       },
       AudioFailureStage::read, AudioFailureCause::integrity, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from a fresh container. Removing a file that the case before already
    // deleted is no error for fs::remove.
    fs::remove(file);
    writeContainer(file, plaintext, key);
    c.damage();
    // A new binding for each case, because a binding keeps its first evidence and would hide that
    // of later cases.
    auto b = std::make_shared<AudioSourceBinding>("track", 1, PlaybackSourceType::cacheHit);
    EncryptedFileAudioSource src(file, key, "audio/mpeg", b, {});
    const Answer a = ask(loop, src, std::nullopt, std::nullopt);
    ASSERT_NE(a.failure, nullptr);
    ASSERT_TRUE(b->evidence());
    EXPECT_EQ(b->evidence()->stage, c.stage);
    EXPECT_EQ(b->evidence()->cause, c.cause);
    EXPECT_EQ(b->evidence()->byteDomain, AudioByteDomain::container);
    EXPECT_EQ(b->evidence()->expectedBytes, c.expected);
    EXPECT_EQ(b->evidence()->receivedBytes, c.received);
    EXPECT_EQ(b->evidence()->error, a.failure);
    EXPECT_EQ(openHandlesTo(file), 0);
  }
}

// Damage beyond the header is found only while streaming, so the request succeeds and the error
// arrives in the body.
TEST_F(EncryptedFileAudioSourceTest, AFailureWhileDecryptingNamesTheRangeAndKeepsTheBytesBeforeIt) {
  // Chunk 1 changed on disk: the bytes of chunk 0 arrive, then the error.
  auto bytes = storage::fileio::readAllBytes(file);
  // Skips the header, the 65,536 bytes of chunk 0 and some more to land in chunk 1. The XOR flips
  // one bit, so the byte is sure to change while the file length, and with it the header check,
  // stays good.
  bytes[cache::ChunkContainerHeader::kSize + kChunk + 16 + 40] ^= 0x01;
  putFile(file, bytes);
  auto src = source();
  // The range from 10 to 131,072 touches chunks 0 and 1 only.
  const Answer a = ask(loop, *src, 10, 2 * kChunk);
  ASSERT_EQ(a.failure, nullptr);
  // What chunk 0 adds to the range, 65,526 bytes, has been delivered before chunk 1 fails.
  EXPECT_EQ(a.body.bytes, cache::testing::slice(plaintext, 10, kChunk - 10));
  EXPECT_TRUE(async::isError<cache::ChunkAuthenticationException>(a.body.error)) << errorText(a.body.error);
  ASSERT_TRUE(binding->evidence());
  EXPECT_EQ(binding->evidence()->stage, AudioFailureStage::read);
  EXPECT_EQ(binding->evidence()->cause, AudioFailureCause::integrity);
  EXPECT_EQ(binding->evidence()->byteDomain, AudioByteDomain::plaintextRange);
  EXPECT_EQ(binding->evidence()->rangeStart, 10);
  EXPECT_EQ(binding->evidence()->rangeEndExclusive, 2 * kChunk);
  EXPECT_EQ(openHandlesTo(file), 0);

  // A later failure (the file gone before the body is read) keeps the first evidence.
  auto later = src->request(0, std::nullopt);
  // Lets the header check finish while the file still exists, so that the removal hits the body
  // and not the request.
  loop.runUntilIdle();
  fs::remove(file);
  const Collected body = cache::testing::collect(loop, later.get().stream);
  EXPECT_TRUE(async::isError<storage::FileSystemError>(body.error)) << errorText(body.error);
  // The missing file alone would give the cause unknown; integrity shows that the first evidence
  // was kept.
  EXPECT_EQ(binding->evidence()->cause, AudioFailureCause::integrity);
}

TEST_F(EncryptedFileAudioSourceTest, AFileGoneBeforeItsBodyIsReadIsAnUnknownReadOfTheRange) {
  auto src = source();
  auto requested = src->request(std::nullopt, std::nullopt);
  loop.runUntilIdle();
  // Falls between the header check, which has closed the file, and the opening for the body.
  fs::remove(file);
  const Collected body = cache::testing::collect(loop, requested.get().stream);
  EXPECT_TRUE(async::isError<storage::FileSystemError>(body.error)) << errorText(body.error);
  ASSERT_TRUE(binding->evidence());
  EXPECT_EQ(binding->evidence()->stage, AudioFailureStage::read);
  EXPECT_EQ(binding->evidence()->cause, AudioFailureCause::unknown);
  EXPECT_EQ(binding->evidence()->byteDomain, AudioByteDomain::plaintextRange);
  // The request gave no bounds; the evidence holds the resolved ones, 0 and 132,072.
  EXPECT_EQ(binding->evidence()->rangeStart, 0);
  EXPECT_EQ(binding->evidence()->rangeEndExclusive, kLength);
}

// Each way a cached file can be unfit, with the verdict it must get. Damage to the content is
// undecryptable, and a path that cannot be read as a file is unreadable.
TEST_F(EncryptedFileAudioSourceTest, CheckingACachedFile) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::optional<cache::ContentKey> with;
    CachedFileCheck want;
  };
  // Edits bytes in place without changing the file's length, so the length check cannot be what
  // refuses the file.
  auto rewrite = [&](auto edit) {
    auto bytes = storage::fileio::readAllBytes(file);
    edit(bytes);
    putFile(file, bytes);
  };
  // With another key the header and length still pass, as neither check uses the key, and
  // decrypting the first chunk fails. The changed first chunk is refused although the check asks
  // for just one byte, because the whole chunk is authenticated.
  const std::vector<Case> cases = {
      {"intact", [] {}, std::nullopt, CachedFileCheck::usable},
      {"another key", [] {}, contentKeyOf(90), CachedFileCheck::undecryptable},
      {"first chunk changed", [&] { rewrite([](auto& b) { b[cache::ChunkContainerHeader::kSize + 3] ^= 1; }); },
       std::nullopt, CachedFileCheck::undecryptable},
      {"cut short", [&] { fs::resize_file(file, fs::file_size(file) - 1); }, std::nullopt,
       CachedFileCheck::undecryptable},
      {"bad magic", [&] { rewrite([](auto& b) { b[1] = 'Q'; }); }, std::nullopt, CachedFileCheck::undecryptable},
      {"no plaintext at all",
       [&] {
         // Built for one byte and then set to zero by hand; the file holds this header and no
         // chunk.
         auto header = cache::EncryptedChunkCodec().buildHeader(1);
         header.plaintextLength = 0;
         const auto bytes = header.serialize();
         putFile(file, bytes);
       },
       std::nullopt, CachedFileCheck::undecryptable},
      {"missing", [&] { fs::remove(file); }, std::nullopt, CachedFileCheck::unreadable},
      {"a folder in its place",
       [&] {
         // The path exists here, unlike in the missing case, but is not a file that can be read.
         fs::remove(file);
         fs::create_directory(file);
       },
       std::nullopt, CachedFileCheck::unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left a file, a folder or nothing; remove_all copes with all three.
    fs::remove_all(file);
    writeContainer(file, plaintext, key);
    c.prepare();
    auto checked = checkCachedFile(file, c.with.value_or(key));
    loop.runUntilIdle();
    ASSERT_TRUE(checked.isCompleted());
    // Damage must come back as a verdict, so the future itself may not fail in any case.
    ASSERT_EQ(checked.errorPtr(), nullptr) << errorText(checked.errorPtr());
    EXPECT_EQ(checked.get(), c.want);
    // Handles are counted only where a regular file is left, which excludes the missing file and
    // the folder.
    if (fs::is_regular_file(file)) {
      EXPECT_EQ(openHandlesTo(file), 0);
    }
  }
}

}  // namespace
}  // namespace yosk::player
