/*
 * Checks the queue rules with fixed lists and scripted draws, so that each shuffle has one known
 * result. Short id lists become tracks through tracks(), the functions under test build orders
 * from them, and idsOf() turns the lists back into ids to compare. Loop modes and adoption are
 * tested from tables, where SCOPED_TRACE names the failing row.
 */
#include "features/player/domain/queue_order.h"

#include <gtest/gtest.h>

#include <set>

#include "features/player/domain/testing/player_tracks.h"

namespace yosk::player {
namespace {

using testing::trackWithId;
using Indices = std::vector<std::size_t>;

std::vector<PlayerTrack> tracks(std::initializer_list<const char*> ids) {
  std::vector<PlayerTrack> out;
  for (const char* id : ids) out.push_back(trackWithId(id));
  return out;
}

std::vector<std::string> idsOf(const std::vector<PlayerTrack>& list) {
  std::vector<std::string> out;
  for (const auto& t : list) out.push_back(t.id);
  return out;
}

// Answers the scripted draws in turn, then zero.
RandomIndex scripted(std::vector<std::size_t> draws) {
  // The position lives behind a shared_ptr, so copies of the function go on through one script,
  // and the const call operator can still advance it.
  auto state = std::make_shared<std::pair<std::vector<std::size_t>, std::size_t>>(std::move(draws), 0);
  return [state](std::size_t bound) {
    const std::size_t value = state->second < state->first.size() ? state->first[state->second] : 0;
    ++state->second;
    // The modulo keeps a scripted value inside [0, bound): a 2 drawn with bound 2 becomes 0.
    return value % bound;
  };
}

// One row of inputs with the expected answers of the four index functions; an empty optional means
// there is nowhere to go.
struct MoveCase {
  std::size_t k;
  std::size_t n;
  VenueLoopMode mode;
  Indices successors;
  std::optional<std::size_t> next;
  std::size_t previous;
  std::optional<std::size_t> completion;
};

TEST(QueueOrderRules, SuccessorsNextPreviousAndCompletionPerLoopMode) {
  using enum VenueLoopMode;
  const std::vector<MoveCase> cases = {
      // middle of four
      {1, 4, off, {2, 3}, 2, 0, 2},
      {1, 4, all, {2, 3, 0}, 2, 0, 2},
      {1, 4, one, {1}, 2, 0, 1},
      // last of four: off stops, all and one wrap on a skip
      {3, 4, off, {}, std::nullopt, 2, std::nullopt},
      {3, 4, all, {0, 1, 2}, 0, 2, 0},
      {3, 4, one, {3}, 0, 2, 3},
      // first of four: previous restarts with off, wraps otherwise
      {0, 4, off, {1, 2, 3}, 1, 0, 1},
      {0, 4, all, {1, 2, 3}, 1, 3, 1},
      {0, 4, one, {0}, 1, 3, 0},
      // a single track
      {0, 1, off, {}, std::nullopt, 0, std::nullopt},
      {0, 1, all, {}, 0, 0, 0},
      {0, 1, one, {0}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "k=" << c.k << " n=" << c.n << " mode=" << static_cast<int>(c.mode));
    EXPECT_EQ(successorIndices(c.k, c.n, c.mode), c.successors);
    EXPECT_EQ(nextIndex(c.k, c.n, c.mode), c.next);
    EXPECT_EQ(previousIndex(c.k, c.n, c.mode), c.previous);
    EXPECT_EQ(completionIndex(c.k, c.n, c.mode), c.completion);
  }
}

TEST(QueueOrderRules, ShuffleKeepsTheCurrentTrackFirstAndEveryDrawGivesAnotherPermutation) {
  const auto base = tracks({"a", "b", "c", "d"});
  std::set<std::vector<std::string>> seen;
  // Three tracks behind the current one: 3 x 2 draws, one permutation each.
  for (std::size_t first = 0; first < 3; ++first) {
    for (std::size_t second = 0; second < 2; ++second) {
      // Start 2 selects c, leaving a b d. The first draw has bound 3 and the second bound 2, so
      // the loops cover each pair of draws once.
      auto order = queueOrderOf(base, 2, true, scripted({first, second}));
      ASSERT_EQ(order.currentIndex, 0u);
      auto ids = idsOf(order.effective);
      EXPECT_EQ(ids.front(), "c");
      EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), (std::set<std::string>{"a", "b", "c", "d"}));
      EXPECT_EQ(idsOf(order.base), (std::vector<std::string>{"a", "b", "c", "d"}));
      seen.insert(ids);
    }
  }
  // Three tracks have 3! = 6 orders, so two pairs of draws leading to the same order would make
  // this fail.
  EXPECT_EQ(seen.size(), 6u);
}

