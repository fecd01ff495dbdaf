#pragma once
// Prepared-source leases for orchestration tests: a silent stream source, no
// cache protection, and a release action that counts its runs per track
// (the lease runs it once however often it is disposed). Release actions can
// be made to fail.
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/async/future.h"
#include "features/player/data/audio/prepared_source_lease.h"
#include "quenza/audio_source.h"

namespace yosk::player::testing {

// A stream source with no bytes, for decks that never really play.
class SilentStreamSource : public quenza::StreamAudioSource {
 public:
  async::Future<quenza::StreamAudioResponse> request(std::optional<std::int64_t>,
                                                     std::optional<std::int64_t>) override {
    return async::Future<quenza::StreamAudioResponse>::value(quenza::StreamAudioResponse{});
  }
};

class CountingLeases {
 public:
  std::shared_ptr<PreparedSourceLease> make(const std::string& trackId) {
    auto counts = counts_;
    auto failure = failure_;
    return std::make_shared<PreparedSourceLease>(
        std::make_shared<SilentStreamSource>(), trackId,
        std::make_shared<AudioSourceBinding>(trackId, 1, PlaybackSourceType::cacheHit), nullptr,
        [counts, failure, trackId]() -> async::Future<void> {
          ++(*counts)[trackId];
          if (failure) return async::Future<void>::error(std::runtime_error(*failure));
          return async::Future<void>::value();
        });
  }
  // Release-action runs of the leases made for `trackId`.
  int releases(const std::string& trackId) const {
    auto it = counts_->find(trackId);
    return it == counts_->end() ? 0 : it->second;
  }
  int totalReleases() const {
    int total = 0;
    for (const auto& [id, n] : *counts_) total += n;
    return total;
  }
  // Leases made from now on fail their release action with `message`.
  void failReleases(std::string message) { failure_ = std::move(message); }

 private:
  std::shared_ptr<std::map<std::string, int>> counts_ = std::make_shared<std::map<std::string, int>>();
  std::optional<std::string> failure_;
};

}  // namespace yosk::player::testing
