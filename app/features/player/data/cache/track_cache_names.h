#pragma once
// The names of the track cache's files. A track's container is the base64url
// form (with "=" padding) of its id's UTF-8 bytes + ".enc"; while it is
// written it has one of two temporary names beside it. Pure functions.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace yosk::player::cache {

struct TrackCacheNames {
  static constexpr const char* kContainerSuffix = ".enc";
  static constexpr const char* kTemporarySuffix = ".tmp";
  // The longest name is the downloader's temporary (container name, ".",
  // 8 hex digits, ".tmp": 17 bytes past the base64 form). With at most 177
  // id bytes it is 253 bytes and fits the usual 255-byte limit; 178 bytes
  // would already give 257. Longer ids, and ids that are not well-formed
  // UTF-8, are not cached at all.
  static constexpr std::size_t kMaxTrackIdBytes = 177;

  static bool canCache(std::string_view trackId);

  // "<base64url, padded>.enc"
  static std::string containerName(std::string_view trackId);
  // The download-through session's temporary: the container name + ".tmp".
  static std::string temporaryName(std::string_view trackId);
  // The downloader's temporary: the container name + "." + 8 random
  // lower-case hex digits + ".tmp", so that two writers never share a file.
  static std::string uniqueTemporaryName(std::string_view trackId);

  // The track id of a container name, when the name is exactly what
  // containerName gives for it; none for any other name.
  static std::optional<std::string> trackIdOf(std::string_view fileName);
};

}  // namespace yosk::player::cache
