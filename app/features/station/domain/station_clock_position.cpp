/*
 * Works out by arithmetic alone what a station plays at a moment. The covering block is found
 * first, then the time since its start is reduced modulo the block's total length and matched to
 * an entry. Times are station times: the caller applies the day's clock offset beforehand.
 */
#include "features/station/domain/station_clock_position.h"

#include "core/utils/errors.h"
#include "core/utils/utf16.h"

namespace yosk::station {

std::optional<StationBlockPosition> stationBlockPosition(const StationDay& day, StationInstant time) {
  auto block = day.blockAt(time);
  if (!block) return std::nullopt;
  // Taken before the block is moved into the result.
  const auto index = stationBlockTrackIndex(*block, time, day.tracks);
  return StationBlockPosition{std::move(*block), index};
}

std::int64_t stationBlockTrackIndex(const StationDayBlock& block, StationInstant time,
                                    const std::vector<StationDayTrack>& pool) {
  if (block.trackIndexes.empty()) return 0;
  // Counts unknown lengths as zero, so a negative one cannot shorten the loop.
  const auto durationOf = [&](std::int64_t entry) {
    const auto ms = pool[static_cast<std::size_t>(entry)].durationMs;
    return ms > 0 ? ms : 0;
  };
  std::int64_t total = 0;
  for (const auto entry : block.trackIndexes) total += durationOf(entry);
  // Also keeps the modulo below from dividing by zero.
  if (total <= 0) return 0;
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(time - block.startsAt).count();
  if (elapsed < 0) elapsed = 0;
  // With lengths of 180 s and 240 s the total is 420 s: 430 s after the start leaves 10 s, inside
  // entry 0, while 200 s falls in entry 1.
  const auto p = elapsed % total;
  std::int64_t running = 0;
  for (std::size_t j = 0; j < block.trackIndexes.size(); ++j) {
    const auto duration = durationOf(block.trackIndexes[j]);
    if (duration <= 0) continue;
    running += duration;
    if (p < running) return static_cast<std::int64_t>(j);
  }
  // The running sum ends at the total and p is below it, so the loop returns first as long as both
  // passes count lengths alike.
  throw StateError("stationBlockTrackIndex: position " + std::to_string(p) + " not found within a total " +
                   std::to_string(total) + " it was derived from");
}

std::string stationBlockKey(const StationDayBlock& block, std::int64_t stationVersion) {
  return block.blockId + "@" + std::to_string(stationVersion);
}

widgets::CoverGradient coverForStation(std::string_view stationId) {
  std::uint64_t sum = 0;
  // Sums UTF-16 units, not UTF-8 bytes: U+00E9 adds 233, where its bytes would add 195 + 169 = 364
  // and select another gradient.
  for (const auto unit : utils::toUtf16(stationId)) sum += unit;
  return widgets::kCoverGradients[sum % widgets::kCoverGradients.size()];
}

}  // namespace yosk::station
