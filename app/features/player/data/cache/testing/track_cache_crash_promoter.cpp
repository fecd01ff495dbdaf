// Promotes downloads into the track cache in a loop until it is killed, the
// way the downloader does: a unique temporary, the encrypted body, a sync,
// then promote under a fresh key. A few tracks over and over, so that
// re-promotions with new keys, evictions, removals and pins all happen.
// Prints the number of each finished promotion. Used by the crash test.
#include <openssl/rand.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "core/async/manual_event_loop.h"
#include "core/storage/secure_storage_platform.h"
#include "features/player/data/cache/container_file.h"
#include "features/player/data/cache/content_key_vault.h"
#include "features/player/data/cache/encrypted_chunk_codec.h"
#include "features/player/data/cache/encrypted_container_writer.h"
#include "features/player/data/cache/track_cache_manager.h"

using namespace yosk;
using namespace yosk::player::cache;

namespace {

// Room for a few tracks: promotions evict.
constexpr std::int64_t kCapacity = 400'000;

template <class T>
const T& await(async::ManualEventLoop& loop, const async::Future<T>& future) {
  loop.runUntilIdle();
  return future.get();
}

void await(async::ManualEventLoop& loop, const async::Future<void>& future) {
  loop.runUntilIdle();
  future.get();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  const std::filesystem::path root = argv[1];
  async::ManualEventLoop loop(std::chrono::system_clock::now());
  auto storage = std::make_shared<storage::SealedFileSecureStorage>(root / "app", root / "keys");
  auto vault = await(loop, openContentKeyVault(storage));
  auto cache = await(loop, TrackCacheManager::load(root / "app" / TrackCacheManager::kFolderName, vault, kCapacity));
  std::mt19937 random(static_cast<std::uint32_t>(::getpid()));
  const EncryptedChunkCodec codec;
  for (long n = 1;; ++n) {
    const std::string id = "track-" + std::to_string(random() % 10);
    const std::size_t length = 1 + random() % 150'000;
    std::vector<std::uint8_t> key(32);
    if (RAND_bytes(key.data(), 32) != 1) return 2;
    const ChunkContainerHeader header = codec.buildHeader(length);
    const auto file = cache->uniqueTemporaryFileFor(id);
    auto writer = ContainerFileWriter::create(file);
    const auto head = codec.serializeHeader(header);
    writer->write(head);
    auto body = async::StreamController<ByteChunk>::singleSubscription();
    for (std::size_t at = 0; at < length; at += 20'000) {
      body.add(ByteChunk(std::min<std::size_t>(20'000, length - at), static_cast<std::uint8_t>(n)));
    }
    body.close();
    await(loop, writeEncryptedContainerBody(body.stream(), codec, header, key, {}, writer, [] { return false; }, id,
                                            true));
    writer->sync();
    writer->close();
    await(loop, cache->promote(id, key, "audio/mpeg", file));
    switch (random() % 8) {
      case 0:
        await(loop, cache->remove("track-" + std::to_string(random() % 10)));
        break;
      case 1:
        // The promotion itself may have evicted it when all else is pinned.
        if (cache->has(id)) await(loop, cache->pin("crash", id));
        break;
      case 2:
        await(loop, cache->releasePins("crash"));
        break;
      default:
        break;
    }
    const std::string line = std::to_string(n) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 3;
  }
}
