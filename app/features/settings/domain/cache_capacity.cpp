/*
 * Maps each capacity to its bytes and its stored text through one table, so both directions of the
 * storage text stay in step.
 */
#include "features/settings/domain/cache_capacity.h"

namespace yosk::settings {

namespace {
struct Row {
  CacheCapacity capacity;
  std::int64_t bytes;
  std::string_view text;
};
// Rows must follow the enum's numeric order from 0, since rowOf uses the value as an unchecked
// index. A renamed text makes choices stored under the old one read as gib2.
constexpr std::array<Row, 5> kRows = {{
    {CacheCapacity::mib512, 536'870'912, "512mib"},
    {CacheCapacity::gib1, 1'073'741'824, "1gib"},
    {CacheCapacity::gib2, 2'147'483'648, "2gib"},
    {CacheCapacity::gib5, 5'368'709'120, "5gib"},
    {CacheCapacity::gib10, 10'737'418'240, "10gib"},
}};
const Row& rowOf(CacheCapacity capacity) { return kRows[static_cast<std::size_t>(capacity)]; }
}  // namespace

std::int64_t cacheCapacityBytes(CacheCapacity capacity) { return rowOf(capacity).bytes; }

std::string_view cacheCapacityStorageText(CacheCapacity capacity) { return rowOf(capacity).text; }

CacheCapacity cacheCapacityFromStorage(std::optional<std::string_view> text) {
  if (text) {
    for (const auto& row : kRows) {
      if (row.text == *text) return row.capacity;
    }
  }
  return CacheCapacity::gib2;
}

}  // namespace yosk::settings
