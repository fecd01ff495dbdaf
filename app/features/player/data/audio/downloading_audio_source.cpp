/*
 * Serves byte ranges of a track while its download session is still writing the file. A request
 * starts the session, waits for its read head, then either relays the undivided body (direct mode)
 * or resolves the range and returns a stream. That stream waits for one chunk at a time, decrypts
 * it through decryptChunk and passes on the part the range covers. Requests and streams hold the
 * same State by shared pointer, so the session stays alive without the source, and they report
 * failures through State::failed.
 */
#include "features/player/data/audio/downloading_audio_source.h"

#include <algorithm>

#include "core/async/attempt.h"
#include "core/storage/file_system_error.h"
#include "features/player/data/audio/plaintext_range.h"
#include "features/player/data/audio/remote_source_errors.h"

namespace yosk::player {
namespace {

using State = DownloadingAudioSource::State;

// Rethrows to recover the type, so error must not be null. File-system errors of another kind give
// false and are not retried.
bool isFileNotFound(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const storage::FileSystemError& e) {
    return e.isNotFound();
  } catch (...) {
    return false;
  }
}

// Chunk `chunk` of the plaintext, read through a freshly opened file.
async::Future<Bytes> decryptChunkOnce(std::shared_ptr<State> state, std::uint64_t chunk) {
  auto opening = state->session->openReadGeneration();
  const ChunkReadGeneration generation = co_await opening;
  const cache::ChunkContainerHeader& header = generation.header;
  const std::uint64_t start = chunk * header.chunkSize;
  // The last chunk may be short: with 132,072 plaintext bytes and chunks of 65,536, chunk 2 starts
  // at 131,072 and has 1,000. The subtraction is unsigned, so the chunk must begin inside the
  // plaintext.
  const std::uint64_t length = std::min<std::uint64_t>(header.plaintextLength - start, header.chunkSize);
  // The outcome is held back so that the file is closed before value() passes a failure on.
  auto decrypting =
      async::attempt(state->codec.decryptRange(header, generation.key.bytes(), length, start, generation.file->reader()));
  auto decrypted = co_await decrypting;
  generation.file->close();
  co_return decrypted.value();
}

async::Future<Bytes> decryptChunk(std::shared_ptr<State> state, std::uint64_t chunk, PlaintextRange range) {
  auto first = async::attempt(decryptChunkOnce(state, chunk));
  auto once = co_await first;
  if (!once.failed()) co_return once.value();
  std::exception_ptr failure = once.error();
  // The promotion moved the file being written into place meanwhile: the
  // next attempt reads the cache file.
  if (isFileNotFound(failure)) {
    // One retry, and only for a missing file; if it fails too, its error replaces the first one.
    auto second = async::attempt(decryptChunkOnce(state, chunk));
    auto again = co_await second;
    if (!again.failed()) co_return again.value();
    failure = again.error();
  }
  state->failed(failure, static_cast<std::int64_t>(chunk), range.start, range.end);
  std::rethrow_exception(failure);
}

// [range.start, range.start + range.length), chunk by chunk as each is
// committed; nothing waits for more than the chunk it needs.
ByteStream rangeStream(std::shared_ptr<State> state, PlaintextRange range) {
  return producedByteStream([state, range](ByteSink sink) -> async::Future<void> {
    DownloadReadHead& head = state->session->readHead();
    const std::int64_t chunkSize = head.header().chunkSize;
    const std::int64_t stop = range.start + range.length;
    std::int64_t position = range.start;
    while (position < stop && sink.listening()) {
      const auto chunk = static_cast<std::uint64_t>(position / chunkSize);
      // Waiting for the listener to leave as well keeps an abandoned stream from hanging on a
      // chunk that comes late or not at all.
      auto waiting = async::Future<void>::any({head.awaitChunk(chunk), sink.left()});
      co_await waiting;
      if (!sink.listening()) co_return;
      if (const auto failure = head.failure()) {
        state->failed(failure, static_cast<std::int64_t>(chunk), range.start, range.end);
        throw DownloadThroughException();
      }
      // Writing finished (or the file was promoted) without this chunk: short.
      if (chunk >= head.committedChunks()) co_return;
      auto decrypting = decryptChunk(state, chunk, range);
      const Bytes plain = co_await decrypting;
      const std::int64_t chunkStart = static_cast<std::int64_t>(chunk) * chunkSize;
      // For 100,000 bytes from 70,000 with chunks of 65,536: chunk 1 starts at 65,536, so its
      // bytes from 4,464 to its end go out; chunk 2 starts at 131,072 and is cut at 38,928, which
      // is position 170,000.
      const std::int64_t bound = std::min<std::int64_t>(static_cast<std::int64_t>(plain.size()), stop - chunkStart);
      const std::int64_t from = position - chunkStart;
      // A chunk shorter than expected ends the stream; going on would leave position where it is
      // or move it back.
      if (from >= bound) co_return;
      sink.add(Bytes(plain.begin() + from, plain.begin() + bound));
      position = chunkStart + bound;
    }
  });
}

std::string contentTypeOf(const DownloadThroughSession& session) {
  return session.contentType().empty() ? "audio/mpeg" : session.contentType();
}

}  // namespace

