#pragma once
// Which station, block and contributing channel the last tracks that a
// station block put on the player came from, so that their plays are
// reported with them; and the play reporter that adds them. Loop thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/di/di.h"
#include "features/reporting/domain/play_reporter.h"
#include "features/station/domain/station_day.h"

namespace yosk::station {

struct StationPlayAttribution {
  std::string trackId;
  std::string stationId;
  std::string blockId;
  std::string sourceChannelId;
  bool operator==(const StationPlayAttribution&) const = default;
};

struct StationAttributionSnapshot {
  StationDay day;
  StationDayBlock block;
  std::string stationId;
  // The position at which the block was started.
  std::int64_t startIndex = 0;
  bool operator==(const StationAttributionSnapshot&) const = default;
};

class StationPlayAttributionLog {
 public:
  static constexpr std::size_t kCapacity = 2;

  // True for a new (track, block key) occurrence; with a snapshot, stamps the
  // track's first entry in the block counted from its start position.
  bool stampOccurrence(const std::string& trackId, const std::optional<std::string>& blockKey,
                       const std::optional<StationAttributionSnapshot>& snapshot);
  // Stamps the track's first entry in the snapshot's block counted from its
  // start position; nothing when the block does not hold it.
  void attribute(const std::string& trackId, const StationAttributionSnapshot& snapshot);
  void stamp(StationPlayAttribution attribution);
  std::optional<StationPlayAttribution> lookup(const std::string& trackId) const;
  void clear();

 private:
  std::optional<std::string> lastOccurrenceKey_;
  std::vector<StationPlayAttribution> entries_;  // newest first
};

inline const auto stationPlayAttributionProvider = di::Provider<std::shared_ptr<StationPlayAttributionLog>>(
    "stationPlayAttributionProvider", [](di::Ref) { return std::make_shared<StationPlayAttributionLog>(); });

// Reports plays through `inner` with the station attribution of the track,
// when the log holds one: its source channel as the channel, its station and
// block; else the given channel and empty station fields.
class StationAttributedPlayReporter : public reporting::PlayReporter {
 public:
  StationAttributedPlayReporter(std::shared_ptr<reporting::PlayReporter> inner,
                                std::shared_ptr<StationPlayAttributionLog> log);
  async::Future<void> enqueuePlay(reporting::PlayReport play) override;

 private:
  std::shared_ptr<reporting::PlayReporter> inner_;
  std::shared_ptr<StationPlayAttributionLog> log_;
};

// The player's play reporter: the reporting service's (from `inner`, read in
// the player's container) with the station attribution of its plays. The
// reporting feature installs its reporter through this override.
di::Override stationAttributedPlayReporterOverride(
    std::function<async::Future<std::shared_ptr<reporting::PlayReporter>>(di::Ref)> inner);

}  // namespace yosk::station
