/*
 * Checks the encrypted chunk container by writing it with the real writer, reading it back through
 * the codec, and comparing its bytes with chunks sealed directly by OpenSSL. Most reads go through
 * both decryptRange and decryptRangeStream, which must agree on bytes and on errors. In-memory
 * readers count the reads, so the tests can show that a range costs only the chunks it touches.
 * Further tests damage bytes, headers, lengths and keys and pin the exact error, hold reads back
 * to observe listening and cancelling, and feed the reader thousands of generated files.
 */
#include "features/player/data/cache/encrypted_chunk_codec.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <limits>
#include <random>

#include "core/storage/file_system_error.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/encrypted_container_writer.h"
#include "features/player/data/cache/testing/container_test_support.h"
#include "features/player/data/cache/testing/memory_container.h"

namespace yosk::player::cache {
namespace {

using testing::Collected;
using testing::collect;
using testing::errorText;
using testing::failureOf;
using testing::keyOf;
using testing::MemoryOutput;
using testing::MemoryReader;
using testing::patternBytes;
using testing::slice;

// Plaintext bytes in a full chunk. In the file, chunk n starts at 54 + n * (C + 16), since each
// chunk carries a 16-byte tag.
constexpr std::uint64_t C = ChunkContainerHeader::kChunkSize;
// As a length it means "to the end"; added to a start of 1 or more it would wrap, so the codec has
// to clip without forming that sum.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// `bytes` is the whole file, its 54 header bytes included; `header` is the same header in parsed
// form.
struct Container {
  ChunkContainerHeader header;
  ByteChunk bytes;
};

class CodecTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  EncryptedChunkCodec codec;
  std::vector<std::uint8_t> key = keyOf(3);

  // The container the writer makes of `plaintext`, fed in pieces of `piece` bytes.
  Container write(const ByteChunk& plaintext, std::size_t piece) {
    // The header comes first because the body is sealed under its nonce prefix and its plaintext
    // length, which must be the length really fed in.
    Container c{codec.buildHeader(plaintext.size()), {}};
    auto out = std::make_shared<MemoryOutput>();
    const auto head = codec.serializeHeader(c.header);
    // The body writer adds only the chunks, so the header bytes have to be in the output before it
    // starts.
    out->write(head);
    auto body = async::StreamController<ByteChunk>::singleSubscription();
    auto written = writeEncryptedContainerBody(body.stream(), codec, c.header, key, {}, out, {}, "t1", true);
    // `piece` must not be 0, or the loop never ends. The last piece is whatever remains.
    for (std::size_t at = 0; at < plaintext.size(); at += piece) {
      body.add(slice(plaintext, at, piece));
    }
    body.close();
    loop.runUntilIdle();
    EXPECT_EQ(errorText(written.errorPtr()), "none");
    c.bytes = out->bytes();
    return c;
  }

  // Takes start before length, while the codec takes length before start. Both are 64-bit
  // integers, so a swapped pair compiles without complaint.
  ByteChunk decrypt(const Container& c, std::uint64_t start, std::uint64_t length) {
    MemoryReader reader(c.bytes);
    auto f = codec.decryptRange(c.header, key, length, start, reader.reader());
    loop.runUntilIdle();
    return f.get();
  }

