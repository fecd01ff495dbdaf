/*
 * Turns the lanes of a demand into an ordered list of tracks with byte sizes that stays within a
 * budget, and works out when a download may next start. Planning splits the lanes by playing time,
 * interleaves their near parts, appends their interleaved far parts and cuts the sequence at the
 * budget. Start spacing and backoff do not depend on the plan; the later of the two decides.
 */
#include "features/schedule/application/schedule_audio_plan.h"

#include <algorithm>
#include <set>

#include "features/player/data/prefetch/prefetch_runway_policy.h"

namespace yosk::schedule {

using player::prefetch::PrefetchRunwayPolicy;

std::int64_t ScheduleAudioPlan::bytes() const {
  std::int64_t sum = 0;
  for (const auto& t : targets_) sum += t.bytes;
  return sum;
}

std::vector<std::string> ScheduleAudioPlan::trackIds() const {
  std::vector<std::string> ids;
  for (const auto& t : targets_) ids.push_back(t.trackId);
  return ids;
}

bool ScheduleAudioPlan::hasSameTargetsAs(const ScheduleAudioPlan& other) const {
  return trackIds() == other.trackIds();
}

ScheduleAudioPlanner::Split ScheduleAudioPlanner::split(const ScheduleAudioLane& lane) {
  Split out;
  std::set<std::string> seen;
  std::chrono::microseconds primarySum{0};
  for (const auto& track : lane.tracks) {
    if (track.live || track.id.empty() || !seen.insert(track.id).second) continue;
    // Tested before the track is added, so the track that crosses the limit is still primary. With
    // tracks of 1000 s the sums 0, 1000 and 2000 admit three, and 3000 sends the fourth to
    // secondary.
    if (primarySum < kPrimarySpan) {
      // An unknown length counts as a default; as zero it would let an endless run of such tracks
      // be primary.
      primarySum += track.hasKnownDuration() ? track.duration : PrefetchRunwayPolicy::kUnknownDuration;
      out.primary.push_back(track);
    } else {
      out.secondary.push_back(track);
    }
  }
  return out;
}

// Lists {a, b, c} and {x} give a, x, b, c. Ends at the first index that no list reaches, so empty
// input gives an empty result.
std::vector<player::PlayerTrack> ScheduleAudioPlanner::roundRobin(
    const std::vector<std::vector<player::PlayerTrack>>& lists) {
  std::vector<player::PlayerTrack> out;
  for (std::size_t i = 0;; ++i) {
    bool any = false;
    for (const auto& list : lists) {
      if (i < list.size()) {
        out.push_back(list[i]);
        any = true;
      }
    }
    if (!any) break;
  }
  return out;
}

ScheduleAudioPlan ScheduleAudioPlanner::plan(std::int64_t budgetBytes, const ScheduleAudioSizeOf& sizeOf,
                                             const ScheduleAudioDemand& demand, player::AudioQuality quality) {
  std::vector<std::vector<player::PlayerTrack>> primaries;
  std::vector<std::vector<player::PlayerTrack>> secondaries;
  for (const auto& lane : demand.lanes()) {
    if (lane.isStationContext) continue;
    auto s = split(lane);
    primaries.push_back(std::move(s.primary));
    secondaries.push_back(std::move(s.secondary));
  }
  auto sequence = roundRobin(primaries);
  auto rest = roundRobin(secondaries);
  sequence.insert(sequence.end(), rest.begin(), rest.end());

  std::vector<ScheduleAudioTarget> targets;
  std::set<std::string> planned;
  std::int64_t total = 0;
  for (const auto& track : sequence) {
    // A track that two lanes share costs the budget once.
    if (planned.count(track.id)) continue;
    std::int64_t bytes = 0;
    // An empty sizeOf is allowed and leaves all sizes to the estimate.
    if (auto known = sizeOf ? sizeOf(track.id) : std::nullopt) {
      bytes = *known;
    } else {
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(PrefetchRunwayPolicy::effectiveDuration(track)).count();
      bytes = seconds * player::prefetch::audioQualityByteRate(quality);
    }
    // Stopping here, not skipping, keeps a small late track from taking the place of a larger
    // earlier one.
    if (total + bytes > budgetBytes) break;
    total += bytes;
    planned.insert(track.id);
    targets.push_back({track.id, bytes});
  }
  return ScheduleAudioPlan(std::move(targets));
}

std::int64_t ScheduleAudioPolicy::ownerBudgetBytes(std::int64_t maxBytes, std::int64_t ownerCount,
                                                   std::int64_t pinnedBytes) {
  // With 2 GiB, nothing pinned and two owners, each gets 512 MiB. Pinned bytes above the capacity
  // give 0, and zero owners count as one.
  return std::max<std::int64_t>(maxBytes - pinnedBytes, 0) * 50 / 100 / std::max<std::int64_t>(ownerCount, 1);
}

std::optional<async::Duration> ScheduleAudioHostLane::waitBeforeStart(async::WallTime now) const {
  std::optional<async::WallTime> next;
  if (lastStart_) next = *lastStart_ + kStartSpacing;
  if (backoffUntil_ && (!next || *backoffUntil_ > *next)) next = backoffUntil_;
  // A start is allowed at the exact moment the wait ends.
  if (!next || *next <= now) return std::nullopt;
  return std::chrono::duration_cast<async::Duration>(*next - now);
}

async::Duration ScheduleAudioHostLane::recordFailure(async::WallTime now, bool rateLimited) {
  // Counted first, so the first failure asks for the backoff of 1. The new end replaces the old
  // one, even an end that lay later.
  ++failures_;
  const auto backoff = PrefetchRunwayPolicy::backoff(failures_, rateLimited);
  backoffUntil_ = now + backoff;
  return std::chrono::duration_cast<async::Duration>(backoff);
}

void ScheduleAudioHostLane::recordSuccess() {
  // The last start is kept, so the spacing still holds after a success.
  failures_ = 0;
  backoffUntil_.reset();
}

}  // namespace yosk::schedule
