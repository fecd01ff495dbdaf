/*
 * Checks the filter value's two rules on plain values: which filter sets count as active, and that
 * a copy changes just the fields whose arguments were given.
 */
#include "features/catalog/domain/catalog_models.h"

#include <gtest/gtest.h>

namespace yosk::catalog {
namespace {

TEST(SearchFiltersTest, ActiveOnceAnyOfTheThreeDiffersFromEmpty) {
  const struct {
    SearchFilters filters;
    bool active;
  } cases[] = {
      {{}, false},
      {{"Jazz", "", VocalsChoice::any}, true},
      {{"", "Calm", VocalsChoice::any}, true},
      {{"", "", VocalsChoice::vocals}, true},
      {{"", "", VocalsChoice::instrumental}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.filters.isActive(), c.active) << c.filters.genre << c.filters.mood;
}

TEST(SearchFiltersTest, CopyWithKeepsWhatIsNotGiven) {
  const SearchFilters f{"Pop", "Happy", VocalsChoice::vocals};
  EXPECT_EQ(f.copyWith(std::nullopt, "Calm"), (SearchFilters{"Pop", "Calm", VocalsChoice::vocals}));
  // An empty string is a given value, so it clears the genre; std::nullopt is what leaves a field
  // as it was.
  EXPECT_EQ(f.copyWith(""), (SearchFilters{"", "Happy", VocalsChoice::vocals}));
  EXPECT_EQ(f.copyWith(std::nullopt, std::nullopt, VocalsChoice::any), (SearchFilters{"Pop", "Happy", VocalsChoice::any}));
}

}  // namespace
}  // namespace yosk::catalog
