#pragma once
// AES-256-GCM over the chunks of one container under one key, for the codec
// and the container writer. Chunk i uses the nonce prefix followed by i
// (4 bytes, big-endian) and authenticates the 54 header bytes, then i
// (4 bytes), then one byte that is 1 for the last chunk and 0 otherwise.
// So a chunk moved, swapped, dropped or put under another header fails.
// The key lives only inside the cipher contexts, which wipe it when freed.
// One thread at a time.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "features/player/data/cache/chunk_container_header.h"

struct evp_cipher_ctx_st;

namespace yosk::player::cache {

class ChunkCipher {
 public:
  // ArgumentError "content key must be 32 bytes" for a key of another size.
  ChunkCipher(const ChunkContainerHeader& header, std::span<const std::uint8_t> key);
  ~ChunkCipher();
  ChunkCipher(const ChunkCipher&) = delete;
  ChunkCipher& operator=(const ChunkCipher&) = delete;

  const ChunkContainerHeader& header() const { return header_; }

  // Writes the ciphertext of chunk `chunk` (plaintext.size() bytes) and then
  // its tag to `out`.
  void seal(std::uint64_t chunk, std::span<const std::uint8_t> plaintext, std::uint8_t* out);
  // Writes the plaintext of a sealed chunk (ciphertext, then tag; at least
  // 16 bytes) to `out`; ChunkAuthenticationException when the tag fails, and
  // then `out` holds nothing usable.
  void open(std::uint64_t chunk, std::span<const std::uint8_t> sealed, std::uint8_t* out);

 private:
  struct CtxDeleter {
    void operator()(evp_cipher_ctx_st* ctx) const;
  };
  using Ctx = std::unique_ptr<evp_cipher_ctx_st, CtxDeleter>;

  evp_cipher_ctx_st* context(bool encrypt);
  void prepare(std::uint64_t chunk);

  ChunkContainerHeader header_;
  std::array<std::uint8_t, 32> key_{};
  // The header, the chunk number and the last-chunk flag.
  std::array<std::uint8_t, ChunkContainerHeader::kSize + 5> aad_{};
  std::array<std::uint8_t, 12> nonce_{};
  Ctx encrypt_;
  Ctx decrypt_;
};

}  // namespace yosk::player::cache
