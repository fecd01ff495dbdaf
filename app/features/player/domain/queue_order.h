#pragma once
// The rules of a player's queue: the base order (the context's tracks or an
// adopted order), the effective order (the base order, or a shuffle of it
// that keeps the current track first), the successors for a loop mode, and
// where next and previous go. Pure values; the randomness is handed in.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/player/domain/player_state.h"
#include "features/player/domain/player_track.h"

namespace yosk::player {

// A uniformly drawn index in [0, bound); bound is at least 1.
using RandomIndex = std::function<std::size_t(std::size_t bound)>;

// A generator over std::random_device for the program.
RandomIndex systemRandomIndex();

struct PlayerQueueOrder {
  std::vector<PlayerTrack> base;
  std::vector<PlayerTrack> effective;
  // Into `effective`; none when nothing is selected.
  std::optional<std::size_t> currentIndex;

  const PlayerTrack* current() const {
    return currentIndex && *currentIndex < effective.size() ? &effective[*currentIndex] : nullptr;
  }
  bool operator==(const PlayerQueueOrder&) const = default;
};

// `tracks` as the base order with the track at `startIndex` (clamped)
// selected; with shuffle on, the effective order starts with it.
PlayerQueueOrder queueOrderOf(std::vector<PlayerTrack> tracks, std::size_t startIndex, bool shuffle,
                              const RandomIndex& random);

// Shuffle on: the current track first, the rest in a uniform permutation.
// Off: the base order, the current track kept selected.
PlayerQueueOrder withShuffle(const PlayerQueueOrder& order, bool shuffle, const RandomIndex& random);

// The tracks (de-duplicated by id, first kept) as the new base order; none
// when the list is empty, lacks the current track, or equals the base order.
// The effective order follows unless shuffle is on.
std::optional<PlayerQueueOrder> withAdoptedBaseOrder(const PlayerQueueOrder& order, const std::vector<PlayerTrack>& tracks,
                                                     bool shuffle);

// The same order with another track selected.
PlayerQueueOrder withCurrentIndex(const PlayerQueueOrder& order, std::size_t index);

// First occurrence of each id, in order.
std::vector<PlayerTrack> dedupedById(const std::vector<PlayerTrack>& tracks);

// Successors of index k among n, in play order: off k+1..n-1; all k+1..n-1
// then 0..k-1; one k alone.
std::vector<std::size_t> successorIndices(std::size_t k, std::size_t n, VenueLoopMode mode);

// An explicit skip forward: wraps for all and one; none at the end with off.
std::optional<std::size_t> nextIndex(std::size_t k, std::size_t n, VenueLoopMode mode);
// Back one: wraps for all and one; at the first track with off, the same
// track (restarted).
std::size_t previousIndex(std::size_t k, std::size_t n, VenueLoopMode mode);
// What plays when the current track ends by itself: one repeats it, all
// wraps, off stops at the end.
std::optional<std::size_t> completionIndex(std::size_t k, std::size_t n, VenueLoopMode mode);

}  // namespace yosk::player
