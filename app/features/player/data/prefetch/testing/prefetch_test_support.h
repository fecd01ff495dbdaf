/*
 * Builds the inputs for prefetch tests: tracks made from a bare id, the ids read back out of a
 * list, and queue projections sent through a shared registry.
 */
#pragma once
// Tracks and projections for prefetch tests.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/player/domain/player_track.h"
#include "features/player/domain/queue_projection.h"

namespace yosk::player::prefetch::testing {

inline PlayerTrack track(std::string id, int seconds = 200, bool live = false) {
  PlayerTrack t;
  t.id = std::move(id);
  // Copied from t.id, because the parameter was moved from on the line before.
  t.title = t.id;
  t.duration = std::chrono::seconds(seconds);
  t.live = live;
  return t;
}

inline std::vector<std::string> idsOf(const std::vector<PlayerTrack>& tracks) {
  std::vector<std::string> ids;
  for (const auto& t : tracks) ids.push_back(t.id);
  return ids;
}

// Publishes numbered projections: `current` playing, `successors` after it.
class Projections {
 public:
  explicit Projections(std::shared_ptr<QueueProjectionConsumerRegistry> registry) : registry_(std::move(registry)) {}

  void publish(std::optional<std::string> current, std::vector<PlayerTrack> successors) {
    EffectiveQueueProjection p;
    // Incremented before use, so the first projection carries generation 1 and each later one from
    // this object a higher number.
    p.generation = ++generation_;
    p.currentTrackId = std::move(current);
    p.successors = std::move(successors);
    // Copied from p.successors, as the parameter has already been moved from.
    p.queue = p.successors;
    registry_->publish(std::move(p));
  }

 private:
  std::shared_ptr<QueueProjectionConsumerRegistry> registry_;
  std::int64_t generation_ = 0;
};

}  // namespace yosk::player::prefetch::testing
