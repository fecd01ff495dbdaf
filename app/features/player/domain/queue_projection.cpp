/*
 * Keeps the newest queue projection and passes it to the subscribed consumers in order of
 * subscription. publish and subscribe both go through deliver, which turns a throw or a failed
 * future into a warning, so one failing consumer does not stop the others. A subscription holds
 * the registry weakly and removes its entry by id.
 */
#include "features/player/domain/queue_projection.h"

#include <algorithm>
#include <string>

namespace yosk::player {

QueueProjectionSubscription QueueProjectionConsumerRegistry::subscribe(Consumer consumer) {
  const auto id = nextId_++;
  entries_.push_back({id, consumer});
  if (latest_) {
    // A copy, because a consumer that publishes from inside the call would replace latest_ under
    // its own argument.
    const auto latest = *latest_;
    deliver(consumer, latest);
  }
  return QueueProjectionSubscription(weak_from_this(), id);
}

QueueProjectionSubscription QueueProjectionConsumerRegistry::subscribe(
    std::function<void(const EffectiveQueueProjection&)> consumer) {
  return subscribe(Consumer([consumer = std::move(consumer)](const EffectiveQueueProjection& projection) {
    consumer(projection);
    return async::Future<void>::value();
  }));
}

void QueueProjectionConsumerRegistry::publish(EffectiveQueueProjection projection) {
  if (latest_ && projection.generation <= latest_->generation) {
    logger_.warn(kLogTag, "dropped non-monotonic queue projection generation " +
                              std::to_string(projection.generation) + " (latest " +
                              std::to_string(latest_->generation) + ")");
    return;
  }
  // Stored before the loop: a consumer that subscribes during delivery is not in the copied list
  // and gets this projection from subscribe instead.
  latest_ = projection;
  // A consumer may cancel (itself or another) while we deliver: walk a copy
  // and skip what is gone by the time its turn comes.
  const auto entries = entries_;
  for (const auto& entry : entries) {
    const bool stillThere = std::any_of(entries_.begin(), entries_.end(),
                                        [&](const Entry& e) { return e.id == entry.id; });
    if (stillThere) deliver(entry.consumer, projection);
  }
}

void QueueProjectionConsumerRegistry::deliver(const Consumer& consumer, const EffectiveQueueProjection& projection) {
  const auto message = "queue projection consumer failed for generation " + std::to_string(projection.generation);
  try {
    auto done = consumer(projection);
    // Logger and message are captured by value, since the future may complete after this call has
    // returned.
    done.onComplete([logger = logger_, message](const async::Future<void>& f) {
      if (f.hasError()) logger.warn(kLogTag, message, f.errorPtr());
    });
  } catch (...) {
    logger_.warn(kLogTag, message, std::current_exception());
  }
}

void QueueProjectionConsumerRegistry::remove(std::uint64_t id) {
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

void QueueProjectionSubscription::cancel() {
  // Clearing id_ first makes a repeated cancel stop at the check below; real ids start at 1.
  const auto id = std::exchange(id_, 0);
  if (id == 0) return;
  if (auto registry = registry_.lock()) registry->remove(id);
  registry_.reset();
}

}  // namespace yosk::player
