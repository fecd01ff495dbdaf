/*
 * Walks UTF-8 text one code point at a time through decodeAt, which consumes at least one byte
 * whatever it meets, so the loops built on it end. Measuring, comparing, cutting, trimming,
 * validating and converting to UTF-16 share that step; fromUtf16 goes the other way and builds its
 * output with appendUtf8. Ill-formed bytes count and compare as U+FFFD, yet truncateUtf16 and trim
 * return slices of the input, so those bytes survive unchanged.
 */
#include "core/utils/utf16.h"

#include <cstdint>
#include <utility>

namespace yosk::utils {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// `valid` is needed besides the code point: a real U+FFFD in the text is valid with size 3, while
// a bad byte gives the same code point with size 1.
struct Decoded {
  char32_t codePoint;
  std::size_t size;  // bytes consumed
  bool valid;
};

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one well-formed UTF-8 sequence at `i`; anything else consumes one
// byte and reads as U+FFFD.
Decoded decodeAt(std::string_view s, std::size_t i) {
  // `i` must lie inside the text, since s[i] is read unchecked. The cast matters because char may
  // be signed, and 0xC3 would then compare as a negative number.
  const auto b0 = static_cast<unsigned char>(s[i]);
  const std::size_t left = s.size() - i;
  if (b0 < 0x80) return {b0, 1, true};
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII. C3 A9
  // decodes as (0x03 << 6) | 0x29 = 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (left >= 2 && isContinuation(static_cast<unsigned char>(s[i + 1]))) {
      return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (s[i + 1] & 0x3F)), 2, true};
    }
    return {kReplacement, 1, false};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3) return {kReplacement, 1, false};
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    const auto b2 = static_cast<unsigned char>(s[i + 2]);
    // The second byte has a narrower range after two lead bytes: below 0xA0 after 0xE0 would be an
    // overlong form of a code point under U+0800, and above 0x9F after 0xED would be a surrogate.
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;  // no encoded surrogates
    if (b1 < lo || b1 > hi || !isContinuation(b2)) return {kReplacement, 1, false};
    return {static_cast<char32_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F)), 3, true};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4) return {kReplacement, 1, false};
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    const auto b2 = static_cast<unsigned char>(s[i + 2]);
    const auto b3 = static_cast<unsigned char>(s[i + 3]);
    // After 0xF0 a second byte below 0x90 would be an overlong form of a code point under U+10000;
    // after 0xF4 one above 0x8F would pass U+10FFFF.
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (b1 < lo || b1 > hi || !isContinuation(b2) || !isContinuation(b3)) {
      return {kReplacement, 1, false};
    }
    return {static_cast<char32_t>(((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((b2 & 0x3F) << 6) |
                                  (b3 & 0x3F)),
            4, true};
  }
  return {kReplacement, 1, false};
}

std::size_t unitsOf(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

// First and second UTF-16 unit of a code point (second is 0 in the BMP).
std::pair<std::uint16_t, std::uint16_t> utf16Units(char32_t cp) {
  if (cp < 0x10000) return {static_cast<std::uint16_t>(cp), 0};
  // The 20 bits left after the subtraction are split ten and ten. U+1F600 gives v = 0xF600, so the
  // units are 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
  const char32_t v = cp - 0x10000;
  return {static_cast<std::uint16_t>(0xD800 + (v >> 10)), static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF))};
}

bool isTrimmable(char32_t cp) {
  switch (cp) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x2000 && cp <= 0x200A);
  }
}


}  // namespace

std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = decodeAt(utf8, i);
    units += unitsOf(d.codePoint);
    i += d.size;
  }
  return units;
}

std::strong_ordering compareUtf16(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const Decoded da = decodeAt(a, i);
    const Decoded db = decodeAt(b, j);
    if (da.codePoint != db.codePoint) {
      // Everything before was equal, so the unit positions line up.
      return utf16Units(da.codePoint) <=> utf16Units(db.codePoint);
    }
    // Equal code points can differ in size: a bad byte (1) matches an encoded U+FFFD (3), so each
    // side moves by its own.
    i += da.size;
    j += db.size;
  }
  if (i < a.size()) return std::strong_ordering::greater;
  if (j < b.size()) return std::strong_ordering::less;
  // Equal as UTF-16; distinct ill-formed bytes still need a total order.
  return a <=> b;
}

std::string truncateUtf16(std::string_view utf8, std::size_t maxUnits) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const Decoded d = decodeAt(utf8, i);
    // Checked before adding, so a pair that does not fit is left out whole: "a" plus U+1F600 with
    // maxUnits 2 stops at 1 + 2 > 2 and returns "a". Stopping here, and not skipping on to a
    // shorter character, keeps the result a prefix.
    if (units + unitsOf(d.codePoint) > maxUnits) break;
    units += unitsOf(d.codePoint);
    i += d.size;
  }
  return std::string(utf8.substr(0, i));
}

std::string trim(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    const Decoded d = decodeAt(utf8, begin);
    if (!d.valid || !isTrimmable(d.codePoint)) break;
    begin += d.size;
  }
  // Scan forward and remember where the last non-space ended; UTF-8 cannot be
  // decoded backwards reliably when it is ill-formed.
  std::size_t end = begin;
  // Inner white space is kept once something follows it: for " a b " begin is 1 and end moves to
  // 2, then 4, giving "a b". For blank text the loop does not run and the result is empty.
  for (std::size_t i = begin; i < utf8.size();) {
    const Decoded d = decodeAt(utf8, i);
    i += d.size;
    if (!d.valid || !isTrimmable(d.codePoint)) end = i;
  }
  return std::string(utf8.substr(begin, end - begin));
}

bool isBlank(std::string_view utf8) { return trim(utf8).empty(); }

bool isTrimmedNonEmpty(std::string_view utf8) {
  // trim() only removes from the ends, so an equal size means equal text.
  return !utf8.empty() && trim(utf8).size() == utf8.size();
}

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decodeAt(bytes, i);
    if (!d.valid) return false;
    i += d.size;
  }
  return true;
}

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  // The byte count is an upper bound: a sequence of one to three bytes gives one unit, and four
  // bytes give two.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = decodeAt(utf8, i);
    const auto [first, second] = utf16Units(d.codePoint);
    out += static_cast<char16_t>(first);
    // A low surrogate is at least 0xDC00, so 0 can only mean that there is no second unit. U+0000
    // itself is still written, through `first`.
    if (second != 0) out += static_cast<char16_t>(second);
    i += d.size;
  }
  return out;
}

std::string fromUtf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t u = utf16[i];
    // The length test comes before the read of the next unit, so a high surrogate at the very end
    // falls to the branch for unpaired ones.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      // Reverses utf16Units: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra ++i skips the low surrogate just used.
      appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

// Does no checking of its own: a surrogate would come out as three bytes that decodeAt rejects, so
// fromUtf16 replaces unpaired ones first. U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace yosk::utils
