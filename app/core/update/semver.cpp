/*
 * Parses three-part versions and compares them as numbers, part by part from the left, so 0.10.0
 * is newer than 0.9.9. The build suffix is cut off before parsing and has no say in the order.
 * Text that does not parse on either side makes the comparison malformed, which is neither older
 * nor newer.
 */
#include "core/update/semver.h"

#include <charconv>

#include "core/update/app_version.h"

namespace yosk::update {
namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

std::optional<std::int64_t> parsePart(std::string_view part) {
  if (part.empty()) return std::nullopt;
  // from_chars would accept a leading minus, so anything but digits is turned away first.
  for (const char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // A number too large for 64 bits is reported through ec and refused, not wrapped.
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::array<std::int64_t, 3>> parseSemver(std::string_view version) {
  const auto plus = version.find('+');
  std::string_view core = trim(version.substr(0, plus));
  std::array<std::int64_t, 3> parts{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = core.find('.');
    const bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const auto part = parsePart(core.substr(0, dot));
    if (!part) return std::nullopt;
    parts[i] = *part;
    core = last ? std::string_view{} : core.substr(dot + 1);
  }
  return parts;
}

SemverComparison compareSemver(std::string_view candidate, std::string_view current) {
  const auto a = parseSemver(candidate);
  const auto b = parseSemver(current);
  if (!a || !b) return SemverComparison::malformed;
  for (std::size_t i = 0; i < 3; ++i) {
    if ((*a)[i] != (*b)[i]) {
      return (*a)[i] > (*b)[i] ? SemverComparison::newer : SemverComparison::older;
    }
  }
  return SemverComparison::equal;
}

SemverComparison compareSemver(std::string_view candidate) {
  return compareSemver(candidate, kAppVersion);
}

}  // namespace yosk::update
