/*
 * Runs warm passes that fill the track cache for a station day. warmDay cancels the token of the
 * pass before it, makes a new one and queues the pass on a serial chain, so passes never overlap.
 * A pass waits for cache reconciliation, computes its track order, then fetches one track at a
 * time and counts the outcomes in a report. Fetch failures end up in that report and do not fail
 * the pass. The provider at the end builds the prefetcher over the real cache and downloader.
 */
#include "features/station/application/station_day_prefetcher.h"

#include <filesystem>
#include <unordered_set>

#include "core/async/attempt.h"
#include "core/logging/logging_providers.h"
#include "core/network/http/transport_failure.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/cache_reconciliation_readiness_provider.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/data/cache/track_downloader_provider.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/settings/application/stream_quality_controller.h"

namespace yosk::station {
namespace {

using player::cache::EncryptedFetchCancellation;

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// The download's cause when it names one, else the error itself.
std::exception_ptr causeOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const player::cache::TrackDownloadException& e) {
    if (e.cause()) return e.cause();
  } catch (...) {
  }
  return error;
}

// Tells a canceled fetch from a failed one by exception type, so that cancellation is not counted
// as a failure.
bool isCanceled(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const player::cache::EncryptedFetchCanceled&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The parameters are taken by value because a coroutine keeps them in its frame across each
// co_await, where references to the caller's objects could dangle.
async::Future<StationWarmReport> runPass(std::shared_ptr<StationTrackSource> source, logging::ScopedAppLogger logger,
                                         std::shared_ptr<EncryptedFetchCancellation> cancellation, StationDay day,
                                         StationDayBlock block) {
  StationWarmReport report;
  report.stationId = day.stationId;
  auto readiness = source->reconciliation();
  auto readying = async::attempt(readiness);
  auto ready = co_await readying;
  // Without reconciliation the cache's contents can't be relied on, so the pass ends with zero
  // targets and a warning, and canceled stays false.
  if (ready.failed()) {
    logger.warn(StationDayPrefetcher::kLogTag,
                "skipped warming " + day.stationId + ": cache reconciliation unavailable", ready.error());
    co_return report;
  }
  const auto ids = StationDayPrefetcher::order(day, block);
  report.targets = static_cast<int>(ids.size());
  int consecutiveTransport = 0;
  for (const auto& id : ids) {
    // Checked before each track, so a pass canceled while still queued fetches nothing once its
    // turn comes.
    if (cancellation->isCancellationRequested()) break;
    // A track being transferred counts as cached too. Skipping leaves consecutiveTransport as it
    // was, so a cached track between two transport failures does not break the run.
    if (source->isCachedOrTransferring(id)) {
      ++report.cached;
      continue;
    }
    auto fetching = source->fetch(id, cancellation);
    auto attempt = async::attempt(fetching);
    auto outcome = co_await attempt;
    if (!outcome.failed()) {
      ++report.fetched;
      consecutiveTransport = 0;
      continue;
    }
    // Counted neither as fetched nor as failed. If the pass's own token was canceled, the check at
    // the top of the loop then ends it.
    if (isCanceled(outcome.error())) continue;
    if (!report.firstError) report.firstError = outcome.error();
    // The downloader may wrap the network error, so the cause is judged and not the wrapper.
    if (network::isRetryableTransportError(causeOf(outcome.error()))) {
      ++consecutiveTransport;
      ++report.transportFailures;
    } else {
      // Any other failure proves the run of transport failures broken. Transport, transport,
      // other, transport counts 1, 2, 0, 1 and the pass goes on, with transportFailures at 3.
      consecutiveTransport = 0;
    }
    ++report.failed;
    if (consecutiveTransport >= StationDayPrefetcher::kConsecutiveTransportFailureLimit) {
      report.aborted = true;
      break;
    }
  }
  // Also true when the cancel came during the last fetch. A canceled pass logs no summary.
  report.canceled = cancellation->isCancellationRequested();
  if (!report.canceled) {
    if (report.failed > 0) {
      logger.warn(StationDayPrefetcher::kLogTag, report.summary());
    } else {
      logger.info(StationDayPrefetcher::kLogTag, report.summary());
    }
  }
  co_return report;
}

}  // namespace

// Attempted means fetched plus failed, so canceled fetches are left out. With 5 targets, 1 cached,
// 3 fetched and 1 failed it reads 4 attempted. The retry note is dropped for a canceled pass.
std::string StationWarmReport::summary() const {
  std::string text = "warm " + stationId + ": " + std::to_string(targets) + " targets, " + std::to_string(cached) +
                     " cached, " + std::to_string(fetched + failed) + " attempted, " + std::to_string(failed) +
                     " failed";
  if (aborted) text += ", aborted";
  if (firstError) text += " (first: " + describe(firstError) + ")";
  if (!canceled && transportFailures > 0) text += "; retry on reconnect";
  return text;
}

StationDayPrefetcher::StationDayPrefetcher(std::shared_ptr<StationTrackSource> source, logging::ScopedAppLogger logger)
    : source_(std::move(source)), logger_(std::move(logger)) {}

