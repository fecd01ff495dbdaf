#pragma once
// When station warm passes run: at every block start, once more after the
// network returns when the newest pass met transport failures, never while
// station audio admission is closed; and the hourly rate limit of the chain
// top-up. Its own failures are logged under "station.playback" and
// swallowed. Loop thread only.
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "features/station/application/station_day_prefetcher.h"

namespace yosk::station {

class StationPlaybackPrefetchController : public std::enable_shared_from_this<StationPlaybackPrefetchController> {
 public:
  static constexpr const char* kLogTag = "station.playback";
  static constexpr async::Duration kResumeDelay = std::chrono::seconds(3);
  static constexpr std::chrono::hours kTopUpHorizon{12};
  static constexpr std::chrono::hours kTopUpInterval{1};

  using PrefetcherSource = std::function<async::Future<std::shared_ptr<StationDayPrefetcher>>()>;

  StationPlaybackPrefetchController(PrefetcherSource prefetcher, logging::ScopedAppLogger logger);
  virtual ~StationPlaybackPrefetchController() = default;

  virtual async::Future<void> warm(StationDay day, StationDayBlock block);
  // Runs `topUp` when the chain ends within 12 h of stationNow, at most once
  // an hour and never twice at a time.
  virtual void maybeTopUp(const StationDay& day, StationInstant stationNow, std::function<async::Future<void>()> topUp);
  virtual async::Future<void> cancel();
  virtual void reset();
  void closeAdmission();
  async::Future<void> closeAdmissionAndDrain();
  void reopenAdmission();
  void onConnectivityRestored();
  void forgetWarm();

  bool admissionOpen() const { return admissionOpen_; }

 private:
  async::Future<void> runWarm(StationDay day, StationDayBlock block, std::int64_t generation, std::int64_t epoch);
  async::Future<void> runTopUp(std::function<async::Future<void>()> topUp, std::string stationId, std::int64_t epoch);
  async::Future<std::shared_ptr<StationDayPrefetcher>> resolvePrefetcher();
  void retryUnspentEpoch();
  void cancelResolved();
  static async::Future<void> drain(std::shared_ptr<StationPlaybackPrefetchController> self);
  void track(std::list<async::Future<void>>& set, async::Future<void> work, bool retryAfter);

  PrefetcherSource prefetcherSource_;
  logging::ScopedAppLogger logger_;
  bool admissionOpen_ = true;
  std::int64_t admissionEpoch_ = 0;
  std::shared_ptr<StationDayPrefetcher> prefetcher_;
  std::list<async::Future<void>> warmsInFlight_;
  std::list<async::Future<void>> topUpsInFlight_;
  std::optional<StationDay> lastDay_;
  std::optional<StationDayBlock> lastBlock_;
  std::int64_t warmGeneration_ = 0;
  bool retryWanted_ = false;
  std::int64_t connectivityEpoch_ = 0;
  std::int64_t lastRetriedEpoch_ = 0;
  async::Timer resumeTimer_;
  bool topUpRunning_ = false;
  std::optional<async::WallTime> lastTopUp_;
};

extern const di::Provider<std::shared_ptr<StationPlaybackPrefetchController>> stationPlaybackPrefetchControllerProvider;

}  // namespace yosk::station
