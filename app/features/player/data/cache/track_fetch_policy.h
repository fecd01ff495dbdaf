#pragma once
// How a player fetches audio from the audio network: authorise, open a byte
// range or the whole file, read the body so that an abort, a stall or a
// listener that goes away never leaves a connection hanging.
//
// Thread: the loop thread only. One policy per user (engine, downloader,
// health probe), over that user's HTTP client and the player's repository.
// Every URL, the first and each refreshed one, must be https with a host and
// without user information; no error text carries a URL (they are signed).
//
// Failures, by type (cache_errors.h): AudioFetchAborted once the caller's
// abort signal has fired; AudioTlsFailure for a rejected TLS handshake, with
// the category the client's TLS probe found; AudioHttpFailure (status) for an
// answer that is not the audio asked for; InvalidAudioRangeException,
// InvalidAudioUriException, MissingStreamUrlException; the repository's and
// the HTTP client's other errors unchanged.
//
// Drain completions: an open that fails completes its drain completion
// (nothing of it is left to read); an opened response completes it once its
// body has been read to the end, or read away, or dropped.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/network/audio/audio_tls_probe.h"
#include "core/network/http/http_client.h"
#include "features/player/data/cache/container_io.h"
#include "features/player/data/cache/stream_authorization.h"
#include "features/player/data/cache/stream_authorization_repository.h"
#include "features/player/domain/audio_quality.h"
#include "gen/rpc/abort_signal.h"

namespace yosk::player::cache {

// A one-shot signal that a response has been drained. Completing it again
// does nothing, since both the policy and its caller may complete it.
class DrainCompletion {
 public:
  void complete() const {
    if (!promise_.isCompleted()) promise_.complete();
  }
  bool isCompleted() const { return promise_.isCompleted(); }
  async::Future<void> future() const { return promise_.future(); }

 private:
  async::Promise<void> promise_;
};

// A fresh URL for the same track (a new authorisation).
using UrlRefresher = std::function<async::Future<std::string>()>;

// Bytes [start, end) of a file; no start: the whole file. End exclusive.
struct AudioRange {
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> end;
};

class TrackFetchPolicy;

struct FetchSteps;
namespace detail {
struct AudioBodyState;
}

// An accepted answer: which bytes of the file its body carries.
class AudioFetchResponse {
 public:
  // Beyond this start a whole-file answer to a range request is refused:
  // skipping more of a file the server would not cut is not worth it.
  static constexpr std::int64_t kMaxWholeFileSkip = 4'194'304;

  int status() const { return status_; }
  const network::HttpHeaders& headers() const { return headers_; }
  // The window of the file the body gives: [windowStart, windowEnd); with no
  // end the body runs to its own end.
  std::int64_t windowStart() const { return windowStart_; }
  std::optional<std::int64_t> windowEnd() const { return windowEnd_; }
  // The whole file's length, when the answer told it.
  std::optional<std::int64_t> totalLength() const { return totalLength_; }
  // The server cut the range itself (206); a whole-file answer is trimmed here.
  bool rangeHonoured() const { return rangeHonoured_; }

  // The same fields under the engine's names.
  std::int64_t offset() const { return windowStart_; }
  std::optional<std::int64_t> sourceLength() const { return totalLength_; }
  std::optional<std::int64_t> contentLength() const { return contentLength_; }
  bool rangesSupported() const { return rangeHonoured_; }

  // policy.abortableBody without an idle deadline.
  async::Stream<ByteChunk> body(const TrackFetchPolicy& policy, rpc::AbortSignal abort, DrainCompletion drain) const;

 private:
  friend class TrackFetchPolicy;
  friend struct FetchSteps;

  int status_ = 0;
  network::HttpHeaders headers_;
  std::int64_t windowStart_ = 0;
  std::optional<std::int64_t> windowEnd_;
  std::optional<std::int64_t> totalLength_;
  std::optional<std::int64_t> contentLength_;
  bool rangeHonoured_ = false;
  // Where the window starts in the body as sent (0 for a whole file).
  std::int64_t bodyStart_ = 0;
  std::shared_ptr<detail::AudioBodyState> body_;
};

class TrackFetchPolicy {
 public:
  static constexpr std::size_t kDrainByteLimit = 64 * 1024;
  static constexpr std::chrono::seconds kDrainTimeLimit{2};

  // An AudioHttpClient lends its TLS probe; any other client gives TLS
  // failures the category unclassifiedTlsFailure.
  TrackFetchPolicy(std::shared_ptr<network::HttpClient> client,
                   std::shared_ptr<StreamAuthorizationRepository> repository);

  // authorize, raced against `abort`; an authorisation already expired is
  // asked for once more and the second answer used; then the URL checks.
  async::Future<StreamAuthorization> authorizeStream(std::string trackId, AudioQuality quality,
                                                     rpc::AbortSignal abort = {}) const;
  // The same over the download handle.
  async::Future<StreamAuthorization> authorizeDownload(std::string trackId, AudioQuality quality,
                                                       rpc::AbortSignal abort = {}) const;

  // GET with "range: bytes=<start>-[<end - 1>]" (none without a start). A
  // first 401 or 403 is drained and the request made once more with a URL
  // from `refresh`; a second one fails. A 206 counts when its Content-Range
  // is the range asked for (or its part up to the file's end) and agrees with
  // its Content-Length and the file's length; a 200 is the whole file,
  // trimmed here, when the start is at most kMaxWholeFileSkip and the
  // Content-Length (when given) is at least the start. Anything else is
  // drained and fails with AudioHttpFailure.
  async::Future<AudioFetchResponse> openAudioRange(std::string url, rpc::AbortSignal abort, DrainCompletion drain,
                                                   UrlRefresher refresh, AudioRange range = {}) const;
  // openAudioRange without a range: the whole file, its declared length or none.
  async::Future<AudioFetchResponse> openAudioStream(std::string url, rpc::AbortSignal abort, UrlRefresher refresh,
                                                    DrainCompletion drain) const;

  // The response's body trimmed to its window, read once it is listened to
  // (once per response; a second call gives a stream failing with
  // StateError). It ends when `abort` fires, fails with TimeoutError "the
  // audio body stalled" when `idle` passes without bytes, and completes
  // `drain` once the response is drained: at the body's end, on abort or
  // stall (the connection is dropped), or after the rest past the window or
  // after a listener that left has been read away (drainResponse).
  async::Stream<ByteChunk> abortableBody(const AudioFetchResponse& response, rpc::AbortSignal abort,
                                         std::optional<std::chrono::milliseconds> idle, DrainCompletion drain) const;

  // Reads the rest of the response away: at most kDrainByteLimit bytes or
  // kDrainTimeLimit, after which the connection is dropped. Never fails;
  // every call answers the same completion. A body being listened to ends.
  async::Future<void> drainResponse(const AudioFetchResponse& response) const;

 private:
  friend struct FetchSteps;
  struct Parts;
  std::shared_ptr<const Parts> parts_;
};

// https, a host, no user information.
bool isAcceptableAudioUrl(const std::string& url);

}  // namespace yosk::player::cache
