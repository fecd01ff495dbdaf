/*
 * Turns each range asked for into one fetch through the policy and relays the body. request()
 * answers cancelled sources and empty ranges itself and leaves the rest to openRange, which
 * reports failures of the opening and of the body through one callback into the shared State. Each
 * fetch registers its drain and its opening with the in-flight set; cancelAndDrain() aborts the
 * common signal and then waits for that set.
 */
#include "features/player/data/audio/http_audio_source.h"

#include "core/async/attempt.h"
#include "features/player/data/audio/produced_byte_stream.h"
#include "features/player/data/audio/remote_source_errors.h"
#include "features/player/data/cache/cache_errors.h"

namespace yosk::player {
namespace {

// A coroutine that takes its arguments by value, since it can still be suspended when the source
// has gone. The callback runs before the error leaves, so the failure is on record by the time the
// caller sees it.
async::Future<quenza::StreamAudioResponse> openRange(std::string url, std::string contentType,
                                                     std::shared_ptr<cache::TrackFetchPolicy> policy,
                                                     cache::UrlRefresher refresh, rpc::AbortSignal abort,
                                                     cache::DrainCompletion drain,
                                                     std::function<void(const std::exception_ptr&)> failed,
                                                     std::optional<std::int64_t> start,
                                                     std::optional<std::int64_t> end) {
  auto opening = async::attempt(
      [&] { return policy->openAudioRange(std::move(url), abort, drain, std::move(refresh), {start, end}); });
  auto opened = co_await opening;
  if (opened.failed()) {
    // A failed opening has no body to drain, and without this cancelAndDrain() would keep waiting
    // for the drain. After an abort it is left alone here.
    if (!abort.aborted() && !drain.isCompleted()) drain.complete();
    failed(opened.error());
    opened.rethrowIfFailed();
  }
  const cache::AudioFetchResponse& fetched = opened.value();
  quenza::StreamAudioResponse response;
  response.rangesSupported = fetched.rangesSupported();
  response.sourceLength = fetched.sourceLength();
  response.contentLength = fetched.contentLength();
  response.offset = fetched.offset();
  response.contentType = std::move(contentType);
  // Made now, so that an abort drops the connection even if nobody listens.
  auto body = fetched.body(*policy, abort, drain);
  // The same callback goes to the relay, so a break after the response head is recorded like a
  // failed opening.
  response.stream = relayedByteStream([body] { return body; }, failed);
  co_return response;
}

}  // namespace

void HttpAudioSource::State::failed(const std::exception_ptr& error) {
  lastReadFailure = error;
  if (!binding) return;
  binding->record(remoteFailureEvidence(error, AudioFailureStage::read, AudioByteDomain::httpBody));
}

HttpAudioSource::HttpAudioSource(std::string url, std::string contentType,
                                 std::shared_ptr<cache::TrackFetchPolicy> fetchPolicy, cache::UrlRefresher refreshUrl,
                                 std::shared_ptr<AudioSourceBinding> binding,
                                 std::optional<logging::ScopedAppLogger> logger, std::any tag)
    : url_(std::move(url)),
      contentType_(std::move(contentType)),
      fetchPolicy_(std::move(fetchPolicy)),
      refreshUrl_(std::move(refreshUrl)),
      logger_(std::move(logger)) {
  state_->binding = std::move(binding);
  this->tag = std::move(tag);
}

async::Future<quenza::StreamAudioResponse> HttpAudioSource::request(std::optional<std::int64_t> start,
                                                                    std::optional<std::int64_t> end) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // Checked before the empty range, so a cancelled source refuses that one too.
  if (abort_.signal().aborted()) return async::Future<quenza::StreamAudioResponse>::error(cache::AudioFetchAborted());
  // The end is exclusive: 100 to 200 is a hundred bytes, 500 to 500 is none. With no server asked,
  // the end itself, 500, is given as the source length.
  if (start && end && *start == *end) {
    quenza::StreamAudioResponse empty;
    empty.rangesSupported = true;
    empty.sourceLength = *end;
    empty.contentLength = 0;
    empty.offset = *start;
    empty.contentType = contentType_;
    return async::Future<quenza::StreamAudioResponse>::value(std::move(empty));
  }
  cache::DrainCompletion drain;
  // Tracked apart from the opening, because the body is still being read after the opening has
  // completed.
  inFlight_.track(drain.future());
  // The callback holds the state and not this, so a late failure does not touch a destroyed
  // source.
  auto state = state_;
  auto opened = openRange(url_, contentType_, fetchPolicy_, refreshUrl_, abort_.signal(), drain,
                          [state](const std::exception_ptr& error) { state->failed(error); }, start, end);
  inFlight_.track(opened);
  return opened;
}

// Leaves the last read failure and the evidence as they are.
void HttpAudioSource::onProxyResponseEndedEarly(std::exception_ptr error) {
  if (logger_) logger_->warn(kProxyLogTag, "the local audio proxy ended a response early", error);
}

async::Future<void> HttpAudioSource::cancelAndDrain() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  return drained_.run([this] {
    // The abort comes first, so that open bodies and waiting requests end early instead of being
    // waited out.
    abort_.abort(std::make_exception_ptr(cache::AudioFetchAborted()));
    return inFlight_.settled();
  });
}

}  // namespace yosk::player