  // The error of decrypting [start, start + length) of `bytes`, read both
  // ways; the two must agree.
  std::string failure(const ChunkContainerHeader& header, const ByteChunk& bytes, std::uint64_t start,
                      std::uint64_t length, std::span<const std::uint8_t> withKey) {
    // Gives "none" when nothing fails, so harmless changes can be checked with it too.
    MemoryReader reader(bytes);
    const std::string whole =
        errorText(failureOf(loop, codec.decryptRange(header, withKey, length, start, reader.reader())));
    const Collected streamed = collect(loop, codec.decryptRangeStream(header, withKey, length, start, reader.reader()));
    // A failed stream must still end; a listener waiting for the end would otherwise hang.
    EXPECT_TRUE(streamed.done);
    EXPECT_EQ(errorText(streamed.error), whole);
    return whole;
  }
};

// The parameter is the plaintext length in bytes.
class CodecRoundTrip : public CodecTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(CodecRoundTrip, WritesTheImpliedLayoutAndReadsEveryByteBack) {
  const std::size_t length = GetParam();
  const ByteChunk plaintext = patternBytes(length, 11);
  // Pieces of 8,191 bytes never line up with the chunks: eight of them make 65,528, so the ninth
  // runs across the first chunk boundary and the writer has to split it.
  const Container c = write(plaintext, 8'191);
  // Rounds up: 65,536 bytes give 1 chunk and 65,537 give 2, the second holding a single byte.
  const std::uint64_t chunks = (length + C - 1) / C;

  // For 65,537 bytes this is 54 + 65,537 + 32 = 65,623.
  EXPECT_EQ(c.bytes.size(), 54 + length + 16 * chunks);
  EXPECT_EQ(c.header.physicalLength(), c.bytes.size());
  EXPECT_NO_THROW(c.header.validatePhysicalLength(c.bytes.size()));
  // Where the body's pieces fall makes no difference to the bytes.
  EXPECT_EQ(c.bytes, testing::sealedContainer(c.header, key, plaintext));

  MemoryReader reader(c.bytes);
  auto header = codec.readHeader(reader.reader());
  loop.runUntilIdle();
  EXPECT_EQ(header.get(), c.header);

  EXPECT_EQ(decrypt(c, 0, length), plaintext);
  const Collected streamed = collect(loop, codec.decryptRangeStream(c.header, key, length, 0, reader.reader()));
  EXPECT_EQ(errorText(streamed.error), "none");
  EXPECT_TRUE(streamed.done);
  // Events follow the chunks, not the pieces the body was written in.
  EXPECT_EQ(streamed.events, static_cast<int>(chunks));
  EXPECT_EQ(streamed.bytes, plaintext);
}

// A single byte, then one below, exactly at and one above a full chunk, where rounding errors
// would show, and last 48 full chunks followed by one of 123 bytes.
INSTANTIATE_TEST_SUITE_P(Lengths, CodecRoundTrip,
                         ::testing::Values(1, 65'535, 65'536, 65'537, 3 * 1024 * 1024 + 123));

// `chunksTouched` is checked against both the number of reads and the number of stream events.
struct RangeCase {
  std::uint64_t start;
  std::uint64_t length;
  int chunksTouched;
};

TEST_F(CodecTest, EveryRangedReadIsThePlaintextSliceAndTouchesOnlyItsChunks) {
  // 132,072 bytes: two full chunks and a last one of 1,000.
  const std::uint64_t L = 2 * C + 1'000;
  const ByteChunk plaintext = patternBytes(L, 5);
  const Container c = write(plaintext, 65'536);
  // A range touches chunks start / C to (end - 1) / C, with end clipped to L. {C - 1, 2} ends at C
  // + 1 and touches 0 and 1, while {C, C} ends at 2C, where (2C - 1) / C = 1, so only chunk 1 is
  // read. {70'000, kMax} runs from chunk 1 to 132,071 / 65,536 = 2. A start at or past L, or a
  // length of 0, touches none.
  const RangeCase cases[] = {
      {0, 1, 1},          {0, C, 1},          {C - 1, 2, 2},      {C, C, 1},        {C, 1, 1},
      {2 * C - 1, 2, 2},  {L - 1, 1, 1},      {L - 1, 100, 1},    {0, kMax, 3},     {70'000, kMax, 2},
      {1, kMax, 3},       {C - 1, C + 2, 3},  {L, 10, 0},         {L + 5, 10, 0},   {100, 0, 0},
      {kMax, 5, 0},       {kMax - 1, kMax, 0}, {2 * C, 1'000, 1},
  };
  for (const RangeCase& r : cases) {
    SCOPED_TRACE("start " + std::to_string(r.start) + " length " + std::to_string(r.length));
    const ByteChunk expected = slice(plaintext, r.start, r.length);

    // Each way of reading gets a new reader, so its count starts at zero.
    MemoryReader whole(c.bytes);
    auto f = codec.decryptRange(c.header, key, r.length, r.start, whole.reader());
    loop.runUntilIdle();
    EXPECT_EQ(f.get(), expected);
    // For an empty range this demands that the reader is not called at all.
    EXPECT_EQ(*whole.reads, r.chunksTouched);

    MemoryReader streamedReader(c.bytes);
    const Collected streamed =
        collect(loop, codec.decryptRangeStream(c.header, key, r.length, r.start, streamedReader.reader()));
    EXPECT_EQ(errorText(streamed.error), "none");
    EXPECT_TRUE(streamed.done);
    EXPECT_EQ(streamed.bytes, expected);
    EXPECT_EQ(streamed.events, r.chunksTouched);
    EXPECT_EQ(*streamedReader.reads, r.chunksTouched);
  }
}

// The stored form, computed here with OpenSSL alone: the header bytes, and
// each chunk sealed under the prefix and its number, authenticating the
// header, its number and whether it is the last.
TEST_F(CodecTest, ChunksAreSealedWithTheDocumentedNonceAndAssociatedData) {
  // Two chunks, one full and one of 10 bytes, so the last-chunk mark is seen with both values.
  const ByteChunk plaintext = patternBytes(C + 10, 9);
  const Container c = write(plaintext, 4'096);
  ByteChunk head(c.bytes.begin(), c.bytes.begin() + 54);
  // Six magic bytes, version 1, cipher 1, then big-endian numbers: the chunk size 65,536 in four
  // bytes as 0 1 0 0, and the length 65,546 in eight bytes ending in 1 0 10. The nonce prefix
  // follows at offset 20.
  ByteChunk expectedHead = {'Y', 'S', 'K', 'E', 'N', 'C', 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 10};
  expectedHead.insert(expectedHead.end(), c.header.noncePrefix.begin(), c.header.noncePrefix.end());
  // The rest, from offset 28 to 53, is reserved and written as zeros.
  expectedHead.resize(54, 0);
  EXPECT_EQ(head, expectedHead);

  for (std::uint8_t chunk = 0; chunk < 2; ++chunk) {
    SCOPED_TRACE(int(chunk));
    const std::size_t size = chunk == 0 ? C : 10;
    ByteChunk nonce(c.header.noncePrefix.begin(), c.header.noncePrefix.end());
    // The 8-byte prefix and the chunk number in four big-endian bytes make the 12-byte nonce, so
    // no two chunks of a container share one.
    nonce.insert(nonce.end(), {0, 0, 0, chunk});
    ByteChunk aad = head;
    // 59 bytes: the whole header, the chunk number again, and 1 for the last chunk or 0 for any
    // other. Because of that last byte, a cut at a chunk boundary cannot make an inner chunk pass
    // as the end.
    aad.insert(aad.end(), {0, 0, 0, chunk, static_cast<std::uint8_t>(chunk == 1 ? 1 : 0)});
    ByteChunk sealed(size + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()), 1);
    // With a null output OpenSSL takes the input as associated data; this has to come before the
    // plaintext is passed in.
    ASSERT_EQ(EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())), 1);
    ASSERT_EQ(EVP_EncryptUpdate(ctx, sealed.data(), &len, plaintext.data() + chunk * C, static_cast<int>(size)), 1);
    // GCM writes no further bytes here, but the call finishes the tag, so the tag can only be
    // fetched afterwards.
    ASSERT_EQ(EVP_EncryptFinal_ex(ctx, sealed.data() + len, &len), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + size), 1);
    EVP_CIPHER_CTX_free(ctx);
    // Chunk 0 starts at 54 and chunk 1 at 54 + 65,552 = 65,606.
    const auto at = c.bytes.begin() + static_cast<std::ptrdiff_t>(54 + chunk * (C + 16));
    EXPECT_EQ(ByteChunk(at, at + static_cast<std::ptrdiff_t>(size + 16)), sealed);
  }
}

// `expected` is the error of decrypting the given range, "none" if it succeeds; `lengthCheck` is
// judged apart from it, since many changes are seen by only one of the two checks.
struct TamperCase {
  std::string name;
  std::function<void(ByteChunk&, const ChunkContainerHeader&)> change;
  std::uint64_t start;
  std::uint64_t length;
  std::string expected;
  // What validatePhysicalLength says of the changed file.
  std::string lengthCheck = "ok";
};

// The two regions must lie inside `bytes` and must not overlap, as std::swap_ranges requires.
void swapRegions(ByteChunk& bytes, std::uint64_t a, std::uint64_t b, std::uint64_t size) {
  std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(a), bytes.begin() + static_cast<std::ptrdiff_t>(a + size),
                   bytes.begin() + static_cast<std::ptrdiff_t>(b));
}

// Overwrites the plaintext length at offset 12, highest byte first: i = 0 takes the top eight
// bits, i = 7 the lowest. The rest of the header stays.
void setLength(ByteChunk& bytes, std::uint64_t length) {
  for (int i = 0; i < 8; ++i) bytes[12 + i] = static_cast<std::uint8_t>(length >> (8 * (7 - i)));
}

TEST_F(CodecTest, ChangedContainersFailWithTheirFixedTexts) {
  const std::uint64_t L = 2 * C + 1'000;
  const Container c = write(patternBytes(L, 21), 30'000);
  const std::uint64_t sealedChunk = C + 16;
  // 54 + 2 * 65,552 = 131,158, where the last chunk's 1,016 sealed bytes begin.
  const std::uint64_t lastAt = 54 + 2 * sealedChunk;
  const std::string physical = std::to_string(c.bytes.size());
  // Any header change breaks each chunk, as the header is authenticated with it, even at reserved
  // byte 40. Moved or copied chunks fail because their number no longer fits. Cutting the last
  // chunk to 10 bytes leaves less than a tag, hence "truncated chunk"; at 500 bytes there is
  // enough to try, and authentication fails. Declaring L + C bytes implies a fourth chunk, so the
  // length check expects 65,552 more. An appended byte lies outside every chunk, so only the
  // length check sees it.
  const TamperCase cases[] = {
      {"flipped ciphertext bit", [](ByteChunk& b, auto&) { b[54 + C + 16 + 10] ^= 1; }, C, 10,
       "encrypted cache: chunk 1 failed authentication"},
      {"flipped tag bit", [](ByteChunk& b, auto&) { b[54 + C + 3] ^= 0x80; }, 0, 1,
       "encrypted cache: chunk 0 failed authentication"},
      {"swapped chunks, first read", [&](ByteChunk& b, auto&) { swapRegions(b, 54, 54 + sealedChunk, sealedChunk); },
       0, 1, "encrypted cache: chunk 0 failed authentication"},
      {"swapped chunks, second read", [&](ByteChunk& b, auto&) { swapRegions(b, 54, 54 + sealedChunk, sealedChunk); },
       C + 5, 1, "encrypted cache: chunk 1 failed authentication"},
      {"duplicated chunk",
       [&](ByteChunk& b, auto&) { std::copy_n(b.begin() + 54, sealedChunk, b.begin() + 54 + sealedChunk); }, C, 1,
       "encrypted cache: chunk 1 failed authentication"},
      {"changed reserved byte", [](ByteChunk& b, auto&) { b[40] ^= 1; }, 0, 1,
       "encrypted cache: chunk 0 failed authentication"},
      {"changed nonce prefix", [](ByteChunk& b, auto&) { b[27] ^= 1; }, 2 * C, 1,
       "encrypted cache: chunk 2 failed authentication"},
      {"shorter length", [&](ByteChunk& b, auto&) { setLength(b, L - 1); }, 0, 1,
       "encrypted cache: chunk 0 failed authentication",
       "encrypted cache: length " + physical + " does not match " + std::to_string(c.bytes.size() - 1)},
      {"longer length", [&](ByteChunk& b, auto&) { setLength(b, L + C); }, L - 1, 1,
       "encrypted cache: chunk 2 failed authentication",
       "encrypted cache: length " + physical + " does not match " + std::to_string(c.bytes.size() + C + 16)},
      {"cut inside the last tag", [&](ByteChunk& b, auto&) { b.resize(lastAt + 10); }, L - 1, 1,
       "encrypted cache: truncated chunk",
       "encrypted cache: length " + std::to_string(lastAt + 10) + " does not match " + physical},
      {"cut inside the last chunk", [&](ByteChunk& b, auto&) { b.resize(lastAt + 500); }, L - 1, 1,
       "encrypted cache: chunk 2 failed authentication",
       "encrypted cache: length " + std::to_string(lastAt + 500) + " does not match " + physical},
      {"last chunk dropped", [&](ByteChunk& b, auto&) { b.resize(lastAt); }, 2 * C, 1,
       "encrypted cache: truncated chunk",
       "encrypted cache: length " + std::to_string(lastAt) + " does not match " + physical},
      {"a byte appended", [](ByteChunk& b, auto&) { b.push_back(0); }, 0, 1, "none",
       "encrypted cache: length " + std::to_string(c.bytes.size() + 1) + " does not match " + physical},
  };
  for (const TamperCase& t : cases) {
    SCOPED_TRACE(t.name);
    ByteChunk bytes = c.bytes;
    t.change(bytes, c.header);
    MemoryReader reader(bytes);
    auto headerRead = codec.readHeader(reader.reader());
    loop.runUntilIdle();
    // Parsed again from the changed bytes. Decrypting with the original header would hide the
    // changes made to header fields.
    const ChunkContainerHeader header = headerRead.get();
    std::string lengthCheck = "ok";
    // The codec does not run this check while decrypting, so a wrong length does not stop the
    // decryption tried below.
    try {
      header.validatePhysicalLength(bytes.size());
    } catch (const EncryptedContainerLengthException& e) {
      lengthCheck = e.what();
      EXPECT_EQ(e.actual(), bytes.size());
      EXPECT_EQ(e.expected(), header.physicalLength());
    }
    EXPECT_EQ(lengthCheck, t.lengthCheck);
    EXPECT_EQ(failure(header, bytes, t.start, t.length, key), t.expected);
  }
}

TEST_F(CodecTest, FailuresKeepTheirTypes) {
  const Container c = write(patternBytes(2 * C, 4), 65'536);
  MemoryReader reader(c.bytes);
  const auto otherKey = keyOf(4);
  // Ten bytes from offset C lie in chunk 1, which is the chunk the error has to name.
  auto wrongKey = codec.decryptRange(c.header, otherKey, 10, C, reader.reader());
  loop.runUntilIdle();
  try {
    wrongKey.get();
    ADD_FAILURE() << "decrypted under another key";
  } catch (const ChunkAuthenticationException& e) {
    EXPECT_EQ(e.chunk(), 1u);
    EXPECT_STREQ(e.what(), "encrypted cache: chunk 1 failed authentication");
  }

  // Leaves 15 bytes of chunk 0, one fewer than a tag, so the codec reports a malformed container
  // before it tries to decrypt.
  ByteChunk cut(c.bytes.begin(), c.bytes.begin() + 54 + 15);
  MemoryReader cutReader(cut);
  auto truncated = codec.decryptRange(c.header, key, 1, 0, cutReader.reader());
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<EncryptedContainerFormatError>(truncated.errorPtr()));

  // A reader's own failure passes through as it is.
  ContainerReader failing = [](std::uint64_t, std::size_t) {
    return async::Future<ByteChunk>::error(storage::FileSystemError("read", "/cache/x.enc", EIO));
  };
  EXPECT_TRUE(async::isError<storage::FileSystemError>(failureOf(loop, codec.readHeader(failing))));
  EXPECT_TRUE(
      async::isError<storage::FileSystemError>(failureOf(loop, codec.decryptRange(c.header, key, 5, 0, failing))));
  // The failure arrives as the stream's error with its type kept, and the stream then ends.
  const Collected streamed = collect(loop, codec.decryptRangeStream(c.header, key, 5, 0, failing));
  EXPECT_TRUE(async::isError<storage::FileSystemError>(streamed.error));
  EXPECT_TRUE(streamed.done);
}

TEST_F(CodecTest, KeysOfAnotherSizeAreRefused) {
  const Container c = write(patternBytes(100, 4), 100);
  // 16 bytes would be a proper key for AES-128, but the container takes only 32.
  for (const std::size_t size : {0, 16, 31, 33, 64}) {
    SCOPED_TRACE(size);
    const auto badKey = keyOf(3, size);
    MemoryReader reader(c.bytes);
    const auto error = failureOf(loop, codec.decryptRange(c.header, badKey, 10, 0, reader.reader()));
    EXPECT_TRUE(async::isError<ArgumentError>(error));
    EXPECT_EQ(errorText(error), "content key must be 32 bytes");
    const Collected streamed = collect(loop, codec.decryptRangeStream(c.header, badKey, 10, 0, reader.reader()));
    EXPECT_EQ(errorText(streamed.error), "content key must be 32 bytes");
    // The cipher is built, and the key size checked, before the first read, so neither way touches
    // the file.
    EXPECT_EQ(*reader.reads, 0);
  }
}

// An `expected` of "ok" means the header is accepted; anything else is the exact error text.
struct HeaderCase {
  std::string name;
  std::function<void(ByteChunk&)> change;
  std::string expected;
};

// Writes the lowest `size` bytes of `v` big-endian at `at`, from the last byte backwards, and
// drops higher bits. For example 1,048,577 in four bytes becomes 0, 16, 0, 1.
void setBig(ByteChunk& b, std::size_t at, std::uint64_t v, int size) {
  for (int i = size - 1; i >= 0; --i, v >>= 8) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
}

TEST_F(CodecTest, HeaderChecks) {
  ChunkContainerHeader valid = codec.buildHeader(1'000);
  const auto base = codec.serializeHeader(valid);
  // The order of the checks matters: with both magic and version wrong, the magic is reported. The
  // length limit counts chunks, not bytes. The chunk number has four bytes in the nonce, so 2^32
  // chunks are the most that get different nonces: 2^32 bytes in chunks of 1 pass and one byte
  // more fails, while 2^52 bytes in chunks of 1 MiB are again 2^32 chunks and pass.
  const HeaderCase cases[] = {
      {"valid", [](ByteChunk&) {}, "ok"},
      {"empty", [](ByteChunk& b) { b.clear(); }, "encrypted cache: truncated header"},
      {"53 bytes", [](ByteChunk& b) { b.resize(53); }, "encrypted cache: truncated header"},
      {"bad magic", [](ByteChunk& b) { b[5] = 'X'; }, "encrypted cache: bad magic"},
      {"magic checked first", [](ByteChunk& b) { b[0] = 'y', b[6] = 9; }, "encrypted cache: bad magic"},
      {"version 0", [](ByteChunk& b) { b[6] = 0; }, "encrypted cache: unsupported version 0"},
      {"version 2", [](ByteChunk& b) { b[6] = 2; }, "encrypted cache: unsupported version 2"},
      {"cipher 0", [](ByteChunk& b) { b[7] = 0; }, "encrypted cache: unsupported cipher 0"},
      {"cipher 255", [](ByteChunk& b) { b[7] = 255; }, "encrypted cache: unsupported cipher 255"},
      {"chunk size 0", [](ByteChunk& b) { setBig(b, 8, 0, 4); }, "encrypted cache: zero chunk size"},
      {"chunk size 1", [](ByteChunk& b) { setBig(b, 8, 1, 4); }, "ok"},
      {"chunk size 1 MiB", [](ByteChunk& b) { setBig(b, 8, 1'048'576, 4); }, "ok"},
      {"chunk size above 1 MiB", [](ByteChunk& b) { setBig(b, 8, 1'048'577, 4); },
       "encrypted cache: unsupported chunk size 1048577"},
      {"largest chunk size", [](ByteChunk& b) { setBig(b, 8, 0xFFFFFFFF, 4); },
       "encrypted cache: unsupported chunk size 4294967295"},
      {"length 0", [](ByteChunk& b) { setBig(b, 12, 0, 8); }, "encrypted cache: empty container"},
      {"largest length", [](ByteChunk& b) { setBig(b, 12, kMax, 8); },
       "encrypted cache: unsupported plaintext length 18446744073709551615"},
      {"2^32 chunks", [](ByteChunk& b) { setBig(b, 8, 1, 4), setBig(b, 12, 1ULL << 32, 8); }, "ok"},
      {"more than 2^32 chunks", [](ByteChunk& b) { setBig(b, 8, 1, 4), setBig(b, 12, (1ULL << 32) + 1, 8); },
       "encrypted cache: unsupported plaintext length 4294967297"},
      {"2^32 chunks of 1 MiB", [](ByteChunk& b) { setBig(b, 8, 1'048'576, 4), setBig(b, 12, 1ULL << 52, 8); }, "ok"},
      {"reserved bytes are not checked", [](ByteChunk& b) { b[53] = 0xFF; }, "ok"},
  };
  for (const HeaderCase& h : cases) {
    SCOPED_TRACE(h.name);
    ByteChunk bytes(base.begin(), base.end());
    h.change(bytes);
    MemoryReader reader(bytes);
    auto read = codec.readHeader(reader.reader());
    const auto error = failureOf(loop, read);
    EXPECT_EQ(error ? errorText(error) : "ok", h.expected);
    if (error) {
      EXPECT_TRUE(async::isError<EncryptedContainerFormatError>(error));
      // The specific error must also be caught by code that handles FormatError.
      EXPECT_TRUE(async::isError<FormatError>(error));
    } else {
      // This includes the changed reserved byte: parsing has to keep it, since the chunks are
      // authenticated against the header's exact bytes.
      const auto again = codec.serializeHeader(read.get());
      EXPECT_EQ(ByteChunk(again.begin(), again.end()), ByteChunk(bytes.begin(), bytes.begin() + 54))
          << "a header reads back to its own bytes";
    }
  }
}

TEST_F(CodecTest, PhysicalLengthIsTheOneTheHeaderImplies) {
  struct Case {
    std::uint64_t length;
    std::uint64_t physical;
  };
  // The sum is 54 + length + 16 per chunk: 1 byte gives 71, 65,537 bytes need two tags and give
  // 65,623, and 10 MiB make 160 chunks.
  for (const Case& k : {Case{1, 71}, Case{65'535, 65'605}, Case{65'536, 65'606}, Case{65'537, 65'623},
                        Case{10 * 1024 * 1024, 54 + 10 * 1024 * 1024 + 160 * 16}}) {
    SCOPED_TRACE(k.length);
    const ChunkContainerHeader header = codec.buildHeader(k.length);
    EXPECT_EQ(header.physicalLength(), k.physical);
    EXPECT_NO_THROW(header.validatePhysicalLength(k.physical));
    // One byte off in either direction and an empty file; there is no tolerance.
    for (const std::uint64_t wrong : {k.physical - 1, k.physical + 1, std::uint64_t{0}}) {
      try {
        header.validatePhysicalLength(wrong);
        ADD_FAILURE() << wrong << " passed";
      } catch (const EncryptedContainerLengthException& e) {
        EXPECT_EQ(std::string(e.what()), "encrypted cache: length " + std::to_string(wrong) + " does not match " +
                                             std::to_string(k.physical));
      }
    }
  }
}

TEST_F(CodecTest, NewHeadersHaveTheWriterChunkSizeAFreshPrefixAndNoEmptyBody) {
  const ChunkContainerHeader a = codec.buildHeader(5);
  const ChunkContainerHeader b = codec.buildHeader(5);
  EXPECT_EQ(a.chunkSize, 65'536u);
  EXPECT_EQ(a.plaintextLength, 5u);
  EXPECT_EQ(a.reserved, ChunkContainerHeader::Reserved{});
  // Two random 8-byte prefixes agree by chance once in 2^64 tries, so this does not fail at random
  // in practice. A repeated prefix under the same key would repeat nonces.
  EXPECT_NE(a.noncePrefix, b.noncePrefix);
  EXPECT_THROW(codec.buildHeader(0), ArgumentError);
  // No container for this many bytes would fit in 64 bits; the parser's format error comes back to
  // the caller as an ArgumentError.
  EXPECT_THROW(codec.buildHeader(kMax), ArgumentError);
}

// A reader whose answers the test releases one by one.
struct GatedReader {
  // The offset asked for and the promise to answer it, in the order of the requests.
  std::vector<std::pair<std::uint64_t, async::Promise<ByteChunk>>> pending;
  ContainerReader reader() {
    // Captures `this`, so the object must stay in place for as long as the codec may still read.
    return [this](std::uint64_t offset, std::size_t) {
      pending.emplace_back(offset, async::Promise<ByteChunk>());
      return pending.back().second.future();
    };
  }
};

TEST_F(CodecTest, TheStreamReadsOnlyWhenListenedToAndStopsWhenCancelled) {
  const Container c = write(patternBytes(3 * C, 8), 65'536);
  GatedReader gate;
  auto stream = codec.decryptRangeStream(c.header, key, 3 * C, 0, gate.reader());
  // Nobody listens yet, so even a full run of the loop must not ask for a chunk.
  loop.runUntilIdle();
  EXPECT_TRUE(gate.pending.empty());

  int events = 0;
  auto sub = stream.listen([&](const ByteChunk&) { ++events; });
  loop.runUntilIdle();
  ASSERT_EQ(gate.pending.size(), 1u);
  // Looks the request up by index each time, because running the loop can add another and move the
  // elements. All three chunks are full, so C + 16 bytes is the right answer for each.
  const auto answer = [&](std::size_t i) {
    const std::uint64_t offset = gate.pending[i].first;
    gate.pending[i].second.complete(slice(c.bytes, offset, C + 16));
    loop.runUntilIdle();
  };
  answer(0);
  EXPECT_EQ(events, 1);
  // The next chunk is asked for only after the one before was delivered, so one read is
  // outstanding at a time.
  ASSERT_EQ(gate.pending.size(), 2u);
  // The second read is already on its way. Its answer is dropped instead of delivered, and chunk 2
  // is never requested.
  sub.cancel();
  answer(1);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(gate.pending.size(), 2u);
}

bool allowedFailure(const std::exception_ptr& error) {
  return async::isError<EncryptedContainerFormatError>(error) ||
         async::isError<ChunkAuthenticationException>(error) ||
         async::isError<EncryptedContainerLengthException>(error);
}

// Random headers, random files and randomly changed containers: the reader
// answers each with the right bytes or one of its own failures, never more.
TEST_F(CodecTest, RandomHeadersAndFilesNeverBreakTheReader) {
  // A fixed seed gives the same choices in each run, so the round number in the trace leads back
  // to a failing case. Only the nonce prefixes from buildHeader differ between runs.
  std::mt19937_64 rng(20260105);
  // A number from 0 to n - 1, and 0 for n = 0, which avoids a division by zero.
  const auto below = [&](std::uint64_t n) { return n == 0 ? 0 : rng() % n; };
  int decrypted = 0;
  for (int round = 0; round < 3'000; ++round) {
    SCOPED_TRACE(round);
    ByteChunk file;
    // Set only for files made by sealing, where the right answer is known.
    std::optional<ByteChunk> plaintext;
    const int kind = static_cast<int>(below(3));
    if (kind == 0) {
      // Plain noise of up to 399 bytes, often shorter than a header.
      file = patternBytes(below(400), static_cast<std::uint32_t>(rng()));
    } else if (kind == 1) {
      file = patternBytes(54 + below(2'000), static_cast<std::uint32_t>(rng()));
      // A good magic, version and cipher carry the file past the first checks, so the size fields
      // get tested.
      const ByteChunk magic = {'Y', 'S', 'K', 'E', 'N', 'C', 1, 1};
      std::copy(magic.begin(), magic.end(), file.begin());
      // One time in four any 32-bit value, otherwise a small one, so that some headers are
      // accepted and their noise reaches decryption.
      setBig(file, 8, below(4) == 0 ? rng() : below(300), 4);
      setBig(file, 12, below(4) == 0 ? rng() : below(3'000), 8);
    } else {
      ChunkContainerHeader header = codec.buildHeader(1 + below(1'500));
      // Replaces the usual 65,536 with 1 to 200 bytes, so even these small files have many chunks
      // and boundaries. It must be set before sealing, which authenticates it.
      header.chunkSize = static_cast<std::uint32_t>(1 + below(200));
      plaintext = patternBytes(header.plaintextLength, static_cast<std::uint32_t>(rng()));
      file = testing::sealedContainer(header, key, *plaintext);
      // Flips up to two single bits anywhere in the file, header and tags included.
      for (int flips = static_cast<int>(below(3)); flips > 0; --flips) file[below(file.size())] ^= 1 << below(8);
      // One file in four is cut short or extended with up to 49 zero bytes.
      if (below(4) == 0) file.resize(below(file.size() + 50));
    }
    MemoryReader reader(file);
    auto headerRead = codec.readHeader(reader.reader());
    if (const auto error = failureOf(loop, headerRead)) {
      EXPECT_TRUE(allowedFailure(error)) << errorText(error);
      continue;
    }
    const ChunkContainerHeader header = headerRead.get();
    // Either outcome is fine, but any other exception type would fail the test. Decryption goes on
    // after a mismatch to see how it copes.
    try {
      header.validatePhysicalLength(file.size());
    } catch (const EncryptedContainerLengthException&) {
    }
    // Mostly near the data, up to 9 bytes past its end, and one time in four any 64-bit number, so
    // that start plus length can overflow.
    const std::uint64_t start = below(4) == 0 ? rng() : below(header.plaintextLength + 10);
    const std::uint64_t length = below(4) == 0 ? rng() : below(2'000);
    // Not awaited here: it completes while collect runs the loop for the stream, and the assertion
    // below confirms that.
    auto whole = codec.decryptRange(header, key, length, start, reader.reader());
    const Collected streamed = collect(loop, codec.decryptRangeStream(header, key, length, start, reader.reader()));
    ASSERT_TRUE(whole.isCompleted());
    ASSERT_TRUE(streamed.done);
    if (const auto error = whole.errorPtr()) {
      EXPECT_TRUE(allowedFailure(error)) << errorText(error);
      // Both ways go through the chunks in the same order, so they must stop at the same chunk
      // with the same text.
      EXPECT_EQ(errorText(streamed.error), errorText(error));
      continue;
    }
    EXPECT_EQ(streamed.error, nullptr);
    EXPECT_EQ(streamed.bytes, whole.get());
    // Whatever authenticates is the original plaintext.
    if (plaintext && header.plaintextLength == plaintext->size()) {
      EXPECT_EQ(whole.get(), slice(*plaintext, start, length));
      // Empty results are left out, since an empty range succeeds without decrypting anything.
      if (!whole.get().empty()) ++decrypted;
    }
  }
  // Keeps the test from passing when nearly all rounds end in an allowed failure and hardly any
  // plaintext was compared.
  EXPECT_GT(decrypted, 50) << "the changed containers should still often decrypt where untouched";
}

}  // namespace
}  // namespace yosk::player::cache
