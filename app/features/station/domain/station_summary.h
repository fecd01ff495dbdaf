#pragma once
// A published station as the explore page shows it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yosk::station {

struct StationSummary {
  std::string id;
  std::string name;
  std::string description;
  // None when the service sends an empty address.
  std::optional<std::string> artworkUrl;
  std::vector<std::string> venueTypes;
  bool featured = false;
  std::int32_t sortOrder = 0;
  bool operator==(const StationSummary&) const = default;
};

}  // namespace yosk::station
