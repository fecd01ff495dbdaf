/*
 * Maps gradients and pill states to fixed colours and names, and decides whether a cover has an
 * image address at all. Names go both ways: coverGradientFromName searches with coverGradientName,
 * so the two cannot drift apart.
 */
#include "core/widgets/cover_gradient.h"

#include "core/theme/app_theme.h"

namespace yosk::widgets {

// The colours are 0xAARRGGBB with alpha 0xFF, so each gradient is opaque.
std::array<std::uint32_t, 3> coverGradientColors(CoverGradient gradient) {
  switch (gradient) {
    case CoverGradient::cafe:  // roasted coffee into cream
      return {0xFF6B4A32, 0xFFA87B55, 0xFFE2C9A6};
    case CoverGradient::night:  // indigo night with a violet glow
      return {0xFF141A33, 0xFF33306B, 0xFF8A5FB8};
    case CoverGradient::spa:  // sage and mist
      return {0xFF2F5D5A, 0xFF6FA69C, 0xFFCFE6DD};
    case CoverGradient::dine:  // wine and candlelight
      return {0xFF4A1620, 0xFF9C3D3A, 0xFFE3A25E};
    case CoverGradient::pool:  // deep water to sunlit turquoise
      return {0xFF0E3A5C, 0xFF1F86A8, 0xFF8EE3E0};
    case CoverGradient::gym:  // graphite with an electric coral
      return {0xFF1E1F24, 0xFF5A2A36, 0xFFEA5A45};
  }
  // Reached only by a value outside the enumerators, such as a bad cast. With no default label, a
  // compiler can warn when a new gradient has no case.
  return {0xFF000000, 0xFF000000, 0xFF000000};
}

// These texts are stored with tracks and playlists, so changing one makes saved values unreadable
// to coverGradientFromName.
std::string_view coverGradientName(CoverGradient gradient) {
  switch (gradient) {
    case CoverGradient::cafe:
      return "cafe";
    case CoverGradient::night:
      return "night";
    case CoverGradient::spa:
      return "spa";
    case CoverGradient::dine:
      return "dine";
    case CoverGradient::pool:
      return "pool";
    case CoverGradient::gym:
      return "gym";
  }
  return "cafe";
}

// The match is exact, case included: "Cafe" gives nullopt. A new gradient must also be added to
// kCoverGradients, or its name is never found here.
std::optional<CoverGradient> coverGradientFromName(std::string_view name) {
  for (const auto gradient : kCoverGradients) {
    if (coverGradientName(gradient) == name) return gradient;
  }
  return std::nullopt;
}

bool hasCoverImage(std::string_view imageUrl) {
  // Unicode white space as the toolkit trims it, spelled in UTF-8.
  static constexpr std::array<std::string_view, 9> kMultiByteBlanks{
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
      "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"};
  // Each pass skips one blank character or returns true at the first thing that is not blank. An
  // empty address never enters the loop and gives false.
  std::size_t i = 0;
  while (i < imageUrl.size()) {
    const unsigned char c = static_cast<unsigned char>(imageUrl[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      ++i;
      continue;
    }
    bool blank = false;
    for (const auto b : kMultiByteBlanks) {
      // substr stops at the end of the text, so a sequence cut short there compares unequal and
      // counts as content.
      if (imageUrl.substr(i, b.size()) == b) {
        i += b.size();
        blank = true;
        break;
      }
    }
    // U+2000..U+200A
    if (!blank && imageUrl.substr(i, 2) == "\xE2\x80" && i + 2 < imageUrl.size() &&
        static_cast<unsigned char>(imageUrl[i + 2]) >= 0x80 &&
        static_cast<unsigned char>(imageUrl[i + 2]) <= 0x8A) {
      // This range shares its first two bytes with entries of the table; the test of `blank` keeps
      // one pass from skipping twice. U+200B (E2 80 8B) lies just past the range and counts as
      // content.
      i += 3;
      blank = true;
    }
    if (!blank) return true;
  }
  return false;
}

std::uint32_t pillStatusColor(PillStatus status) {
  switch (status) {
    case PillStatus::playing:
      return theme::AppColors::secondary;
    case PillStatus::attention:
      return theme::AppColors::primary;
    case PillStatus::idle:
      return theme::AppColors::mutedGrey;
    case PillStatus::error:
      return theme::AppColors::error;
  }
  return theme::AppColors::mutedGrey;
}

}  // namespace yosk::widgets
