#pragma once
// A downloader for prefetch tests: every fetch waits until the test finishes
// it. Finishing runs the fetch's before-promotion check and then `install`
// (the test's way of putting the track into a cache), as the real downloader
// would inside its promotion; a cancelled fetch fails at once with
// EncryptedFetchCanceled.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/track_downloader.h"

namespace yosk::player::prefetch::testing {

class FakeTrackDownloader : public cache::TrackDownloader {
 public:
  struct Call {
    std::string trackId;
    cache::EncryptedFetchPurpose purpose = cache::EncryptedFetchPurpose::prefetch;
    AudioQuality quality = AudioQuality::mp3128;
    cache::BeforePromotion beforePromotion;
    std::shared_ptr<cache::EncryptedFetchCancellation> cancellation;
    async::Promise<void> promise;
    rpc::AbortRegistration onCancel;
    bool settled = false;

    void settle(std::exception_ptr error) {
      if (settled) return;
      settled = true;
      onCancel.cancel();
      if (error) {
        promise.completeError(error);
      } else {
        promise.complete();
      }
    }
  };

  // Installs the finished track, with the check the fetch was given; by
  // default only the check runs.
  std::function<async::Future<void>(const std::string& trackId, const cache::BeforePromotion& check)> install;
  std::vector<std::shared_ptr<Call>> calls;
  bool admission = true;
  // What the default installation shows the check.
  std::int64_t promotedBytes = 1000;
  cache::CacheInstallationView promotionView{0, 1'000'000'000, 0};

  using cache::TrackDownloader::fetch;
  async::Future<void> fetch(std::string trackId, std::shared_ptr<cache::EncryptedFetchCancellation> cancellation,
                            cache::EncryptedFetchPurpose purpose, AudioQuality quality,
                            cache::BeforePromotion beforePromotion) override {
    if (cancellation->isCancellationRequested()) {
      return async::Future<void>::error(cache::EncryptedFetchCanceled(trackId));
    }
    auto call = std::make_shared<Call>();
    call->trackId = trackId;
    call->purpose = purpose;
    call->quality = quality;
    call->beforePromotion = std::move(beforePromotion);
    call->cancellation = cancellation;
    std::weak_ptr<Call> weak = call;
    call->onCancel = cancellation->signal().onAbort([weak, trackId](std::exception_ptr) {
      if (auto c = weak.lock()) c->settle(std::make_exception_ptr(cache::EncryptedFetchCanceled(trackId)));
    });
    calls.push_back(call);
    return call->promise.future();
  }
  bool admissionOpen() const override { return admission; }
  void closeAdmission() override { admission = false; }
  void reopenAdmission() override { admission = true; }

  // The ids asked for, in order.
  std::vector<std::string> fetchedIds() const {
    std::vector<std::string> ids;
    for (const auto& c : calls) ids.push_back(c->trackId);
    return ids;
  }
  std::size_t pendingCount() const {
    std::size_t n = 0;
    for (const auto& c : calls) n += c->settled ? 0 : 1;
    return n;
  }
  std::shared_ptr<Call> last() const { return calls.empty() ? nullptr : calls.back(); }

  // Finishes the last fetch as a success: its check, then the installation;
  // a failing check or installation fails the fetch with that error.
  void succeedLast() {
    auto call = last();
    auto installing = install ? install(call->trackId, call->beforePromotion)
                              : (call->beforePromotion ? call->beforePromotion(promotedBytes, promotionView)
                                                       : async::Future<void>::value());
    installing.onComplete([call](const async::Future<void>& done) { call->settle(done.errorPtr()); });
  }
  void failLast(std::exception_ptr error) { last()->settle(std::move(error)); }
};

}  // namespace yosk::player::prefetch::testing
