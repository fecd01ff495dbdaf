#pragma once
// The track cache's byte capacity, one choice for the whole computer. Stored
// in the preferences as "512mib", "1gib", "2gib", "5gib" or "10gib".
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace yosk::settings {

enum class CacheCapacity { mib512, gib1, gib2, gib5, gib10 };

// Every choice, smallest first: the order the screens offer them in.
inline constexpr std::array<CacheCapacity, 5> kCacheCapacities = {
    CacheCapacity::mib512, CacheCapacity::gib1, CacheCapacity::gib2, CacheCapacity::gib5, CacheCapacity::gib10};

std::int64_t cacheCapacityBytes(CacheCapacity capacity);
std::string_view cacheCapacityStorageText(CacheCapacity capacity);
// The choice whose stored text is exactly `text`; gib2 for none or any
// other text (an upper-case variant too).
CacheCapacity cacheCapacityFromStorage(std::optional<std::string_view> text);

}  // namespace yosk::settings
