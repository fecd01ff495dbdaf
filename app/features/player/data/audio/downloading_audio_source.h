#pragma once
// The stream source over a download-through session: each range is served
// from the chunks committed so far, waiting for the ones still on their way,
// one freshly opened file and one decrypted chunk at a time; in direct mode
// the whole body, fetched anew for every request after the first. The first
// range request starts the session. Loop thread only.
//
// A failed session fails a request (or a range's stream) with
// DownloadThroughException after the session's failure has been remembered
// as the last read failure and, while the participant is current, recorded
// as evidence (stage transfer, domain plaintextRange, the failed chunk and
// the range where known, the cause from remoteFailureCause).
#include <any>
#include <memory>
#include <string>

#include "core/async/event_loop.h"
#include "features/player/data/audio/audio_source_binding.h"
#include "features/player/data/audio/download_through_session.h"
#include "quenza/audio_source.h"

namespace yosk::player {

class DownloadingAudioSource : public quenza::StreamAudioSource {
 public:
  static constexpr const char* kProxyLogTag = "player.audioProxy";

  DownloadingAudioSource(std::shared_ptr<DownloadThroughSession> session,
                         std::shared_ptr<AudioSourceBinding> binding, std::any tag);

  // Ranges supported; source length = the plaintext length; content length =
  // the bytes of [start, end) that exist. Direct mode: no ranges, no lengths.
  async::Future<quenza::StreamAudioResponse> request(std::optional<std::int64_t> start,
                                                     std::optional<std::int64_t> end) override;
  void onProxyResponseEndedEarly(std::exception_ptr error) override;

  // The session's: completes once every response it opened has been drained.
  async::Future<void> cancelAndDrain() { return state_->session->cancelAndDrain(); }

  std::exception_ptr lastReadFailure() const { return state_->lastReadFailure; }
  const std::shared_ptr<AudioSourceBinding>& binding() const { return state_->binding; }
  const std::shared_ptr<DownloadThroughSession>& session() const { return state_->session; }
  const std::string& trackId() const { return state_->session->trackId(); }

  // What the source's requests and streams share; they may outlive it.
  struct State {
    std::shared_ptr<DownloadThroughSession> session;
    std::shared_ptr<AudioSourceBinding> binding;
    std::exception_ptr lastReadFailure;
    cache::EncryptedChunkCodec codec;

    void failed(const std::exception_ptr& error, std::optional<std::int64_t> failedChunk,
                std::optional<std::int64_t> rangeStart, std::optional<std::int64_t> rangeEnd);
  };

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
  async::EventLoop* loop_ = &async::EventLoop::current();
};

}  // namespace yosk::player
