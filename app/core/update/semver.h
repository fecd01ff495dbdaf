#pragma once
// Release versions "major.minor.patch" with an optional "+build" suffix.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace yosk::update {

enum class SemverComparison { older, equal, newer, malformed };

// The three numbers, or none when the text is not of that form (a
// pre-release suffix such as "1.2.3-beta" is not).
std::optional<std::array<std::int64_t, 3>> parseSemver(std::string_view version);

// The candidate against `current` (the app's own version by default).
SemverComparison compareSemver(std::string_view candidate);
SemverComparison compareSemver(std::string_view candidate, std::string_view current);

}  // namespace yosk::update
