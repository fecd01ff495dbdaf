#pragma once
// Fallback cover gradients and the status-pill kinds with their colours.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yosk::widgets {

enum class CoverGradient { cafe, night, spa, dine, pool, gym };

inline constexpr std::array<CoverGradient, 6> kCoverGradients{
    CoverGradient::cafe, CoverGradient::night, CoverGradient::spa,
    CoverGradient::dine, CoverGradient::pool,  CoverGradient::gym};

// Three ARGB colours, drawn from the top-left to the bottom-right corner at
// stops 0, 0.6 and 1.
std::array<std::uint32_t, 3> coverGradientColors(CoverGradient gradient);
inline constexpr std::array<double, 3> kCoverGradientStops{0.0, 0.6, 1.0};

// Tracks and playlists store a gradient by its value name.
std::string_view coverGradientName(CoverGradient gradient);
std::optional<CoverGradient> coverGradientFromName(std::string_view name);

// A cover shows its image only when the URL is not blank after trimming.
bool hasCoverImage(std::string_view imageUrl);

enum class PillStatus { playing, attention, idle, error };

// By the kind's position: teal, gold, grey, coral.
std::uint32_t pillStatusColor(PillStatus status);

}  // namespace yosk::widgets
