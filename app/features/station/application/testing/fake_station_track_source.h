/*
 * Plays the track source for a prefetcher and lets the test decide how each fetch ends. A fetch is
 * decided in a fixed order: a cancellation already requested, then the next scripted outcome, then
 * holding, then plain success.
 */
#pragma once
// A track source whose fetches the test settles one by one, in call order.
#include <deque>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/station/application/station_day_prefetcher.h"

namespace yosk::station::testing {

class FakeStationTrackSource : public StationTrackSource {
 public:
  async::Future<void> reconciliation() override { return readiness; }
  // Looks only at the set the test fills; a successful fetch does not add its track.
  bool isCachedOrTransferring(const std::string& trackId) override { return cached.count(trackId) > 0; }
  async::Future<void> fetch(const std::string& trackId,
                            std::shared_ptr<player::cache::EncryptedFetchCancellation> cancellation) override {
    fetched.push_back(trackId);
    // The track is already in fetched by now, but a canceled fetch takes no scripted outcome.
    if (cancellation->isCancellationRequested()) {
      return async::Future<void>::error(player::cache::EncryptedFetchCanceled(trackId));
    }
    if (!failures.empty()) {
      auto failure = failures.front();
      // With an error and a null queued and holdFetches on, the first fetch fails, the second
      // succeeds and the third is held.
      failures.pop_front();
      if (failure) return async::Future<void>::error(failure);
      return async::Future<void>::value();
    }
    if (holdFetches) {
      // Once held, a fetch no longer looks at its cancellation; it ends when the test settles its
      // promise.
      held.emplace_back();
      return held.back().future();
    }
    return async::Future<void>::value();
  }

  async::Future<void> readiness = async::Future<void>::value();
  std::set<std::string> cached;
  // Each fetch takes the next outcome (null: success); then success or held.
  std::deque<std::exception_ptr> failures;
  bool holdFetches = false;
  std::deque<async::Promise<void>> held;
  std::vector<std::string> fetched;
};

}  // namespace yosk::station::testing
