#pragma once
// The restored position, waiting for the first load of the restored track:
// armed once by the initial selection, taken (and disarmed) by the first
// load whatever track it loads. Loop thread only.
#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace yosk::player {

class PendingPlayheadRestore {
 public:
  // A position of zero or less disarms.
  void arm(std::string trackId, std::chrono::microseconds position) {
    if (position > std::chrono::microseconds(0)) {
      armedTrackId_ = std::move(trackId);
      position_ = position;
    } else {
      armedTrackId_.reset();
    }
  }

  // The armed position when it is for this track; disarms in every case.
  std::optional<std::chrono::microseconds> take(const std::string& trackId) {
    const auto armed = std::exchange(armedTrackId_, std::nullopt);
    if (armed && *armed == trackId) return position_;
    return std::nullopt;
  }

 private:
  std::optional<std::string> armedTrackId_;
  std::chrono::microseconds position_{0};
};

}  // namespace yosk::player
