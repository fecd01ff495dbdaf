#pragma once
// One warm pass over a station day at a time: the current block's tracks,
// then each following block's, then the rest of the pool, each fetched into
// the track cache as a prefetch unless already cached or in transfer. A new
// pass cancels the running one and runs after it. Loop thread only.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "features/player/data/cache/track_downloader.h"
#include "features/station/domain/station_day.h"

namespace yosk::station {

struct StationWarmReport {
  std::string stationId;
  int targets = 0;
  int cached = 0;
  int fetched = 0;
  int failed = 0;
  int transportFailures = 0;
  bool aborted = false;
  bool canceled = false;
  std::exception_ptr firstError;

  std::string summary() const;
};

// What a pass needs of the player's cache and downloader.
class StationTrackSource {
 public:
  virtual ~StationTrackSource() = default;
  // The cache reconciliation's readiness; fails when it could not run.
  virtual async::Future<void> reconciliation() = 0;
  // The cache holds the track's file, or a transfer of it is active.
  virtual bool isCachedOrTransferring(const std::string& trackId) = 0;
  // A prefetch-purpose fetch at the player's current stream quality.
  virtual async::Future<void> fetch(const std::string& trackId,
                                    std::shared_ptr<player::cache::EncryptedFetchCancellation> cancellation) = 0;
};

class StationDayPrefetcher {
 public:
  static constexpr const char* kLogTag = "station.prefetch";
  static constexpr int kConsecutiveTransportFailureLimit = 3;

  StationDayPrefetcher(std::shared_ptr<StationTrackSource> source, logging::ScopedAppLogger logger);

  async::Future<StationWarmReport> warmDay(StationDay day, StationDayBlock block);
  void cancel();
  async::Future<void> cancelAndDrain();

  // Distinct track ids: the block's, the following blocks', then the pool's.
  static std::vector<std::string> order(const StationDay& day, const StationDayBlock& block);

 private:
  std::shared_ptr<StationTrackSource> source_;
  logging::ScopedAppLogger logger_;
  std::shared_ptr<player::cache::EncryptedFetchCancellation> cancellation_;
  async::SerialQueue chain_;
};

extern const di::FutureProvider<std::shared_ptr<StationDayPrefetcher>> stationDayPrefetcherProvider;

}  // namespace yosk::station
