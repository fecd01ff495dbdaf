#pragma once
// The header of an encrypted chunk container and the layout it implies.
//
// The 54 header bytes (integers big-endian, unsigned):
//   0  6  magic "YSKENC"          20  8  nonce prefix, random per container
//   6  1  version, 1              28 26  reserved: zero when written, kept as
//   7  1  cipher, 1 = AES-256-GCM          read (every chunk authenticates them)
//   8  4  chunk size C
//  12  8  plaintext length L
// Chunk i follows at 54 + (C + 16)·i: min(L − C·i, C) bytes of ciphertext and
// a 16-byte tag. A container is 54 + L + 16·⌈L/C⌉ bytes.
#include <array>
#include <cstdint>
#include <span>

namespace yosk::player::cache {

struct ChunkContainerHeader {
  static constexpr std::size_t kSize = 54;
  static constexpr std::size_t kTagSize = 16;
  static constexpr std::uint32_t kChunkSize = 65'536;  // what the writer uses
  static constexpr std::uint32_t kMaxChunkSize = 1'048'576;
  using Bytes = std::array<std::uint8_t, kSize>;
  using NoncePrefix = std::array<std::uint8_t, 8>;
  using Reserved = std::array<std::uint8_t, 26>;

  std::uint32_t chunkSize = kChunkSize;
  std::uint64_t plaintextLength = 0;
  NoncePrefix noncePrefix{};
  Reserved reserved{};

  bool operator==(const ChunkContainerHeader&) const = default;

  // Applies the read checks: EncryptedContainerFormatError (truncated header,
  // bad magic, unsupported version or cipher, zero or unsupported chunk size,
  // a plaintext length whose layout does not fit, an empty container).
  // Headers that come from here or from the codec's buildHeader have a
  // layout that fits in 64 bits and at most 2^32 chunks.
  static ChunkContainerHeader parse(std::span<const std::uint8_t> bytes);
  Bytes serialize() const;

  std::uint64_t chunkCount() const;
  std::uint64_t physicalLength() const;
  std::uint64_t chunkOffset(std::uint64_t chunk) const;
  // Plaintext bytes in the chunk (its sealed length is 16 more).
  std::uint32_t chunkPlaintextLength(std::uint64_t chunk) const;

  // EncryptedContainerLengthException unless `fileLength` is physicalLength().
  void validatePhysicalLength(std::uint64_t fileLength) const;
};

}  // namespace yosk::player::cache
