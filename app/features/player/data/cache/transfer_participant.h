#pragma once
// Who takes part in a track transfer: one runtime of one player of one host,
// under one credential. Two values are the same participant only when all
// four fields match, so a restarted runtime or a renewed credential is a new
// participant.
#include <cstdint>
#include <functional>
#include <string>

namespace yosk::player::cache {

struct TransferParticipant {
  std::string ownerId;
  std::string playerId;
  std::int64_t runtimeGeneration = 0;
  std::int64_t authorizationGeneration = 0;

  bool operator==(const TransferParticipant&) const = default;

  // "TransferParticipant(<owner>/<player>, runtime=<n>, authorization=<m>)"
  std::string toString() const {
    return "TransferParticipant(" + ownerId + "/" + playerId + ", runtime=" + std::to_string(runtimeGeneration) +
           ", authorization=" + std::to_string(authorizationGeneration) + ")";
  }
};

}  // namespace yosk::player::cache

template <>
struct std::hash<yosk::player::cache::TransferParticipant> {
  std::size_t operator()(const yosk::player::cache::TransferParticipant& p) const noexcept {
    std::size_t h = std::hash<std::string>()(p.ownerId);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>()(p.playerId));
    mix(std::hash<std::int64_t>()(p.runtimeGeneration));
    mix(std::hash<std::int64_t>()(p.authorizationGeneration));
    return h;
  }
};
