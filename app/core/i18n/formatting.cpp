/*
 * Turns text into search keys and turns byte counts and durations into short labels. The two text
 * helpers convert UTF-8 to an ICU string, lower-case it and convert it back; foldAccents() also
 * maps each letter through a fixed table in between. The number helpers use integer arithmetic
 * only, so their rounding is exact. Nothing here keeps state between calls.
 */
#include "core/i18n/formatting.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdio>

namespace yosk::i18n {
namespace {

// One base letter and the accented letters that fold to it.
struct Fold {
  char32_t base;
  std::u32string_view letters;
};

// Lower-case letters only: foldAccents() lower-cases first, so a capital would never be looked up.
// A letter in no row passes through unchanged.
constexpr std::array<Fold, 9> kFolds{{
    {U'a', U"àáảãạăằắẳẵặâầấẩẫậäåā"},
    {U'c', U"ç"},
    {U'd', U"đ"},
    {U'e', U"èéẻẽẹêềếểễệëē"},
    {U'i', U"ìíỉĩịïī"},
    {U'n', U"ñ"},
    {U'o', U"òóỏõọôồốổỗộơờớởỡợöøō"},
    {U'u', U"ùúủũụưừứửữựüū"},
    {U'y', U"ỳýỷỹỵÿ"},
}};

char32_t foldLetter(char32_t c) {
  // The table has no letter below U+00C0, so plain ASCII skips the search.
  if (c < 0xC0) return c;
  for (const auto& fold : kFolds) {
    if (fold.letters.find(c) != std::u32string_view::npos) return fold.base;
  }
  return c;
}

}  // namespace

std::string foldAccents(std::string_view text) {
  icu::UnicodeString lower = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the user's language; Turkish rules, for one,
  // would turn "I" into a dotless "ı" and break matching.
  lower.toLower(icu::Locale::getRoot());
  icu::UnicodeString folded;
  for (int32_t i = 0; i < lower.length();) {
    // Steps by code point, not by 16-bit unit, so an emoji stored as a surrogate pair stays whole.
    const UChar32 c = lower.char32At(i);
    i = lower.moveIndex32(i, 1);
    // The table knows precomposed letters only; "a" followed by U+0301 becomes "a" by dropping the
    // mark here.
    if (c >= 0x300 && c <= 0x36F) continue;
    folded.append(static_cast<UChar32>(foldLetter(static_cast<char32_t>(c))));
  }
  std::string out;
  folded.toUTF8String(out);
  return out;
}

std::string lowerCase(std::string_view text) {
  icu::UnicodeString lower = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  lower.toLower(icu::Locale::getRoot());
  std::string out;
  lower.toUTF8String(out);
  return out;
}

std::string formatBytes(std::int64_t bytes) {
  // Negative values end here too, whatever their size.
  if (bytes < 1000) return std::to_string(bytes) + " B";
  static constexpr std::array<const char*, 4> kUnits{"KB", "MB", "GB", "TB"};
  std::size_t unit = 0;
  // 128 bits wide because the rounding below multiplies the byte count by 20, which overflows 64
  // bits for large values.
  __int128 divisor = 1000;
  // The unit is chosen before rounding: 999999 / 1000 is 999, so it stays in KB and then reads
  // "1000.0 KB". TB is the last unit and grows without limit.
  while (unit + 1 < kUnits.size() && bytes / divisor >= 1000) {
    divisor *= 1000;
    ++unit;
  }
  // Exact decimal rounding to one place, halves rounding up.
  const __int128 tenths = (static_cast<__int128>(bytes) * 10 * 2 + divisor) / (divisor * 2);
  // For 1250 bytes the tenths are (1250 * 20 + 1000) / 2000 = 13, which splits into 1 and 3 and
  // reads "1.3 KB".
  const auto whole = static_cast<long long>(tenths / 10);
  const auto decimal = static_cast<int>(tenths % 10);
  return std::to_string(whole) + "." + std::to_string(decimal) + " " + kUnits[unit];
}

std::string formatClock(std::chrono::milliseconds duration) {
  using namespace std::chrono;
  // The cast cuts off part seconds: 61999 ms counts as 61 s and reads "1:01".
  const auto totalSeconds = duration.count() < 0 ? 0 : duration_cast<seconds>(duration).count();
  char seconds[4];
  std::snprintf(seconds, sizeof seconds, "%02d", static_cast<int>(totalSeconds % 60));
  return std::to_string(totalSeconds / 60) + ":" + seconds;
}

}  // namespace yosk::i18n
