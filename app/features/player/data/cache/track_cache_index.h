#pragma once
// The track cache's index file, "index.json": canonical compact JSON (keys
// sorted by UTF-16 code units, no white space),
//   {"entries":[{"bytes":n,"contentType":"…","lastUsedAt":"2026-01-05T09:00:00.000Z",
//                "pinnedBy":["owner",…],"quality":"…"|null,"trackId":"…"},…],
//    "retention":{"owner":["track id",…]},"schemaVersion":1,"vaultGeneration":g}
// Entries are in promotion order; "bytes" is the container's physical length;
// "vaultGeneration" is the vault's generation when the index was written.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/utils/utf16.h"

namespace yosk::player::cache {

using IndexTime = std::chrono::sys_time<std::chrono::milliseconds>;
using OwnerSet = std::set<std::string, utils::Utf16Less>;
using TrackIdSet = std::set<std::string, utils::Utf16Less>;

struct TrackCacheIndexEntry {
  std::string trackId;
  std::int64_t bytes = 0;
  std::string contentType;
  std::optional<std::string> quality;
  IndexTime lastUsedAt{};
  OwnerSet pinnedBy;

  bool operator==(const TrackCacheIndexEntry&) const = default;
};

struct TrackCacheIndex {
  static constexpr int kSchemaVersion = 1;

  std::uint64_t vaultGeneration = 0;
  std::vector<TrackCacheIndexEntry> entries;
  std::map<std::string, TrackIdSet, utils::Utf16Less> retention;

  bool operator==(const TrackCacheIndex&) const = default;
};

std::string encodeTrackCacheIndex(const TrackCacheIndex& index);
// FormatError "track cache index is malformed" unless `text` is JSON of the
// form above: schema version 1, no other field, non-empty distinct track
// ids, positive byte sizes, the exact time form, no empty owner or id.
TrackCacheIndex decodeTrackCacheIndex(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS.mmmZ", and its strict reader.
std::string formatIndexTime(IndexTime time);
std::optional<IndexTime> parseIndexTime(std::string_view text);

}  // namespace yosk::player::cache
