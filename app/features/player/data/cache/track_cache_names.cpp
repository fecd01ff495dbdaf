/*
 * Maps track ids to cache file names and container names back to ids, holding no state. The name
 * builders do not check the id, so canCache has to be asked first. Both temporary names end in the
 * temporary suffix, which is why trackIdOf turns them away.
 */
#include "features/player/data/cache/track_cache_names.h"

#include <openssl/rand.h>

#include <array>

#include "core/utils/encoding.h"
#include "core/utils/errors.h"
#include "core/utils/utf16.h"

namespace yosk::player::cache {
namespace {

std::string paddedBase64Url(std::string_view bytes) {
  std::string text = utils::base64UrlEncode(bytes);
  while (text.size() % 4 != 0) text += '=';
  return text;
}

}  // namespace

bool TrackCacheNames::canCache(std::string_view trackId) {
  // The index is JSON text, so an id must be well-formed UTF-8 to be kept.
  return !trackId.empty() && trackId.size() <= kMaxTrackIdBytes && utils::isValidUtf8(trackId);
}

std::string TrackCacheNames::containerName(std::string_view trackId) {
  return paddedBase64Url(trackId) + kContainerSuffix;
}

std::string TrackCacheNames::temporaryName(std::string_view trackId) {
  return containerName(trackId) + kTemporarySuffix;
}

std::string TrackCacheNames::uniqueTemporaryName(std::string_view trackId) {
  std::array<unsigned char, 4> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    throw StateError("no random bytes for a temporary name");
  }
  return containerName(trackId) + "." + utils::hexEncode(utils::asBytes(random)) + kTemporarySuffix;
}

std::optional<std::string> TrackCacheNames::trackIdOf(std::string_view fileName) {
  const std::string_view suffix = kContainerSuffix;
  if (!fileName.ends_with(suffix)) return std::nullopt;
  std::string_view encoded = fileName.substr(0, fileName.size() - suffix.size());
  // Padded base64 comes in groups of four characters, so another length cannot be a name built
  // here.
  if (encoded.empty() || encoded.size() % 4 != 0) return std::nullopt;
  while (encoded.ends_with('=')) encoded.remove_suffix(1);
  std::string id;
  try {
    id = utils::base64UrlDecode(encoded);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  // Encoding the id again rejects names that decode but are not in the one accepted form:
  // "YWJj====.enc" passes the length test and decodes to "abc", yet containerName gives
  // "YWJj.enc".
  if (id.empty() || containerName(id) != fileName) return std::nullopt;
  return id;
}

}  // namespace yosk::player::cache
