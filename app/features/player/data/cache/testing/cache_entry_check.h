#pragma once
// Whether a cache entry survived a kill whole: shared by the cache's own
// crash test and the program's crash checker (testing/crash).
#include <cstdint>
#include <exception>
#include <string>

#include "features/player/data/cache/chunk_cipher.h"
#include "features/player/data/cache/container_file.h"
#include "features/player/data/cache/content_key_vault.h"
#include "features/player/data/cache/track_cache_manager.h"

namespace yosk::player::cache::testing {

// Empty when the entry's container has the length its header and the index
// give and every chunk opens under the vault's key; else what is wrong.
inline std::string entryFault(const TrackCacheManager& cache, const ContentKeyVault& vault, const std::string& id) {
  const auto found = vault.lookup(id);
  if (!found.key) return "no key";
  try {
    const auto reader = ContainerFileReader::open(cache.fileFor(id));
    if (static_cast<std::int64_t>(reader->length()) != cache.entryBytes(id)) return "length differs from the index";
    const ByteChunk head = reader->read(0, ChunkContainerHeader::kSize).get();
    const auto header = ChunkContainerHeader::parse(head);
    header.validatePhysicalLength(reader->length());
    ChunkCipher cipher(header, found.key->bytes());
    for (std::uint64_t chunk = 0; chunk < header.chunkCount(); ++chunk) {
      const auto length = header.chunkPlaintextLength(chunk);
      const ByteChunk sealed = reader->read(header.chunkOffset(chunk), length + ChunkContainerHeader::kTagSize).get();
      ByteChunk plain(length);
      try {
        cipher.open(chunk, sealed, plain.data());
      } catch (const std::exception& e) {
        return "chunk " + std::to_string(chunk) + ": " + e.what();
      }
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace yosk::player::cache::testing
