#pragma once
// What a channel page's "Add to schedule" runs: a playlist on the schedule's
// device, with the minutes to propose when the page has them. Plain C++.
#include <optional>
#include <string>

#include "features/channels/domain/channel_models.h"

namespace yosk::channels {

struct ChannelScheduleRequest {
  std::string deviceId;
  Playlist playlist;
  std::optional<int> startMinute;
  std::optional<int> endMinute;
  bool operator==(const ChannelScheduleRequest&) const = default;
};

}  // namespace yosk::channels
