#pragma once
// The browsing values every channel screen works with. The service says
// "channel"; the screens say "playlist". Immutable values with value
// equality; nothing here does input or output.
#include <chrono>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/widgets/cover_gradient.h"

namespace yosk::channels {

// A UTC instant, to the microsecond (the service's timestamps read back).
using DateTime = std::chrono::sys_time<std::chrono::microseconds>;

enum class TimeSlot { morning, midday, evening, night };
enum class BrowseDimension { venue, mood, vibe, time, all };
enum class VocalsFilter { any, instrumental, vocals };

// The key on the wire and in routes: the lower-case name.
std::string_view timeSlotKey(TimeSlot slot);
std::string_view browseDimensionKey(BrowseDimension dimension);
// The value whose key equals the text exactly (case-sensitive), else none.
std::optional<TimeSlot> parseTimeSlot(std::string_view key);
std::optional<BrowseDimension> parseBrowseDimension(std::string_view key);

struct Playlist {
  std::string id;
  std::string name;
  std::string tag;
  std::int32_t trackCount = 0;
  widgets::CoverGradient cover = widgets::CoverGradient::pool;
  std::string artworkUrl;
  std::string description;
  bool editable = false;
  bool saved = false;
  std::vector<std::string> venues;
  std::vector<std::string> times;
  std::vector<std::string> moods;
  std::string vibe;
  bool hasVocals = false;
  bool featured = false;
  std::int32_t recentTrackCount = 0;

  bool operator==(const Playlist&) const = default;
};

// Accent-, case- and separator-insensitive: "_" and "-" read as spaces, so
// "cafe-bar" finds the key "cafe_bar". Candidates are the name, description,
// vibe and every venue, time and mood key. A blank text matches everything.
bool matchesSearch(const Playlist& playlist, std::string_view text);

struct PlaylistPage {
  std::vector<Playlist> playlists;
  std::int32_t totalSize = 0;
  std::optional<std::string> nextPageToken;

  bool operator==(const PlaylistPage&) const = default;
};

// Also the key of cached per-query providers, hence ordered.
struct ChannelQuery {
  std::optional<std::string> venue{};
  std::optional<std::string> mood{};
  std::optional<std::string> vibe{};
  std::optional<std::string> time{};
  std::optional<std::string> query{};
  VocalsFilter vocals = VocalsFilter::any;
  bool featuredOnly = false;
  std::int32_t pageSize = 0;
  std::optional<std::string> pageToken{};

  // A copy for that page; none keeps the current token.
  ChannelQuery copyWith(std::optional<std::string> token) const;

  bool operator==(const ChannelQuery&) const = default;
  auto operator<=>(const ChannelQuery&) const = default;
};

// Page sizes in use: explore shelves, playlist search and the schedule
// picker's featured list, browse-by-keyword pages.
inline constexpr std::int32_t kShelfPageSize = 6;
inline constexpr std::int32_t kSearchPageSize = 12;
inline constexpr std::int32_t kBrowsePageSize = 20;

struct ExploreContext {
  std::optional<std::string> customerVenueType;
  std::optional<std::string> venue{};
  std::optional<TimeSlot> timeSlot;
  std::int32_t slotStartMinute = 0;
  std::int32_t slotEndMinute = 0;
  std::optional<DateTime> slotEndsAt;
  std::optional<Playlist> lead;
  std::vector<Playlist> alternates;
  std::optional<std::string> customerName;

  bool operator==(const ExploreContext&) const = default;
};

// A venue, mood or vibe option: the key sent in queries and routes, and
// its display text.
struct VenueOption {
  std::string key;
  std::string label;

  bool operator==(const VenueOption&) const = default;
};

// The service's list of time keys is not kept: the time options are the
// four TimeSlots.
struct ChannelTaxonomy {
  std::vector<VenueOption> venues;
  std::vector<VenueOption> moods;
  std::vector<VenueOption> vibes;

  bool operator==(const ChannelTaxonomy&) const = default;
};

struct ChannelDetailMeta {
  Playlist playlist;
  // Track id to when it joined the channel; tracks without a date are absent.
  std::map<std::string, DateTime> addedDates;

  bool operator==(const ChannelDetailMeta&) const = default;
};

}  // namespace yosk::channels
