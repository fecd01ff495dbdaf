// Decrypting a 10 MiB track from its encrypted container by ranged reads, as
// playback does, beside OpenSSL's own AES-256-GCM decryption of the same
// chunks: the difference is what the container and the loop cost.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>

#include "core/async/manual_event_loop.h"
#include "features/player/data/cache/encrypted_chunk_codec.h"
#include "features/player/data/cache/testing/memory_container.h"

namespace {

using yosk::async::ManualEventLoop;
using yosk::player::cache::ByteChunk;
using yosk::player::cache::ChunkContainerHeader;
using yosk::player::cache::EncryptedChunkCodec;

// Three benchmarks decrypt the same sealed track: two through the codec, as futures or as streams,
// and one with bare OpenSSL calls. They share one lazily built track, so their throughput compares
// on equal input. The codec runs walk the track range by range, draining the loop after each
// request before making the next, and check the total length. The OpenSSL run rebuilds each
// chunk's nonce and associated data by hand, so it must match the container's layout byte for
// byte.
constexpr std::size_t kTrackBytes = 10 * 1024 * 1024;

struct Track {
  std::vector<std::uint8_t> key = std::vector<std::uint8_t>(32, 0x5A);
  ChunkContainerHeader header;
  ByteChunk container;

  Track() {
    ByteChunk plaintext(kTrackBytes);
    // The fixed seed gives the same plaintext on every run.
    std::mt19937 rng(1);
    for (auto& b : plaintext) b = static_cast<std::uint8_t>(rng());
    header = EncryptedChunkCodec().buildHeader(plaintext.size());
    container = yosk::player::cache::testing::sealedContainer(header, key, plaintext);
  }
};

// Built on the first call and shared afterwards. Each benchmark calls this before its timed loop,
// so sealing the track is not measured.
const Track& track() {
  static const Track t;
  return t;
}

void DecryptRangesOfAContainer(benchmark::State& state) {
  ManualEventLoop loop;
  const Track& t = track();
  EncryptedChunkCodec codec;
  yosk::player::cache::testing::MemoryReader memory(t.container);
  const auto reader = memory.reader();
  const auto range = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    std::size_t total = 0;
    // The range is both the step and the length asked for. 64 KiB makes 160 requests and 1 MiB
    // makes 10; both divide the track evenly, so no request passes its end.
    for (std::uint64_t start = 0; start < kTrackBytes; start += range) {
      auto bytes = codec.decryptRange(t.header, t.key, range, start, reader);
      loop.runUntilIdle();
      total += bytes.get().size();
    }
    if (total != kTrackBytes) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTrackBytes));
}
BENCHMARK(DecryptRangesOfAContainer)->Arg(64 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

void StreamRangesOfAContainer(benchmark::State& state) {
  ManualEventLoop loop;
  const Track& t = track();
  EncryptedChunkCodec codec;
  yosk::player::cache::testing::MemoryReader memory(t.container);
  const auto reader = memory.reader();
  const auto range = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    std::size_t total = 0;
    for (std::uint64_t start = 0; start < kTrackBytes; start += range) {
      // The subscription is held while the loop drains and is destroyed before total, which its
      // listener writes by reference.
      auto sub = codec.decryptRangeStream(t.header, t.key, range, start, reader)
                     .listen([&total](const ByteChunk& chunk) { total += chunk.size(); });
      loop.runUntilIdle();
    }
    if (total != kTrackBytes) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTrackBytes));
}
BENCHMARK(StreamRangesOfAContainer)->Arg(64 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

// OpenSSL alone: the same sealed chunks, nonces and associated data, one
// context, into one buffer; nothing else.
void OpenSslAes256GcmDecrypt(benchmark::State& state) {
  const Track& t = track();
  const ChunkContainerHeader& h = t.header;
  ByteChunk out(kTrackBytes);
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Cipher and key are set once here; the per-chunk init passes null for both and changes only the
  // nonce.
  EVP_DecryptInit_ex2(ctx, cipher, t.key.data(), nullptr, nullptr);
  const auto head = h.serialize();
  // The serialized header comes first, then the chunk index in bytes 54 to 57 and the last-chunk
  // flag in byte 58.
  std::array<std::uint8_t, 59> aad{};
  std::copy(head.begin(), head.end(), aad.begin());
  std::array<std::uint8_t, 12> nonce{};
  std::copy(h.noncePrefix.begin(), h.noncePrefix.end(), nonce.begin());
  for (auto _ : state) {
    for (std::uint64_t chunk = 0; chunk < h.chunkCount(); ++chunk) {
      // The index goes big-endian into both arrays: chunk 258 ends as 0, 0, 1, 2. This gives each
      // chunk its own nonce under the one key.
      for (int i = 0; i < 4; ++i) aad[54 + i] = nonce[8 + i] = static_cast<std::uint8_t>(chunk >> (8 * (3 - i)));
      aad[58] = chunk + 1 == h.chunkCount() ? 1 : 0;
      const int size = static_cast<int>(h.chunkPlaintextLength(chunk));
      const std::uint8_t* sealed = t.container.data() + h.chunkOffset(chunk);
      int len = 0;
      EVP_DecryptInit_ex2(ctx, nullptr, nullptr, nonce.data(), nullptr);
      // A null output buffer marks the input as associated data, which GCM must get before any
      // ciphertext.
      EVP_DecryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size()));
      EVP_DecryptUpdate(ctx, out.data() + chunk * h.chunkSize, &len, sealed, size);
      // The 16-byte tag follows the chunk's ciphertext and must be set before the final call,
      // which returns 1 only if it matches.
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(sealed + size));
      if (EVP_DecryptFinal_ex(ctx, out.data() + chunk * h.chunkSize + len, &len) != 1) {
        state.SkipWithError("authentication failed");
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTrackBytes));
}
BENCHMARK(OpenSslAes256GcmDecrypt)->Unit(benchmark::kMillisecond);

}  // namespace
