/*
 * Checks the capacity table in both directions: each choice's bytes and stored text, and the way
 * back from text to choice. The first test walks one row per choice in the offered order, and the
 * second feeds texts that match no choice and expects gib2.
 */
#include "features/settings/domain/cache_capacity.h"

#include <gtest/gtest.h>

#include <string>

namespace yosk::settings {
namespace {

TEST(CacheCapacity, EachChoiceHasItsBytesAndStoredTextAndReadsBack) {
  const struct {
    CacheCapacity capacity;
    std::int64_t bytes;
    const char* text;
  } rows[] = {{CacheCapacity::mib512, 536'870'912, "512mib"},
              {CacheCapacity::gib1, 1'073'741'824, "1gib"},
              {CacheCapacity::gib2, 2'147'483'648, "2gib"},
              {CacheCapacity::gib5, 5'368'709'120, "5gib"},
              {CacheCapacity::gib10, 10'737'418'240, "10gib"}};
  // ASSERT ends the test on a length mismatch, because the loop uses the row number as an index
  // into kCacheCapacities.
  ASSERT_EQ(std::size(rows), kCacheCapacities.size());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].text);
    EXPECT_EQ(kCacheCapacities[i], rows[i].capacity);
    EXPECT_EQ(cacheCapacityBytes(rows[i].capacity), rows[i].bytes);
    EXPECT_EQ(cacheCapacityStorageText(rows[i].capacity), rows[i].text);
    EXPECT_EQ(cacheCapacityFromStorage(std::string_view(rows[i].text)), rows[i].capacity);
  }
}

TEST(CacheCapacity, AnyOtherStoredTextReadsAsTwoGibibytes) {
  // Letter case, a stray space or an unlisted size each break the match, so text is neither
  // trimmed nor case-folded.
  for (const char* text : {"", "1GIB", "512MiB", " 1gib", "1gib ", "5 gib", "20gib"}) {
    EXPECT_EQ(cacheCapacityFromStorage(std::string_view(text)), CacheCapacity::gib2) << '"' << text << '"';
  }
  EXPECT_EQ(cacheCapacityFromStorage(std::nullopt), CacheCapacity::gib2);
}

}  // namespace
}  // namespace yosk::settings
