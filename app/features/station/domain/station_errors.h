#pragma once
// The station feature's refusals, classified by type.
#include <stdexcept>
#include <string>

namespace yosk::station {

// The service has no playable day of the station for this player.
class StationUnavailableException : public std::runtime_error {
 public:
  explicit StationUnavailableException(std::string stationId)
      : std::runtime_error("StationUnavailableException(" + stationId + ")"), stationId_(std::move(stationId)) {}
  const std::string& stationId() const noexcept { return stationId_; }

 private:
  std::string stationId_;
};

// A station operation while the audio data is being cleared.
class StationAudioAdmissionClosedException : public std::runtime_error {
 public:
  StationAudioAdmissionClosedException() : std::runtime_error("StationAudioAdmissionClosedException") {}
};

}  // namespace yosk::station