void DownloadingAudioSource::State::failed(const std::exception_ptr& error, std::optional<std::int64_t> failedChunk,
                                           std::optional<std::int64_t> rangeStart,
                                           std::optional<std::int64_t> rangeEnd) {
  // Set ahead of the check below, so the failure is remembered even when no evidence is recorded.
  lastReadFailure = error;
  // A runtime that has closed explains nothing any more.
  if (!binding || !session->participantCurrent()) return;
  AudioSourceFailureEvidence evidence =
      remoteFailureEvidence(error, AudioFailureStage::transfer, AudioByteDomain::plaintextRange);
  evidence.failedChunk = failedChunk;
  evidence.rangeStart = rangeStart;
  evidence.rangeEndExclusive = rangeEnd;
  binding->record(std::move(evidence));
}

DownloadingAudioSource::DownloadingAudioSource(std::shared_ptr<DownloadThroughSession> session,
                                               std::shared_ptr<AudioSourceBinding> binding, std::any tag) {
  state_->session = std::move(session);
  state_->binding = std::move(binding);
  this->tag = std::move(tag);
}

async::Future<quenza::StreamAudioResponse> DownloadingAudioSource::request(std::optional<std::int64_t> start,
                                                                           std::optional<std::int64_t> end) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // Kept in the coroutine's own frame: the source may go during a wait, and session refers into
  // this state.
  const auto state = state_;
  DownloadThroughSession& session = *state->session;
  session.start();
  // The mode, the header and any early failure are read only after this wait.
  auto ready = session.readHead().ready();
  co_await ready;

  quenza::StreamAudioResponse response;
  response.contentType = contentTypeOf(session);
  if (session.isDirectMode()) {
    // The body as it comes, without ranges or lengths; the first request gets
    // the body the session opened, every later one a new fetch.
    std::optional<ByteStream> body = session.takeDirectBody();
    if (!body) {
      auto refetching = async::attempt(session.refetchDirectBody());
      auto refetched = co_await refetching;
      // No range is reported, since this body is not served by range. value() below then rethrows
      // the failure, which ends the request.
      if (refetched.failed()) state->failed(refetched.error(), std::nullopt, std::nullopt, std::nullopt);
      body = refetched.value();
    }
    response.rangesSupported = false;
    response.stream = relayedByteStream([body = *body] { return body; },
                                        [state](const std::exception_ptr& error) {
                                          state->failed(error, std::nullopt, std::nullopt, std::nullopt);
                                        });
    co_return response;
  }

  DownloadReadHead& head = session.readHead();
  // Being ready does not mean having succeeded. The bounds are reported as asked for, not yet
  // resolved against a total.
  if (const auto failure = head.failure()) {
    state->failed(failure, std::nullopt, start, end);
    throw DownloadThroughException();
  }
  const auto total = static_cast<std::int64_t>(head.plaintextLength());
  const PlaintextRange range = PlaintextRange::of(start, end, total);
  response.rangesSupported = true;
  response.sourceLength = total;
  response.contentLength = range.length;
  response.offset = range.start;
  // An empty range gives a stream that ends without waiting for a chunk, since position already
  // equals stop.
  response.stream = rangeStream(state, range);
  co_return response;
}

void DownloadingAudioSource::onProxyResponseEndedEarly(std::exception_ptr error) {
  state_->session->logger().warn(kProxyLogTag, "the local audio proxy ended a response early for " + trackId(),
                                 error);
}

}  // namespace yosk::player
