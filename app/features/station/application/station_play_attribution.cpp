/*
 * Remembers where the most recently stamped tracks came from and writes that origin into play
 * reports on their way to the wrapped reporter. stampOccurrence filters out repeats of the same
 * track and block key, attribute finds the block entry the track was played from, and stamp keeps
 * it in a short list. enqueuePlay later searches that list by track id, so a stamp must land
 * before the play is reported.
 */
#include "features/station/application/station_play_attribution.h"

#include <algorithm>

namespace yosk::station {

bool StationPlayAttributionLog::stampOccurrence(const std::string& trackId, const std::optional<std::string>& blockKey,
                                                const std::optional<StationAttributionSnapshot>& snapshot) {
  // An absent block key is written as "null": track a without a block becomes "a@null".
  const auto key = trackId + "@" + blockKey.value_or("null");
  if (lastOccurrenceKey_ == key) return false;
  // Set before the snapshot is looked at, so the pair counts as seen even when nothing gets
  // stamped.
  lastOccurrenceKey_ = key;
  if (snapshot) attribute(trackId, *snapshot);
  return true;
}

void StationPlayAttributionLog::attribute(const std::string& trackId, const StationAttributionSnapshot& snapshot) {
  const auto& pool = snapshot.day.tracks;
  const auto found = std::find_if(pool.begin(), pool.end(), [&](const auto& t) { return t.id == trackId; });
  if (found == pool.end()) return;
  const auto a = static_cast<std::int64_t>(found - pool.begin());
  const auto& block = snapshot.block;
  const auto n = static_cast<std::int64_t>(block.trackIndexes.size());
  for (std::int64_t i = 0; i < n; ++i) {
    // Positions wrap round the block: with n = 4 and startIndex 3 the order is 3, 0, 1, 2. The
    // added n keeps f in range for a negative startIndex, as % keeps the dividend's sign. An empty
    // block never gets here, so n is not zero.
    const auto f = static_cast<std::size_t>((((snapshot.startIndex + i) % n) + n) % n);
    if (block.trackIndexes[f] == a) {
      stamp({trackId, snapshot.stationId, block.blockId, block.trackSourceChannelIds[f]});
      return;
    }
  }
}

void StationPlayAttributionLog::stamp(StationPlayAttribution attribution) {
  // Dropping the old entry first keeps one per track, so replaying a track does not push another
  // one out.
  std::erase_if(entries_, [&](const auto& e) { return e.trackId == attribution.trackId; });
  entries_.insert(entries_.begin(), std::move(attribution));
  if (entries_.size() > kCapacity) entries_.pop_back();
}

std::optional<StationPlayAttribution> StationPlayAttributionLog::lookup(const std::string& trackId) const {
  for (const auto& e : entries_) {
    if (e.trackId == trackId) return e;
  }
  return std::nullopt;
}

void StationPlayAttributionLog::clear() {
  entries_.clear();
  lastOccurrenceKey_.reset();
}

StationAttributedPlayReporter::StationAttributedPlayReporter(std::shared_ptr<reporting::PlayReporter> inner,
                                                             std::shared_ptr<StationPlayAttributionLog> log)
    : inner_(std::move(inner)), log_(std::move(log)) {}

async::Future<void> StationAttributedPlayReporter::enqueuePlay(reporting::PlayReport play) {
  const auto attribution = log_->lookup(play.trackId);
  if (attribution) {
    play.channelId = attribution->sourceChannelId;
    play.stationId = attribution->stationId;
    play.stationBlockId = attribution->blockId;
  } else {
    play.stationId.clear();
    play.stationBlockId.clear();
  }
  return inner_->enqueuePlay(std::move(play));
}

di::Override stationAttributedPlayReporterOverride(
    std::function<async::Future<std::shared_ptr<reporting::PlayReporter>>(di::Ref)> inner) {
  return reporting::playReporterProvider.overrideWith(
      [inner = std::move(inner)](di::Ref ref) -> async::Future<std::shared_ptr<reporting::PlayReporter>> {
        auto log = ref.watch(stationPlayAttributionProvider);
        auto building = inner(ref);
        auto reporter = co_await building;
        co_return std::make_shared<StationAttributedPlayReporter>(std::move(reporter), std::move(log));
      });
}

}  // namespace yosk::station
