/*
 * Builds queue orders as new values; no function here changes the order it is given. queueOrderOf
 * clamps the start and hands over to withShuffle when shuffle is on, and withShuffle carries the
 * selection between the base and effective lists by track id, since positions differ there. The
 * index functions work on bare numbers and deal with k outside the list before any arithmetic,
 * which also covers n = 0.
 */
#include "features/player/domain/queue_order.h"

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <utility>

namespace yosk::player {
namespace {

std::optional<std::size_t> indexOfId(const std::vector<PlayerTrack>& tracks, const std::string& id) {
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].id == id) return i;
  }
  return std::nullopt;
}

// The current track first, then the others in a Fisher-Yates permutation.
std::vector<PlayerTrack> shuffledKeepingFirst(const std::vector<PlayerTrack>& base, std::optional<std::size_t> current,
                                              const RandomIndex& random) {
  std::vector<PlayerTrack> out;
  out.reserve(base.size());
  if (current) out.push_back(base[*current]);
  std::vector<PlayerTrack> rest;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (!current || i != *current) rest.push_back(base[i]);
  }
  for (std::size_t i = rest.size(); i > 1; --i) {
    const std::size_t j = random(i);
    // The draw picks one of the first i slots; min keeps a draw that is too large inside them.
    // With a b c d and c current, rest is a b d; draws 0 and 0 give d b a, then b d a, so the
    // result is c b d a.
    std::swap(rest[i - 1], rest[std::min(j, i - 1)]);
  }
  for (auto& track : rest) out.push_back(std::move(track));
  return out;
}

}  // namespace

RandomIndex systemRandomIndex() {
  // Copies of the returned function share this one engine; with an engine held by value each copy
  // would replay the same numbers.
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  return [engine](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound == 0 ? 0 : bound - 1)(*engine);
  };
}

PlayerQueueOrder queueOrderOf(std::vector<PlayerTrack> tracks, std::size_t startIndex, bool shuffle,
                              const RandomIndex& random) {
  PlayerQueueOrder order;
  order.base = std::move(tracks);
  order.effective = order.base;
  // Empty input keeps currentIndex unset, as size() - 1 would wrap round; start 9 among two tracks
  // gives 1.
  if (!order.base.empty()) order.currentIndex = std::min(startIndex, order.base.size() - 1);
  return shuffle ? withShuffle(order, true, random) : order;
}

PlayerQueueOrder withShuffle(const PlayerQueueOrder& order, bool shuffle, const RandomIndex& random) {
  PlayerQueueOrder out;
  out.base = order.base;
  const PlayerTrack* current = order.current();
  std::optional<std::size_t> inBase = current ? indexOfId(order.base, current->id) : std::nullopt;
  if (shuffle) {
    out.effective = shuffledKeepingFirst(order.base, inBase, random);
    if (inBase) out.currentIndex = 0;
  } else {
    out.effective = order.base;
    out.currentIndex = inBase;
  }
  return out;
}

std::optional<PlayerQueueOrder> withAdoptedBaseOrder(const PlayerQueueOrder& order, const std::vector<PlayerTrack>& tracks,
                                                     bool shuffle) {
  auto base = dedupedById(tracks);
  // Whole tracks are compared, so the same ids with a changed duration count as a new order.
  if (base.empty() || base == order.base) return std::nullopt;
  const PlayerTrack* current = order.current();
  std::optional<std::size_t> inBase;
  if (current) {
    inBase = indexOfId(base, current->id);
    if (!inBase) return std::nullopt;
  }
  PlayerQueueOrder out;
  out.base = std::move(base);
  if (shuffle) {
    // The shuffled list goes on unchanged; the adopted base shows once withShuffle is called with
    // shuffle off.
    out.effective = order.effective;
    out.currentIndex = order.currentIndex;
  } else {
    out.effective = out.base;
    out.currentIndex = inBase;
  }
  return out;
}

PlayerQueueOrder withCurrentIndex(const PlayerQueueOrder& order, std::size_t index) {
  auto out = order;
  out.currentIndex = order.effective.empty() ? std::nullopt : std::optional(std::min(index, order.effective.size() - 1));
  return out;
}

std::vector<PlayerTrack> dedupedById(const std::vector<PlayerTrack>& tracks) {
  std::vector<PlayerTrack> out;
  std::set<std::string> seen;
  for (const auto& track : tracks) {
    if (seen.insert(track.id).second) out.push_back(track);
  }
  return out;
}

std::vector<std::size_t> successorIndices(std::size_t k, std::size_t n, VenueLoopMode mode) {
  std::vector<std::size_t> out;
  if (k >= n) return out;
  if (mode == VenueLoopMode::one) return {k};
  for (std::size_t i = k + 1; i < n; ++i) out.push_back(i);
  if (mode == VenueLoopMode::all) {
    for (std::size_t i = 0; i < k; ++i) out.push_back(i);
  }
  return out;
}

std::optional<std::size_t> nextIndex(std::size_t k, std::size_t n, VenueLoopMode mode) {
  if (k >= n) return std::nullopt;
  if (k + 1 < n) return k + 1;
  // Mode one wraps like all here: a skip from index 3 of 4 gives 0.
  if (mode == VenueLoopMode::off) return std::nullopt;
  return 0;
}

std::size_t previousIndex(std::size_t k, std::size_t n, VenueLoopMode mode) {
  if (k >= n) return 0;
  if (k > 0) return k - 1;
  // n - 1 cannot wrap, because n = 0 has already left through k >= n.
  return mode == VenueLoopMode::off ? 0 : n - 1;
}

std::optional<std::size_t> completionIndex(std::size_t k, std::size_t n, VenueLoopMode mode) {
  if (k >= n) return std::nullopt;
  // Repeating is decided before nextIndex, which would move on even in mode one.
  if (mode == VenueLoopMode::one) return k;
  return nextIndex(k, n, mode);
}

}  // namespace yosk::player
