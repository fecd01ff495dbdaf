/*
 * Every request is appended to one shared list and gets the future of a promise kept in its
 * record, so a test settles it later by completing that promise. The two single-track requests
 * share a recording helper that first draws on a common queue of prepared answers; the batch
 * request always waits.
 */
#pragma once
// A repository whose answers the test gives: each call is recorded and waits
// for its answer, unless one was queued beforehand.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/player/data/cache/stream_authorization_repository.h"

namespace yosk::player::cache::testing {

class FakeStreamAuthorizationRepository : public StreamAuthorizationRepository {
 public:
  struct Call {
    std::string kind;  // "authorize", "authorizeDownload", "leaseOffline"
    std::string trackId;
    std::optional<AudioQuality> quality;
    std::vector<std::string> trackIds;
    async::Promise<StreamAuthorization> answer;
    async::Promise<std::vector<StreamAuthorization>> leaseAnswer;
  };

  async::Future<StreamAuthorization> authorize(std::string trackId, AudioQuality quality) override {
    return record("authorize", std::move(trackId), quality);
  }
  async::Future<StreamAuthorization> authorizeDownload(std::string trackId, AudioQuality quality) override {
    return record("authorizeDownload", std::move(trackId), quality);
  }
  async::Future<std::vector<StreamAuthorization>> leaseOffline(std::vector<std::string> trackIds) override {
    auto call = std::make_shared<Call>();
    call->kind = "leaseOffline";
    call->trackIds = std::move(trackIds);
    calls.push_back(call);
    return call->leaseAnswer.future();
  }

  // The next authorisations, answered at once in this order.
  std::deque<StreamAuthorization> ready;
  // Held by shared pointer so that a reference to an earlier Call and its promises stays valid
  // while the list grows.
  std::vector<std::shared_ptr<Call>> calls;

 private:
  async::Future<StreamAuthorization> record(std::string kind, std::string trackId, AudioQuality quality) {
    auto call = std::make_shared<Call>();
    call->kind = std::move(kind);
    call->trackId = std::move(trackId);
    call->quality = quality;
    calls.push_back(call);
    // Recorded before it is answered, so queued answers show up in calls too. With one answer
    // queued, the first request completes here and the second stays pending until calls[1]->answer
    // is completed.
    if (!ready.empty()) {
      call->answer.complete(ready.front());
      ready.pop_front();
    }
    return call->answer.future();
  }
};

}  // namespace yosk::player::cache::testing
