#pragma once
// Text measured, cut and ordered in UTF-16 code units over UTF-8 strings:
// lengths, label limits, log cuts and canonical key order are defined that
// way. A byte that is not part of a well-formed UTF-8 sequence counts as one
// unit (as U+FFFD would) and is kept as it is.
#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

namespace yosk::utils {

// Number of UTF-16 code units of the text.
std::size_t utf16Length(std::string_view utf8);

// Orders by UTF-16 code units, one by one; a prefix sorts first. Differs from
// byte order when a character above U+FFFF meets one in U+E000..U+FFFF.
std::strong_ordering compareUtf16(std::string_view a, std::string_view b);

// Comparator for ordered containers keyed by text in UTF-16 order.
struct Utf16Less {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return compareUtf16(a, b) < 0; }
};

// The longest prefix of at most `maxUnits` UTF-16 units; never splits a
// surrogate pair or a UTF-8 sequence.
std::string truncateUtf16(std::string_view utf8, std::size_t maxUnits);

// Removes leading and trailing white space: the Unicode White_Space set
// (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000) and U+FEFF.
std::string trim(std::string_view utf8);

// True when the text is empty after trim().
bool isBlank(std::string_view utf8);

// True when the text is non-empty and equal to its trimmed form.
bool isTrimmedNonEmpty(std::string_view utf8);

bool isValidUtf8(std::string_view bytes);

// Conversions for the edges that speak UTF-16. Ill-formed input (bad UTF-8
// bytes, unpaired surrogates) becomes U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

// Appends one code point (at most U+10FFFF) as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace yosk::utils
