#pragma once
// The app's one theme, dark and warm: its role colours and font. The Qt side
// (qml_theme.h) hands the same values to the Material style and to QML.
#include <cstdint>

namespace yosk::theme {

struct AppColors {
  static constexpr std::uint32_t seed = 0xFFBB9A76;       // sand: progress fills, selection
  static constexpr std::uint32_t primary = 0xFFD3A56D;    // gold
  static constexpr std::uint32_t secondary = 0xFF97C6BF;  // teal: the playing state
  static constexpr std::uint32_t error = 0xFFEA8375;      // coral
  static constexpr std::uint32_t surface = 0xFF1C2536;
  static constexpr std::uint32_t mutedGrey = 0xFF9BA0AA;  // secondary text
  static constexpr std::uint32_t lightGrey = 0xFFD3D6DC;  // dialog and chip body text
  static constexpr std::uint32_t white = 0xFFFFFFFF;
};

inline constexpr const char* kAppFontFamily = "Montserrat";

// Opacity of a page while another page is pushed over it, from the progress
// of that push (0 uncovered, 1 fully covered): an ease-out fade over the
// first half, so a covered page is gone by mid-push and, on pop, reappears
// during the second half.
double fadeOutgoingOpacity(double coverProgress);

// The toolkit's ease-out curve, cubic (0, 0, 0.58, 1).
double easeOut(double t);

}  // namespace yosk::theme
