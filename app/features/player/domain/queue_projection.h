#pragma once
// The numbered snapshot of a player's queue and the registry that hands it to
// the player's consumers (the crossfade coordinator, the loudness fetcher).
// The now-playing notifier is the only publisher. Loop thread only. The
// player's one registry comes from queueProjectionConsumerRegistryProvider
// (features/player/data/loudness/queue_projection_registry_provider.h), whose
// build also arms the loudness fetcher.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "features/player/domain/player_track.h"

namespace yosk::player {

struct EffectiveQueueProjection {
  // Strictly increasing per player.
  std::int64_t generation = 0;
  std::optional<std::string> currentTrackId;
  std::vector<PlayerTrack> queue;
  // In play order: the first plays next; empty when nothing follows.
  std::vector<PlayerTrack> successors;

  bool operator==(const EffectiveQueueProjection&) const = default;
};

class QueueProjectionSubscription;

class QueueProjectionConsumerRegistry : public std::enable_shared_from_this<QueueProjectionConsumerRegistry> {
 public:
  static constexpr const char* kLogTag = "player.queueProjection";
  // A consumer may answer a completion; its failure is logged like a throw.
  using Consumer = std::function<async::Future<void>(const EffectiveQueueProjection&)>;

  explicit QueueProjectionConsumerRegistry(logging::ScopedAppLogger logger) : logger_(std::move(logger)) {}

  // Delivers the latest projection at once, inside the call, when there is
  // one; then every later publication, synchronously and in order.
  QueueProjectionSubscription subscribe(Consumer consumer);
  QueueProjectionSubscription subscribe(std::function<void(const EffectiveQueueProjection&)> consumer);

  // Drops (with a warning) a generation that is not above the latest.
  void publish(EffectiveQueueProjection projection);
  const std::optional<EffectiveQueueProjection>& newest() const { return latest_; }

 private:
  friend class QueueProjectionSubscription;
  struct Entry {
    std::uint64_t id;
    Consumer consumer;
  };

  void deliver(const Consumer& consumer, const EffectiveQueueProjection& projection);
  void remove(std::uint64_t id);

  logging::ScopedAppLogger logger_;
  std::optional<EffectiveQueueProjection> latest_;
  std::vector<Entry> entries_;
  std::uint64_t nextId_ = 1;
};

// Removes its consumer on cancel or destruction; a second cancel does nothing.
class QueueProjectionSubscription {
 public:
  QueueProjectionSubscription() = default;
  QueueProjectionSubscription(QueueProjectionSubscription&& other) noexcept
      : registry_(std::move(other.registry_)), id_(std::exchange(other.id_, 0)) {}
  QueueProjectionSubscription& operator=(QueueProjectionSubscription&& other) noexcept {
    if (this != &other) {
      cancel();
      registry_ = std::move(other.registry_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~QueueProjectionSubscription() { cancel(); }

  void cancel();
  bool isActive() const { return id_ != 0 && !registry_.expired(); }

 private:
  friend class QueueProjectionConsumerRegistry;
  QueueProjectionSubscription(std::weak_ptr<QueueProjectionConsumerRegistry> registry, std::uint64_t id)
      : registry_(std::move(registry)), id_(id) {}

  std::weak_ptr<QueueProjectionConsumerRegistry> registry_;
  std::uint64_t id_ = 0;
};

}  // namespace yosk::player
