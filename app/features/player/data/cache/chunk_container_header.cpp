/*
 * Converts between the 54 header bytes and the struct, and computes from chunk size and plaintext
 * length where each chunk lies. parse() refuses values for which that arithmetic would divide by
 * zero or overflow, so the layout methods do not check again. serialize() uses the same offsets
 * and keeps the reserved bytes, so a parsed header gives back exactly the bytes it was read from.
 */
#include "features/player/data/cache/chunk_container_header.h"

#include <algorithm>
#include <limits>

#include "features/player/data/cache/cache_errors.h"

namespace yosk::player::cache {
namespace {

constexpr std::array<std::uint8_t, 6> kMagic = {'Y', 'S', 'K', 'E', 'N', 'C'};
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kCipherAes256Gcm = 1;
// The nonce numbers chunks with 4 bytes.
constexpr std::uint64_t kMaxChunks = std::uint64_t{1} << 32;

// The first byte is the highest: 00 01 00 00 reads as 65,536. At most 8 bytes fit.
std::uint64_t readBig(const std::uint8_t* p, int size) {
  std::uint64_t v = 0;
  for (int i = 0; i < size; ++i) v = (v << 8) | p[i];
  return v;
}

void writeBig(std::uint8_t* p, std::uint64_t v, int size) {
  for (int i = size - 1; i >= 0; --i) {
    p[i] = static_cast<std::uint8_t>(v);
    v >>= 8;
  }
}

// Rounds up by remainder, because adding chunkSize − 1 first could wrap for lengths near 2^64.
// With chunks of 65,536, a length of 65,537 gives 2 and a length of 0 gives 0. The chunk size must
// not be zero.
std::uint64_t chunksFor(std::uint64_t length, std::uint32_t chunkSize) {
  return length / chunkSize + (length % chunkSize != 0 ? 1 : 0);
}

// Whether 54 + L + 16·⌈L/C⌉ fits in 64 bits with at most 2^32 chunks.
bool layoutFits(std::uint64_t length, std::uint32_t chunkSize) {
  const std::uint64_t chunks = chunksFor(length, chunkSize);
  if (chunks > kMaxChunks) return false;
  // Cannot overflow, since the chunk count is already bounded. The comparison below subtracts
  // instead of adding for the same reason: the sum itself might wrap.
  const std::uint64_t overhead = ChunkContainerHeader::kSize + ChunkContainerHeader::kTagSize * chunks;
  return length <= std::numeric_limits<std::uint64_t>::max() - overhead;
}

}  // namespace

ChunkContainerHeader ChunkContainerHeader::parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kSize) throw EncryptedContainerFormatError::truncatedHeader();
  const std::uint8_t* p = bytes.data();
  if (!std::equal(kMagic.begin(), kMagic.end(), p)) throw EncryptedContainerFormatError::badMagic();
  if (p[6] != kVersion) throw EncryptedContainerFormatError::unsupportedVersion(p[6]);
  if (p[7] != kCipherAes256Gcm) throw EncryptedContainerFormatError::unsupportedCipher(p[7]);
  ChunkContainerHeader header;
  header.chunkSize = static_cast<std::uint32_t>(readBig(p + 8, 4));
  // Must come before layoutFits(), which divides by the chunk size.
  if (header.chunkSize == 0) throw EncryptedContainerFormatError::zeroChunkSize();
  if (header.chunkSize > kMaxChunkSize) {
    throw EncryptedContainerFormatError::unsupportedChunkSize(header.chunkSize);
  }
  header.plaintextLength = readBig(p + 12, 8);
  if (!layoutFits(header.plaintextLength, header.chunkSize)) {
    throw EncryptedContainerFormatError::unsupportedPlaintextLength(header.plaintextLength);
  }
  // A length of 0 passes layoutFits() with zero chunks, so it needs a check of its own.
  if (header.plaintextLength == 0) throw EncryptedContainerFormatError::emptyContainer();
  std::copy_n(p + 20, header.noncePrefix.size(), header.noncePrefix.begin());
  std::copy_n(p + 28, header.reserved.size(), header.reserved.begin());
  return header;
}

ChunkContainerHeader::Bytes ChunkContainerHeader::serialize() const {
  Bytes out{};
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  out[6] = kVersion;
  out[7] = kCipherAes256Gcm;
  writeBig(out.data() + 8, chunkSize, 4);
  writeBig(out.data() + 12, plaintextLength, 8);
  std::copy(noncePrefix.begin(), noncePrefix.end(), out.begin() + 20);
  std::copy(reserved.begin(), reserved.end(), out.begin() + 28);
  return out;
}

std::uint64_t ChunkContainerHeader::chunkCount() const { return chunksFor(plaintextLength, chunkSize); }

std::uint64_t ChunkContainerHeader::physicalLength() const {
  return kSize + plaintextLength + kTagSize * chunkCount();
}

std::uint64_t ChunkContainerHeader::chunkOffset(std::uint64_t chunk) const {
  // Widened to 64 bits before multiplying. With chunks of 65,536, chunk 2 starts at 54 + 65,552 ·
  // 2 = 131,158.
  return kSize + (std::uint64_t{chunkSize} + kTagSize) * chunk;
}

std::uint32_t ChunkContainerHeader::chunkPlaintextLength(std::uint64_t chunk) const {
  const std::uint64_t before = std::uint64_t{chunkSize} * chunk;
  // Past the end the answer is 0, and the unsigned subtraction below cannot wrap. For 70,000 bytes
  // in chunks of 65,536, chunk 0 has 65,536, chunk 1 has 4,464 and chunk 2 has 0.
  if (before >= plaintextLength) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(plaintextLength - before, chunkSize));
}

void ChunkContainerHeader::validatePhysicalLength(std::uint64_t fileLength) const {
  const std::uint64_t expected = physicalLength();
  // The match is exact, so a file with extra bytes at its end is refused like one cut short.
  if (fileLength != expected) throw EncryptedContainerLengthException(expected, fileLength);
}

}  // namespace yosk::player::cache