TEST(QueueOrderRules, ShuffleOffRestoresTheBaseOrderWithTheCurrentTrackStillSelected) {
  auto shuffled = queueOrderOf(tracks({"a", "b", "c", "d"}), 0, true, scripted({0, 0}));
  // The draws 0 and 0 turn b c d into d c b and then c d b, so the effective order is a c d b and
  // index 2 selects d. Its base index is 3, which shows that the selection is carried by id and
  // not by position.
  shuffled = withCurrentIndex(shuffled, 2);
  const std::string playing = shuffled.current()->id;
  auto plain = withShuffle(shuffled, false, scripted({}));
  EXPECT_EQ(idsOf(plain.effective), (std::vector<std::string>{"a", "b", "c", "d"}));
  ASSERT_TRUE(plain.current());
  EXPECT_EQ(plain.current()->id, playing);
}

TEST(QueueOrderRules, StartIndexIsClampedAndAnEmptyListSelectsNothing) {
  EXPECT_EQ(queueOrderOf(tracks({"a", "b"}), 9, false, scripted({})).currentIndex, 1u);
  // With no tracks the shuffle makes no draw and finds no current track.
  EXPECT_EQ(queueOrderOf({}, 0, true, scripted({})).currentIndex, std::nullopt);
}

TEST(QueueOrderRules, AdoptedOrderIsDeduplicatedAndNeedsTheCurrentTrackAndAChange) {
  // An empty base expects the adoption to be refused; effective and current are then not looked
  // at.
  struct Case {
    const char* name;
    std::vector<PlayerTrack> offered;
    bool shuffle;
    std::optional<std::vector<std::string>> base;
    std::vector<std::string> effective;
    std::string current;
  };
  // Current order a b c with b selected; shuffled, it is b a c (the draw 1 keeps a before c).
  const std::vector<Case> cases = {
      {"new order with duplicates", tracks({"c", "b", "c", "a", "b"}), false,
       std::vector<std::string>{"c", "b", "a"}, {"c", "b", "a"}, "b"},
      {"lacks the current track", tracks({"a", "c"}), false, std::nullopt, {}, ""},
      {"same as the base once de-duplicated", tracks({"a", "b", "b", "c"}), false, std::nullopt, {}, ""},
      {"empty", {}, false, std::nullopt, {}, ""},
      {"shuffle on keeps the effective order", tracks({"c", "a", "b"}), true,
       std::vector<std::string>{"c", "a", "b"}, {"b", "a", "c"}, "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto order = queueOrderOf(tracks({"a", "b", "c"}), 1, c.shuffle, scripted({1}));
    auto adopted = withAdoptedBaseOrder(order, c.offered, c.shuffle);
    ASSERT_EQ(adopted.has_value(), c.base.has_value());
    if (!adopted) continue;
    EXPECT_EQ(idsOf(adopted->base), *c.base);
    // In the shuffle row the base becomes c a b while the effective order stays b a c, so the two
    // are checked apart.
    EXPECT_EQ(idsOf(adopted->effective), c.effective);
    ASSERT_TRUE(adopted->current());
    EXPECT_EQ(adopted->current()->id, c.current);
  }
}

TEST(QueueOrderRules, AdoptedOrderWithoutASelectionIsTakenAsIs) {
  // A default order has no current track, so the check that the new list contains it does not
  // apply; the second x is still dropped.
  PlayerQueueOrder empty;
  auto adopted = withAdoptedBaseOrder(empty, tracks({"x", "y", "x"}), false);
  ASSERT_TRUE(adopted);
  EXPECT_EQ(idsOf(adopted->effective), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(adopted->currentIndex, std::nullopt);
}

}  // namespace
}  // namespace yosk::player
