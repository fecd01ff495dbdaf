#pragma once
// A plain (unencrypted) stream, and every channel preview: one ranged HTTP
// request through the fetch policy per range the proxy asks for. Loop thread
// only.
//
// Failures pass on to the proxy after they are remembered as the last read
// failure and, when the source has a binding, recorded as evidence (stage
// read, domain httpBody, the cause from remoteFailureCause). Once cancelled
// every request fails at once with AudioFetchAborted.
#include <any>
#include <memory>
#include <optional>
#include <string>

#include "core/async/event_loop.h"
#include "core/async/once_future.h"
#include "core/logging/app_logger.h"
#include "features/player/data/audio/audio_source_binding.h"
#include "features/player/data/audio/in_flight_set.h"
#include "features/player/data/cache/track_fetch_policy.h"
#include "gen/rpc/abort_signal.h"
#include "quenza/audio_source.h"

namespace yosk::player {

class HttpAudioSource : public quenza::StreamAudioSource {
 public:
  static constexpr const char* kProxyLogTag = "player.audioProxy";

  // The preview has neither a binding nor a logger.
  HttpAudioSource(std::string url, std::string contentType, std::shared_ptr<cache::TrackFetchPolicy> fetchPolicy,
                  cache::UrlRefresher refreshUrl, std::shared_ptr<AudioSourceBinding> binding,
                  std::optional<logging::ScopedAppLogger> logger, std::any tag);

  // An empty range (start == end) is answered without a request; otherwise
  // the fetch response's range support, lengths and offset with its body.
  async::Future<quenza::StreamAudioResponse> request(std::optional<std::int64_t> start,
                                                     std::optional<std::int64_t> end) override;
  void onProxyResponseEndedEarly(std::exception_ptr error) override;

  // Aborts everything and completes once every request has settled and every
  // response it opened has been drained; every call answers the same future.
  async::Future<void> cancelAndDrain();

  std::exception_ptr lastReadFailure() const { return state_->lastReadFailure; }
  const std::shared_ptr<AudioSourceBinding>& binding() const { return state_->binding; }
  const std::string& contentType() const { return contentType_; }

 private:
  // What a request under way still needs when the source itself has gone.
  struct State {
    std::shared_ptr<AudioSourceBinding> binding;
    std::exception_ptr lastReadFailure;
    void failed(const std::exception_ptr& error);
  };

  async::Future<quenza::StreamAudioResponse> fetch(std::optional<std::int64_t> start,
                                                   std::optional<std::int64_t> end);

  std::string url_;
  std::string contentType_;
  std::shared_ptr<cache::TrackFetchPolicy> fetchPolicy_;
  cache::UrlRefresher refreshUrl_;
  std::optional<logging::ScopedAppLogger> logger_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  async::EventLoop* loop_ = &async::EventLoop::current();
  rpc::AbortController abort_;
  InFlightSet inFlight_;
  async::OnceFuture<void> drained_;
};

}  // namespace yosk::player
