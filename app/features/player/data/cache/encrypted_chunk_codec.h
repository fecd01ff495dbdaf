#pragma once
// Reads and writes the encrypted chunk container of a cached track (layout in
// chunk_container_header.h): AES-256-GCM, 32-byte keys, 12-byte nonces from a
// random per-container prefix and the chunk number. Chunks decrypt on their
// own, so any byte range costs only the chunks it touches; nothing decrypted
// is kept. Stateless; loop thread (the reader's futures complete there).
//
// Failures: EncryptedContainerFormatError (a malformed header, a chunk of
// fewer than 16 bytes), ChunkAuthenticationException (a chunk whose tag does
// not match: changed, moved, another key), ArgumentError "content key must be
// 32 bytes", and the reader's own errors. Keys never appear in any of them.
#include <cstdint>
#include <memory>
#include <span>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "features/player/data/cache/chunk_cipher.h"
#include "features/player/data/cache/chunk_container_header.h"
#include "features/player/data/cache/container_io.h"

namespace yosk::player::cache {

class EncryptedChunkCodec {
 public:
  // Reads the 54 header bytes at offset 0 and applies the header checks.
  async::Future<ChunkContainerHeader> readHeader(ContainerReader reader) const;

  // The plaintext of [start, start + length) clipped to [0, L), one event
  // per chunk touched, read and decrypted when listened to (single
  // subscription); a failure is the stream's error, then it ends. Cancelling
  // stops further reads. The key is copied; the caller may wipe its own.
  async::Stream<ByteChunk> decryptRangeStream(const ChunkContainerHeader& header,
                                              std::span<const std::uint8_t> key, std::uint64_t length,
                                              std::uint64_t start, ContainerReader reader) const;
  // The same bytes in one array.
  async::Future<ByteChunk> decryptRange(const ChunkContainerHeader& header, std::span<const std::uint8_t> key,
                                        std::uint64_t length, std::uint64_t start, ContainerReader reader) const;

  // A header for L plaintext bytes: chunks of 65,536 bytes, a fresh random
  // nonce prefix. ArgumentError for L = 0 (such a body is never encrypted)
  // or an L whose container would not fit in 64 bits.
  ChunkContainerHeader buildHeader(std::uint64_t plaintextLength) const;
  ChunkContainerHeader::Bytes serializeHeader(const ChunkContainerHeader& header) const { return header.serialize(); }

  // The cipher of one container under one key, for writers.
  std::unique_ptr<ChunkCipher> cipherFor(const ChunkContainerHeader& header,
                                         std::span<const std::uint8_t> key) const {
    return std::make_unique<ChunkCipher>(header, key);
  }
};

}  // namespace yosk::player::cache
