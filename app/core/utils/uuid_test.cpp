/*
 * Checks generated UUIDs by their bits and by their text, then fixed texts that must parse or be
 * refused. isCanonicalV4Text tests the printed form by itself, so an error shared by toString and
 * parse cannot hide behind a round trip.
 */
#include "core/utils/uuid.h"

#include <gtest/gtest.h>

#include <set>

#include "core/utils/errors.h"

namespace yosk::utils {
namespace {

// xxxxxxxx-xxxx-4xxx-Nxxx-xxxxxxxxxxxx, lower-case hex, N in 8..b.
bool isCanonicalV4Text(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  // Positions 14 and 19 are the first digits of the third and fourth groups, which carry the
  // version and the variant; the length check above makes both reads valid.
  return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

TEST(Uuid, V4HasVersionAndVariantBitsAndCanonicalText) {
  // The set orders UUIDs by their bytes and drops duplicates, so its final size is the number of
  // different values.
  std::set<Uuid> seen;
  for (int i = 0; i < 200; ++i) {
    const Uuid id = Uuid::v4();
    EXPECT_EQ(id.version(), 4);
    EXPECT_TRUE(id.isRfc4122Variant());
    EXPECT_TRUE(isCanonicalV4Text(id.toString())) << id.toString();
    EXPECT_EQ(Uuid::parse(id.toString()), id);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);  // 122 random bits: a repeat means a broken source
}

TEST(Uuid, ParsesEitherCaseAndPrintsLowerCase) {
  // Byte 6 is 0x42, so version() gives 0x42 >> 4 = 4. The digits A to F in the input cover the
  // upper-case branch of the parser.
  const Uuid id = Uuid::parse("123E4567-E89B-42D3-A456-426614174000");
  EXPECT_EQ(id.toString(), "123e4567-e89b-42d3-a456-426614174000");
  EXPECT_EQ(id.bytes()[0], 0x12);
  EXPECT_EQ(id.bytes()[15], 0x00);
  EXPECT_EQ(id.version(), 4);
  EXPECT_TRUE(Uuid().isNil());
  EXPECT_EQ(Uuid().toString(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, RefusesOtherForms) {
  // The last three rows have the right length of 36, so they get past the size check and must be
  // refused by the test of each character; the others fail on length alone. Both entry points are
  // tried, as one reports by nullopt and the other by FormatError.
  for (const std::string text : {
           "",
           "123e4567e89b42d3a456426614174000",        // no hyphens
           "{123e4567-e89b-42d3-a456-426614174000}",  // braces
           "123e4567-e89b-42d3-a456-42661417400",     // short
           "123e4567-e89b-42d3-a456-4266141740000",   // long
           "123e4567-e89b-42d3-a456_426614174000",    // wrong separator
           "123e4567-e89b-42d3-a456-42661417400g",    // not hex
           "123e456-7e89b-42d3-a456-426614174000",    // hyphen misplaced
       }) {
    EXPECT_FALSE(Uuid::tryParse(text).has_value()) << text;
    EXPECT_THROW(Uuid::parse(text), FormatError) << text;
  }
}

}  // namespace
}  // namespace yosk::utils
