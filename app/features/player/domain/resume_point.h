#pragma once
// The selection a player restores at start when it has no queue to resume.
#include <string>

namespace yosk::player {

struct ResumePoint {
  std::string channelId;
  std::string trackId;
  bool operator==(const ResumePoint&) const = default;
};

}  // namespace yosk::player
