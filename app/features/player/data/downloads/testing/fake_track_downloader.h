#pragma once
// A downloader whose fetches wait for the test: each call is recorded and
// settles when the test answers it (succeed lets `install` put the track in
// the cache first), or fails with EncryptedFetchCanceled once its token is
// cancelled. Explicit downloads are refused while admission is closed, as
// the real downloader refuses them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/player/data/cache/track_downloader.h"

namespace yosk::player::downloads::testing {

class FakeTrackDownloader : public cache::TrackDownloader {
 public:
  struct Call {
    std::string trackId;
    cache::EncryptedFetchPurpose purpose = cache::EncryptedFetchPurpose::explicitDownload;
    AudioQuality quality = AudioQuality::mp3128;
    std::shared_ptr<cache::EncryptedFetchCancellation> cancellation;
    async::Promise<void> done;
    rpc::AbortRegistration onCancel;
  };

  using TrackDownloader::fetch;
  async::Future<void> fetch(std::string trackId, std::shared_ptr<cache::EncryptedFetchCancellation> cancellation,
                            cache::EncryptedFetchPurpose purpose, AudioQuality quality,
                            cache::BeforePromotion = {}) override {
    if (purpose == cache::EncryptedFetchPurpose::explicitDownload && !open_) {
      return async::Future<void>::error(cache::TrackDownloadException("track downloads are closed for maintenance"));
    }
    auto call = std::make_shared<Call>();
    call->trackId = trackId;
    call->purpose = purpose;
    call->quality = quality;
    call->cancellation = cancellation;
    call->onCancel = cancellation->signal().onAbort([done = call->done, trackId](std::exception_ptr) {
      if (!done.isCompleted()) done.completeError(cache::EncryptedFetchCanceled(trackId));
    });
    calls.push_back(call);
    return call->done.future();
  }

  bool admissionOpen() const override { return open_; }
  void closeAdmission() override { open_ = false; }
  void reopenAdmission() override { open_ = true; }

  // Installs the call's track (through `install`), then completes it.
  void succeed(std::size_t index) {
    auto call = calls.at(index);
    auto installed = install ? install(call->trackId) : async::Future<void>::value();
    installed.onComplete([call](const async::Future<void>& done) {
      if (call->done.isCompleted()) return;
      if (done.hasError()) {
        call->done.completeError(done.errorPtr());
      } else {
        call->done.complete();
      }
    });
  }
  void fail(std::size_t index, std::exception_ptr error) {
    if (!calls.at(index)->done.isCompleted()) calls.at(index)->done.completeError(std::move(error));
  }
  std::vector<std::string> fetchedIds() const {
    std::vector<std::string> ids;
    for (const auto& c : calls) ids.push_back(c->trackId);
    return ids;
  }

  std::function<async::Future<void>(const std::string& trackId)> install;
  std::vector<std::shared_ptr<Call>> calls;

 private:
  bool open_ = true;
};

}  // namespace yosk::player::downloads::testing
