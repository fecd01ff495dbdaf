#include "core/utils/utf16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace yosk::utils {
namespace {

// U+1F600 (a surrogate pair in UTF-16) and U+FF61 (one unit, above the
// surrogate range): UTF-8 byte order and UTF-16 order disagree on them.
const std::string kEmoji = "\xF0\x9F\x98\x80";
const std::string kHalfwidthStop = "\xEF\xBD\xA1";

TEST(Utf16Length, CountsCodeUnits) {
  struct Case {
    std::string text;
    std::size_t units;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9", 1},                  // é: two bytes, one unit
      {"\xE2\x82\xAC", 1},              // €: three bytes, one unit
      {kEmoji, 2},                      // four bytes, a surrogate pair
      {kHalfwidthStop, 1},
      {"a" + kEmoji + "b", 4},
      {"\xFF", 1},                      // a stray byte counts as U+FFFD
      {"\xE2\x82", 2},                  // a cut sequence: each byte one unit
      {"\xED\xA0\x80", 3},              // an encoded surrogate is not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16Length(c.text), c.units) << testing::PrintToString(c.text);
  }
}

TEST(Utf16Compare, OrdersByCodeUnitsNotBytes) {
  struct Case {
    std::string a;
    std::string b;
    std::strong_ordering expected;
  };
  const std::vector<Case> cases = {
      {kEmoji, kHalfwidthStop, std::strong_ordering::less},  // 0xD83D < 0xFF61
      {kHalfwidthStop, kEmoji, std::strong_ordering::greater},
      {"\xEE\x80\x80", kEmoji, std::strong_ordering::greater},  // U+E000 > 0xD83D
      {"\xED\x9F\xBF", kEmoji, std::strong_ordering::less},     // U+D7FF < 0xD83D
      {kEmoji, "\xF0\x9F\x98\x81", std::strong_ordering::less},  // same lead unit
      {"\xF0\x90\x80\x80", kEmoji, std::strong_ordering::less},
      {"a", "ab", std::strong_ordering::less},  // a prefix sorts first
      {"B", "_", std::strong_ordering::less},
      {"_", "a", std::strong_ordering::less},
      {"abc", "abc", std::strong_ordering::equal},
      {"", "", std::strong_ordering::equal},
      {"", "a", std::strong_ordering::less},
      {"\xFF", "\xFE", std::strong_ordering::greater},  // both U+FFFD; bytes decide
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareUtf16(c.a, c.b), c.expected)
        << testing::PrintToString(c.a) << " vs " << testing::PrintToString(c.b);
  }
  // Byte order would put the emoji last.
  EXPECT_GT(kEmoji, kHalfwidthStop);
}

TEST(Utf16Compare, SortsContainerKeys) {
  const std::set<std::string, Utf16Less> keys = {"a", kHalfwidthStop, "_", kEmoji, "B", "ab"};
  const std::vector<std::string> expected = {"B", "_", "a", "ab", kEmoji, kHalfwidthStop};
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()), expected);
  EXPECT_TRUE(keys.contains(std::string_view("ab")));
}

TEST(Utf16Truncate, NeverSplitsAPairOrASequence) {
  const std::string text = "a" + kEmoji + "b";  // units: a, lead, trail, b
  struct Case {
    std::string text;
    std::size_t maxUnits;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {text, 0, ""},
      {text, 1, "a"},
      {text, 2, "a"},  // two units would end inside the pair
      {text, 3, "a" + kEmoji},
      {text, 4, text},
      {text, 100, text},
      {"\xC3\xA9\xC3\xA9", 1, "\xC3\xA9"},
      {"ab\xFF" "cd", 3, "ab\xFF"},  // a stray byte is kept as it is
      {"", 5, ""},
  };
  for (const auto& c : cases) {
    const std::string cut = truncateUtf16(c.text, c.maxUnits);
    EXPECT_EQ(cut, c.expected) << testing::PrintToString(c.text) << " to " << c.maxUnits;
    EXPECT_LE(utf16Length(cut), c.maxUnits);
  }
}

TEST(Utf16Trim, RemovesUnicodeWhiteSpaceAndByteOrderMark) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"abc", "abc"},
      {" \t\n\v\f\r a b \r\n", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},           // U+00A0, U+3000
      {"\xEF\xBB\xBFx\xEF\xBB\xBF", "x"},       // U+FEFF both sides
      {"\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\xA8", "x"},  // U+2000, U+200A, U+2028
      {"\xC2\x85x\xE1\x9A\x80", "x"},           // U+0085, U+1680
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},       // U+200B is not white space
      {"\xE1\xA0\x8Ex", "\xE1\xA0\x8Ex"},       // nor U+180E
      {" \xFF ", "\xFF"},
      {" \t ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.text), c.expected) << testing::PrintToString(c.text);
  }
  EXPECT_TRUE(isBlank("\xEF\xBB\xBF \t"));
  EXPECT_FALSE(isBlank(" x "));
  EXPECT_TRUE(isTrimmedNonEmpty("a b"));
  EXPECT_FALSE(isTrimmedNonEmpty(" a"));
  EXPECT_FALSE(isTrimmedNonEmpty(""));
}

TEST(Utf16Convert, RoundTripsAndReplacesIllFormedInput) {
  const std::string text = "a\xC3\xA9" + kEmoji + kHalfwidthStop;
  const std::u16string units = toUtf16(text);
  EXPECT_EQ(units, (std::u16string{u'a', 0xE9, 0xD83D, 0xDE00, 0xFF61}));
  EXPECT_EQ(fromUtf16(units), text);
  EXPECT_EQ(fromUtf16(std::u16string{0xD83D, u'x'}), "\xEF\xBF\xBDx");
  EXPECT_EQ(fromUtf16(std::u16string{0xDE00}), "\xEF\xBF\xBD");
  EXPECT_EQ(toUtf16("\xFF"), std::u16string{0xFFFD});
  EXPECT_TRUE(isValidUtf8(text));
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
}

}  // namespace
}  // namespace yosk::utils
