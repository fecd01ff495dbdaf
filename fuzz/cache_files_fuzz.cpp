// The track cache's own files as read at start-up: the cache index, the
// content-key vault's secure-storage entry and a player's downloads registry.
// Each refuses a malformed text with its own error (the registry with none);
// whatever reads writes back to a text that reads the same, and that text is
// what it writes again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utils/errors.h"
#include "features/player/data/cache/content_key_vault_entry.h"
#include "features/player/data/cache/track_cache_index.h"
#include "features/player/data/downloads/downloads_registry.h"

namespace cache = yosk::player::cache;

namespace {

void cacheIndex(std::string_view text) {
  cache::TrackCacheIndex index;
  try {
    index = cache::decodeTrackCacheIndex(text);
  } catch (const yosk::FormatError&) {
    return;
  }
  const std::string written = cache::encodeTrackCacheIndex(index);
  if (cache::decodeTrackCacheIndex(written) != index) std::abort();
  if (cache::encodeTrackCacheIndex(cache::decodeTrackCacheIndex(written)) != written) std::abort();
}

void vaultEntry(std::string_view text) {
  cache::ContentKeyVaultContent content;
  try {
    content = cache::decodeContentKeyVaultEntry(text);
  } catch (const yosk::FormatError&) {
    return;
  }
  const cache::SecretText written = cache::encodeContentKeyVaultEntry(content);
  const auto again = cache::decodeContentKeyVaultEntry(written.text());
  if (again.generation != content.generation || again.degraded != content.degraded || again.keys != content.keys) {
    std::abort();
  }
  if (cache::encodeContentKeyVaultEntry(again).text() != written.text()) std::abort();
}

void downloadsRegistry(const std::string& text) {
  using yosk::player::downloads::DownloadsRegistry;
  const auto records = DownloadsRegistry::decode(text);
  if (!records) return;
  const std::string written = DownloadsRegistry::encode(*records);
  const auto again = DownloadsRegistry::decode(written);
  if (!again || *again != *records) std::abort();
  if (DownloadsRegistry::encode(*again) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  cacheIndex(text);
  vaultEntry(text);
  downloadsRegistry(text);
  return 0;
}
