/*
 * Pins the text and number helpers with tables of inputs and exact outputs. The rows sit at the
 * edges where behaviour changes: combining marks against precomposed letters, the step from bytes
 * to KB, exact halves and negative values. Each loop prints its input on failure, so a broken row
 * can be told from its neighbours.
 */
#include "core/i18n/formatting.h"

#include <gtest/gtest.h>

namespace yosk::i18n {
namespace {

using namespace std::chrono_literals;

TEST(FoldAccents, FoldsCaseAndAccents) {
  // The escapes spell out combining marks, which look like precomposed letters in an editor. The
  // "š" row fixes that letters without a table row keep their accent.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Đường Phố", "duong pho"},
      {"a\u0301", "a"},                 // base letter + combining acute
      {"Cà Phê", "ca phe"},
      {"CA PHE", "ca phe"},
      {"ca phe", "ca phe"},
      {"Ca\u0300 Phe\u0302", "ca phe"},  // accents typed as combining marks
      {"Ặ Ỹ Ợ Ự Ç Ñ Ø Å", "a y o u c n o a"},
      {"šŠ", "šš"},                      // outside the table: only lower-cased
      {"", ""},
      {"Nhạc 🎵 Ê", "nhac 🎵 e"},        // a surrogate pair is one code point
      {"ΣΑΣ", "σας"},                    // full Unicode case mapping
  };
  for (const auto& c : cases) EXPECT_EQ(foldAccents(c.in), c.out) << c.in;
}

TEST(FoldAccents, SearchMatchesWhateverTheAccents) {
  // Both sides are folded, as a search must fold the query as well as the stored text.
  EXPECT_EQ(foldAccents("cà phê"), foldAccents("CA PHE"));
  EXPECT_EQ(foldAccents("ca\u0300 phe\u0302"), foldAccents("cà phê"));
}

TEST(LowerCase, KeepsAccentsAndMapsEveryScript) {
  EXPECT_EQ(lowerCase("Café"), "café");
  EXPECT_EQ(lowerCase("ÉCOLE Đà"), "école đà");
  EXPECT_EQ(lowerCase(""), "");
}

TEST(FormatBytes, DecimalUnitsWithOneDecimal) {
  // INT64_MAX checks that the rounding does not overflow: 9223372036854775807 bytes are 9223372.04
  // TB, shown with one decimal. 999'999 stays in KB because the unit is chosen before rounding.
  const struct {
    std::int64_t bytes;
    const char* out;
  } cases[] = {
      {0, "0 B"},
      {999, "999 B"},
      {-5, "-5 B"},
      {-5'000'000, "-5000000 B"},
      {1000, "1.0 KB"},
      {1250, "1.3 KB"},  // an exact half rounds up
      {1'500'000, "1.5 MB"},
      {999'999, "1000.0 KB"},
      {3'210'000'000, "3.2 GB"},
      {1'000'000'000'000, "1.0 TB"},
      {2'500'000'000'000'000, "2500.0 TB"},
      {INT64_MAX, "9223372.0 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatBytes(c.bytes), c.out) << c.bytes;
}

TEST(FormatClock, MinutesAndPaddedSeconds) {
  // The row of 61 s and 999 ms separates cutting off from rounding, which would give "1:02".
  const struct {
    std::chrono::milliseconds d;
    const char* out;
  } cases[] = {
      {75min + 3s, "75:03"}, {59s, "0:59"},  {0s, "0:00"},    {60s, "1:00"},
      {61s + 999ms, "1:01"}, {125min, "125:00"}, {-5s, "0:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatClock(c.d), c.out) << c.d.count();
}

}  // namespace
}  // namespace yosk::i18n
