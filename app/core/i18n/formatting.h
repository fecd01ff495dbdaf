#pragma once
// Pure text helpers the screens use for search and for sizes and times.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace yosk::i18n {

// Lower-cases the text with full Unicode case mapping, drops combining marks
// (U+0300..U+036F) and folds Vietnamese and Western accented letters to
// their base letter, so "Cà Phê", "CA PHE" and "ca phe" compare equal.
// Invalid UTF-8 sequences become U+FFFD.
std::string foldAccents(std::string_view text);

// Lower-cases the text with full Unicode case mapping, accents kept
// ("Café" gives "café").
std::string lowerCase(std::string_view text);

// Decimal units (1 KB = 1000 B) with one decimal: "999 B", "1.5 MB".
std::string formatBytes(std::int64_t bytes);

// Whole minutes (not wrapped at an hour), ":" and two-digit seconds: "75:03".
// A negative duration reads "0:00".
std::string formatClock(std::chrono::milliseconds duration);

}  // namespace yosk::i18n
