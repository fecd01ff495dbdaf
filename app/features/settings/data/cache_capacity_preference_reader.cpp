/*
 * Turns the stored text into a capacity, passing an absent key on as no text so that
 * cacheCapacityFromStorage picks the default.
 */
#include "features/settings/data/cache_capacity_preference_reader.h"

#include <string>

namespace yosk::settings {

CacheCapacity storedCacheCapacity(const storage::SharedPreferences& preferences) {
  const auto text = preferences.getString(std::string(kCacheCapacityKey));
  if (!text) return cacheCapacityFromStorage(std::nullopt);
  return cacheCapacityFromStorage(std::string_view(*text));
}

}  // namespace yosk::settings
