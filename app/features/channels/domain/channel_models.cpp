/*
 * Holds the key tables that tie enum values to their text, the playlist search and the page copy
 * of a query. Conversion works by position in both directions: a value indexes its table, and a
 * parsed key's index is cast back to the enum.
 */
#include "features/channels/domain/channel_models.h"

#include <algorithm>
#include <array>

#include "core/i18n/formatting.h"
#include "core/utils/utf16.h"

namespace yosk::channels {
namespace {

// Entries stand in the order of the enumerators, as the index is the enum value: "evening" at 2 is
// TimeSlot::evening. Reordering either side alone would silently change the keys.
constexpr std::array<std::string_view, 4> kTimeSlotKeys{"morning", "midday", "evening", "night"};
constexpr std::array<std::string_view, 5> kDimensionKeys{"venue", "mood", "vibe", "time", "all"};

// Applied to both sides of a comparison. The separators are ASCII, so replacing single bytes
// cannot split a UTF-8 character.
std::string normalised(std::string_view text) {
  auto folded = i18n::foldAccents(text);
  std::replace_if(folded.begin(), folded.end(), [](char c) { return c == '_' || c == '-'; }, ' ');
  return folded;
}

}  // namespace

std::string_view timeSlotKey(TimeSlot slot) { return kTimeSlotKeys.at(static_cast<std::size_t>(slot)); }

std::string_view browseDimensionKey(BrowseDimension dimension) {
  return kDimensionKeys.at(static_cast<std::size_t>(dimension));
}

std::optional<TimeSlot> parseTimeSlot(std::string_view key) {
  for (std::size_t i = 0; i < kTimeSlotKeys.size(); ++i) {
    if (kTimeSlotKeys[i] == key) return static_cast<TimeSlot>(i);
  }
  return std::nullopt;
}

std::optional<BrowseDimension> parseBrowseDimension(std::string_view key) {
  for (std::size_t i = 0; i < kDimensionKeys.size(); ++i) {
    if (kDimensionKeys[i] == key) return static_cast<BrowseDimension>(i);
  }
  return std::nullopt;
}

bool matchesSearch(const Playlist& playlist, std::string_view text) {
  // Trimmed after the separators became spaces, so a search for "-" alone ends up empty and
  // matches everything.
  const auto needle = utils::trim(normalised(text));
  if (needle.empty()) return true;
  // The needle must lie within one candidate, with its words in order: "bar cafe" does not find
  // "cafe_bar".
  const auto has = [&needle](std::string_view candidate) {
    return normalised(candidate).find(needle) != std::string::npos;
  };
  if (has(playlist.name) || has(playlist.description) || has(playlist.vibe)) return true;
  for (const auto* keys : {&playlist.venues, &playlist.times, &playlist.moods}) {
    if (std::any_of(keys->begin(), keys->end(), has)) return true;
  }
  return false;
}

ChannelQuery ChannelQuery::copyWith(std::optional<std::string> token) const {
  ChannelQuery copy = *this;
  if (token) copy.pageToken = std::move(token);
  return copy;
}

}  // namespace yosk::channels