async::Future<StationWarmReport> StationDayPrefetcher::warmDay(StationDay day, StationDayBlock block) {
  cancel();
  // A new token for each pass: canceling the old one can't stop this one, and the pass keeps its
  // own copy when cancellation_ is replaced.
  cancellation_ = std::make_shared<EncryptedFetchCancellation>();
  return chain_.run([source = source_, logger = logger_, cancellation = cancellation_, day = std::move(day),
                     block = std::move(block)] { return runPass(source, logger, cancellation, day, block); });
}

void StationDayPrefetcher::cancel() {
  if (cancellation_) cancellation_->cancel();
}

// Completes once the queued passes have ended, which cancel() alone does not wait for.
async::Future<void> StationDayPrefetcher::cancelAndDrain() {
  cancel();
  return chain_.tail();
}

// With pool a to e and blocks [-1, 9, 1, 0], [2, 1] and [3], starting at the first gives b, a,
// then c, then d, and e from the pool.
std::vector<std::string> StationDayPrefetcher::order(const StationDay& day, const StationDayBlock& block) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  const auto add = [&](const std::string& id) {
    if (seen.insert(id).second) ids.push_back(id);
  };
  const auto addBlock = [&](const StationDayBlock& b) {
    for (const auto index : b.trackIndexes) {
      // Out-of-range indexes are skipped. The negative test must come before the cast, which would
      // turn -1 into a huge size_t.
      if (index < 0 || index >= static_cast<std::int64_t>(day.tracks.size())) continue;
      add(day.tracks[static_cast<std::size_t>(index)].id);
    }
  };
  addBlock(block);
  auto next = day.blockAfter(block);
  // The step limit ends the walk even if blockAfter were to lead round in a circle.
  for (std::size_t steps = 0; next && steps < day.blocks.size(); ++steps) {
    addBlock(*next);
    next = day.blockAfter(*next);
  }
  for (const auto& track : day.tracks) add(track.id);
  return ids;
}

namespace {

class CacheTrackSource : public StationTrackSource {
 public:
  CacheTrackSource(std::shared_ptr<player::cache::TrackCacheManager> cache,
                   std::shared_ptr<player::cache::TrackDownloader> downloader,
                   std::shared_ptr<player::cache::TrackTransferCoordinator> coordinator,
                   std::shared_ptr<player::cache::CacheReconciliationReadiness> readiness,
                   std::function<player::AudioQuality()> quality)
      : cache_(std::move(cache)),
        downloader_(std::move(downloader)),
        coordinator_(std::move(coordinator)),
        readiness_(std::move(readiness)),
        quality_(std::move(quality)) {}

  async::Future<void> reconciliation() override { return readiness_->future(); }
  bool isCachedOrTransferring(const std::string& trackId) override {
    std::error_code ec;
    // Both the cache entry and its file are required, so a track whose file has vanished is
    // fetched again. The error_code overload turns a filesystem error into false and does not
    // throw.
    if (cache_->has(trackId) && std::filesystem::exists(cache_->fileFor(trackId), ec)) return true;
    return coordinator_ && coordinator_->isTransferActive(trackId);
  }
  async::Future<void> fetch(const std::string& trackId,
                            std::shared_ptr<player::cache::EncryptedFetchCancellation> cancellation) override {
    // The quality is asked for on each fetch, so a change during a pass applies from the next
    // track on.
    return downloader_->fetch(trackId, std::move(cancellation), player::cache::EncryptedFetchPurpose::prefetch,
                              quality_());
  }

 private:
  std::shared_ptr<player::cache::TrackCacheManager> cache_;
  std::shared_ptr<player::cache::TrackDownloader> downloader_;
  std::shared_ptr<player::cache::TrackTransferCoordinator> coordinator_;
  std::shared_ptr<player::cache::CacheReconciliationReadiness> readiness_;
  std::function<player::AudioQuality()> quality_;
};

}  // namespace

const di::FutureProvider<std::shared_ptr<StationDayPrefetcher>> stationDayPrefetcherProvider(
    "stationDayPrefetcherProvider", [](di::Ref ref) -> async::Future<std::shared_ptr<StationDayPrefetcher>> {
      auto coordinator = ref.watch(player::cache::trackTransferCoordinatorProvider);
      auto readiness = ref.watch(player::cache::cacheReconciliationReadinessProvider);
      auto logger = ref.watch(logging::deviceRuntimeLoggerProvider);
      // Both loads are requested before the first co_await, so neither waits for the other to
      // finish before it starts.
      auto cacheLoading = ref.watch(player::cache::trackCacheManagerProvider.future());
      auto downloaderLoading = ref.watch(player::cache::trackDownloaderProvider.future());
      auto cache = co_await cacheLoading;
      auto downloader = co_await downloaderLoading;
      // The quality is read when needed and not watched, so changing it does not rebuild the
      // prefetcher and lose its chain of passes.
      auto source = std::make_shared<CacheTrackSource>(
          std::move(cache), std::move(downloader), std::move(coordinator), std::move(readiness),
          [ref] { return ref.read(settings::streamQualityControllerProvider); });
      co_return std::make_shared<StationDayPrefetcher>(std::move(source), std::move(logger));
    });

}  // namespace yosk::station
