/*
 * Downloads one track into the encrypted cache while readers already play it. A started session
 * claims the track's transfer: as owner it writes chunks to a temporary file and has the cache
 * promote it, as joiner it waits for another owner's outcome and then serves the promoted file. A
 * response without a usable length is handed to the player directly. Progress, failure and the end
 * reach readers through the read head, which every path out of the run must settle. Cancelling
 * sets a flag, fires the abort signal and completes only after the run and the tracked responses
 * are over.
 */
#include "features/player/data/audio/download_through_session.h"

#include <system_error>
#include <variant>

#include "core/async/attempt.h"
#include "core/utils/errors.h"
#include "features/player/data/audio/remote_source_errors.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/encrypted_container_writer.h"

namespace yosk::player {
namespace {

using cache::ChunkContainerHeader;
using cache::ContainerFileReader;
using cache::TransferOwnership;

constexpr const char* kDefaultContentType = "audio/mpeg";

// The ends of a transfer that mean "stop", not "broken".
bool isStopMarker(const std::exception_ptr& error) {
  // These errors come up when the session or its ownership is told to stop. ownerFailed() releases
  // the transfer as canceled for them, and as failed for other errors unless a cancellation was
  // requested.
  return async::isError<cache::TransferSupersededException>(error) || async::isError<cache::AudioFetchAborted>(error) ||
         async::isError<cache::EncryptedContainerWriteAborted>(error);
}

std::exception_ptr canceledError(const std::string& trackId) {
  return std::make_exception_ptr(DownloadThroughCanceled(trackId));
}

}  // namespace

// The switch has no default, so a compiler can warn when a new state lacks a name. The question
// mark is reached only by a value outside the enumerators.
std::string_view downloadThroughLifecycleName(DownloadThroughLifecycle lifecycle) {
  switch (lifecycle) {
    case DownloadThroughLifecycle::idle: return "idle";
    case DownloadThroughLifecycle::claiming: return "claiming";
    case DownloadThroughLifecycle::transferring: return "transferring";
    case DownloadThroughLifecycle::joined: return "joined";
    case DownloadThroughLifecycle::direct: return "direct";
    case DownloadThroughLifecycle::committed: return "committed";
    case DownloadThroughLifecycle::failed: return "failed";
    case DownloadThroughLifecycle::canceling: return "canceling";
    case DownloadThroughLifecycle::canceled: return "canceled";
  }
  return "?";
}

// One ownership of the transfer, while the session acts on it.
struct DownloadThroughSession::Owner {
  std::shared_ptr<TransferOwnership> ownership;
  // The session waits for this before its own drain ends, so each way out of the transfer has to
  // see it completed.
  cache::DrainCompletion drain;
  // The optional fields and the writer fill up as the transfer advances, and ownerFailed() cleans
  // up just those that are set.
  std::optional<cache::AudioFetchResponse> response;
  std::optional<std::filesystem::path> temporary;
  std::shared_ptr<cache::ContainerFileWriter> writer;
  rpc::AbortRegistration cancellation;
};

std::shared_ptr<DownloadThroughSession> DownloadThroughSession::create(DownloadThroughTrack track,
                                                                       cache::ContentKey contentKey,
                                                                       DownloadThroughCollaborators with) {
  // The session has to live in a shared_ptr, because its coroutines call shared_from_this() and
  // its callbacks hold weak pointers to it.
  return std::shared_ptr<DownloadThroughSession>(
      new DownloadThroughSession(std::move(track), std::move(contentKey), std::move(with)));
}

// The read head's callback captures the cache and the track id, not the session, and asks for the
// path at each call. track_ and with_ must be initialized before readHead_, which is built from
// them.
DownloadThroughSession::DownloadThroughSession(DownloadThroughTrack track, cache::ContentKey contentKey,
                                               DownloadThroughCollaborators with)
    : track_(std::move(track)),
      contentKey_(std::move(contentKey)),
      with_(std::move(with)),
      readHead_([cache = with_.cache, trackId = track_.trackId] { return cache->fileFor(trackId); }) {}

bool DownloadThroughSession::participantCurrent() const {
  return with_.port->isCurrent(with_.port->participant());
}

// True when this session was cancelled, when the coordinator wants the owned transfer back, or
// when the participant is no longer the current one. The body writer asks this as it goes.
bool DownloadThroughSession::shouldAbort() const {
  return cancelRequested_ || (ownership_ && ownership_->requestedCancellation()) || !participantCurrent();
}

// Looks the key up afresh at each call, because a replaced cache entry may come with another key.
// Throws when there is none and passes on whether the lookup was degraded.
cache::ContentKey DownloadThroughSession::vaultKey() const {
  const cache::ContentKeyLookup lookup = with_.cache->lookupContentKey(track_.trackId);
  if (!lookup.key) throw SharedContentKeyUnavailableException(track_.trackId, lookup.degraded);
  return *lookup.key;
}

// The read head keeps its first failure, so after a cancellation readers still see the
// cancellation and not this error. The warning is left out when the participant is no longer
// current.
void DownloadThroughSession::failSession(std::exception_ptr error) {
  lifecycle_ = DownloadThroughLifecycle::failed;
  if (participantCurrent()) with_.logger.warn(kLogTag, "download-through cache failed for " + track_.trackId, error);
  readHead_.fail(std::move(error));
}

void DownloadThroughSession::start() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (started_) return;
  started_ = true;
  // Set before run() is called: a run that ends at once clears the flag again, and setting it
  // afterwards would leave cancelAndDrain() waiting for a run that is over.
  running_ = true;
  run_ = run();
}

async::Future<void> DownloadThroughSession::run() {
  // Holds the session until the run ends, even if its source lets go of it in the meantime.
  const auto self = shared_from_this();
  auto claiming = async::attempt(claimUntilSettled());
  auto claimed = co_await claiming;
  // Whatever went wrong, no reader may be left waiting for this session.
  if (claimed.failed()) failSession(claimed.error());
  // Nothing suspends between here and the check of drain_. A cancellation therefore either came
  // earlier and is finished below, or comes later, finds running_ false and finishes the drain
  // itself.
  running_ = false;
  // A promotion that won against the cancellation stays committed; other states become canceled,
  // failed included.
  if (cancelRequested_ && lifecycle_ != DownloadThroughLifecycle::committed) {
    lifecycle_ = DownloadThroughLifecycle::canceled;
  }
  if (drain_ && !drain_->isCompleted()) {
    auto finishing = finishDrain();
    co_await finishing;
  }
}

async::Future<void> DownloadThroughSession::claimUntilSettled() {
  // Goes round again only when a joined owner gave up without a result. Each round checks
  // cancellation and the participant anew.
  for (;;) {
    if (cancelRequested_) {
      lifecycle_ = DownloadThroughLifecycle::canceled;
      co_return;
    }
    if (!with_.port->isValid()) {
      failSession(std::make_exception_ptr(cache::TransferParticipantInactiveException(with_.port->participant())));
      co_return;
    }
    lifecycle_ = DownloadThroughLifecycle::claiming;
    std::shared_ptr<cache::TransferClaimRequest> request;
    try {
      request = with_.coordinator->claim({track_.trackId, track_.quality}, with_.port, track_.purpose);
    } catch (...) {
      failSession(std::current_exception());
      co_return;
    }
    pendingClaim_ = request;
    // cancelAndDrain() reaches the claim only through pendingClaim_, so a cancellation from before
    // it was set is passed on here.
    if (cancelRequested_) request->cancel();
    auto claim = request->result();
    const cache::TransferClaimResult result = co_await claim;
    if (const auto* ownership = std::get_if<std::shared_ptr<TransferOwnership>>(&result)) {
      auto transferring = transferAsOwner(*ownership);
      co_await transferring;
      co_return;
    }
    if (const auto* join = std::get_if<std::shared_ptr<cache::TransferJoin>>(&result)) {
      auto adopting = adoptSharedOutcome(*join);
      const bool settled = co_await adopting;
      if (settled) co_return;
      continue;
    }
    // The claim ended without this session asking for it. Without a failure here its readers would
    // wait for ever.
    if (!cancelRequested_) {
      failSession(std::make_exception_ptr(StateError("transfer claim canceled for " + track_.trackId)));
    }
    co_return;
  }
}

async::Future<void> DownloadThroughSession::transferAsOwner(std::shared_ptr<TransferOwnership> ownership) {
  auto owner = std::make_shared<Owner>();
  owner->ownership = ownership;
  ownership_ = ownership;
  std::weak_ptr<DownloadThroughSession> weak = weak_from_this();
  // The callback holds the session weakly, so the signal does not keep it alive. The fetch is
  // aborted first and the readers woken after, so they find the new state when they look.
  owner->cancellation = ownership->cancellationSignal().onAbort([weak](std::exception_ptr) {
    if (auto self = weak.lock()) {
      self->abort_.abort(std::make_exception_ptr(cache::AudioFetchAborted()));
      self->readHead_.wake();
    }
  });
  // Tracked before the response is opened, so a cancellation during the opening waits for that
  // response as well.
  responseDrains_.track(owner->drain.future());
  lifecycle_ = DownloadThroughLifecycle::transferring;
  auto stepping = async::attempt(ownerSteps(owner));
  auto stepped = co_await stepping;
  if (stepped.failed()) {
    auto failing = ownerFailed(owner, stepped.error());
    co_await failing;
  }
  // Reached after success and failure alike, so it also follows a commit or an earlier release,
  // whose outcome it must leave as it is.
  ownership->releaseCanceled();
  owner->cancellation.cancel();
}

async::Future<void> DownloadThroughSession::ownerSteps(std::shared_ptr<Owner> owner) {
  auto opening = with_.fetchPolicy->openAudioStream(track_.url, abort_.signal(), track_.refreshUrl, owner->drain);
  owner->response = co_await opening;
  // A cancellation can arrive while the response is opening. Nothing is on disk yet, so draining
  // is enough; completing the drain here keeps ownerFailed() from draining again, and the thrown
  // stop marker makes the end a cancellation.
  if (shouldAbort()) {
    auto draining = with_.fetchPolicy->drainResponse(*owner->response);
    co_await draining;
    owner->drain.complete();
    throw cache::EncryptedContainerWriteAborted(track_.trackId);
  }

  const auto declared = owner->response->contentLength();
  if (!declared || *declared <= 0) {
    // Without a length there is no container to write: the body goes
    // straight to the player, and the transfer is left to someone else.
    owner->ownership->releaseCanceled();
    // Kept next to the body so that finishDrain() can drain the response even if the player never
    // takes it.
    directResponse_ = *owner->response;
    // The player sets the pace of this body, so it gets no idle deadline, unlike the container
    // body below.
    directBody_ = with_.fetchPolicy->abortableBody(*owner->response, abort_.signal(), std::nullopt, owner->drain);
    directMode_ = true;
    lifecycle_ = DownloadThroughLifecycle::direct;
    // There is no container in this mode, so header() still throws. Readers have to check for the
    // direct mode once the head is ready.
    readHead_.markReady();
    co_return;
  }

  // The cast keeps the value, since lengths of zero and below were turned away above.
  const ChunkContainerHeader header = with_.codec.buildHeader(static_cast<std::uint64_t>(*declared));
  owner->temporary = with_.cache->temporaryFileFor(track_.trackId);
  owner->writer = cache::ContainerFileWriter::create(*owner->temporary);
  const auto headerBytes = with_.codec.serializeHeader(header);
  owner->writer->write(headerBytes);
  // The header must be in the file before beginContainer() makes the head ready, because readers
  // may open the file from that moment.
  owner->writer->flush();
  readHead_.beginContainer(header, *owner->temporary);

  auto body = with_.fetchPolicy->abortableBody(*owner->response, abort_.signal(),
                                               std::chrono::duration_cast<std::chrono::milliseconds>(kIdleDeadline),
                                               owner->drain);
  std::weak_ptr<DownloadThroughSession> weak = weak_from_this();
  auto writing = cache::writeEncryptedContainerBody(
      body, with_.codec, header, contentKey_.bytes(),
      [weak](std::uint64_t chunks, std::uint64_t) {
        if (auto self = weak.lock()) self->readHead_.chunkCommitted(chunks);
      },
      owner->writer,
      [weak] {
        // A session that no longer exists counts as aborted, so the writer does not go on for
        // nobody.
        auto self = weak.lock();
        return !self || self->shouldAbort();
      },
      track_.trackId, true);
  co_await writing;
  // The container is synced and closed before the commit hands it over, so the cache promotes a
  // file nobody is still writing to.
  owner->writer->sync();
  owner->writer->close();
  readHead_.writingFinished();

  const std::string contentType = track_.contentType.empty() ? kDefaultContentType : track_.contentType;
  auto committing = async::attempt([&] {
    // The callback owns copies of all that the promotion needs and holds the session only weakly,
    // so it can finish after the session is gone.
    return owner->ownership->commit([weak, cache = with_.cache, trackId = track_.trackId, key = contentKey_,
                                     contentType, file = *owner->temporary] {
      // From here the promotion runs to its end whatever cancellation says.
      if (auto self = weak.lock()) self->installing_ = true;
      return cache->promote(trackId, key.bytes(), contentType, file);
    });
  });
  auto committed = co_await committing;
  // Cleared before the error is rethrown. Left set, it would make a later cancelAndDrain() skip
  // telling the readers.
  installing_ = false;
  committed.rethrowIfFailed();
  lifecycle_ = DownloadThroughLifecycle::committed;
  readHead_.promoted();
}

// Cleans up in a fixed order: close and delete the file, settle the ownership, tell the readers,
// and drain the response last.
async::Future<void> DownloadThroughSession::ownerFailed(std::shared_ptr<Owner> owner, std::exception_ptr error) {
  if (owner->writer) {
    try {
      owner->writer->close();
    } catch (...) {
      // The file is deleted next; what it failed to write does not matter.
    }
  }
  if (owner->temporary) {
    // The overload with an error code does not throw, so a file that is already gone or cannot be
    // deleted does not stop the rest of the cleanup.
    std::error_code ignored;
    std::filesystem::remove(*owner->temporary, ignored);
  }
  const bool stopped = cancelRequested_ || owner->ownership->requestedCancellation() || isStopMarker(error);
  // Readers learn of the end before the response is drained: a drain may
  // take its time, and nobody should wait for it but cancel-and-drain.
  if (stopped) {
    owner->ownership->releaseCanceled();
    // With a cancellation of its own the session stays canceling until run() ends it. Only a stop
    // from outside is final here.
    if (!cancelRequested_) lifecycle_ = DownloadThroughLifecycle::canceled;
    readHead_.fail(canceledError(track_.trackId));
  } else {
    owner->ownership->releaseFailed(error);
    lifecycle_ = DownloadThroughLifecycle::failed;
    with_.logger.warn(kLogTag, "download-through cache failed for " + track_.trackId, error);
    readHead_.fail(error);
  }
  // Skipped when ownerSteps() has already drained the response, or when the opening failed and
  // there is none.
  if (owner->response && !owner->drain.isCompleted()) {
    auto draining = with_.fetchPolicy->drainResponse(*owner->response);
    co_await draining;
  }
  // Also covers a response that never opened; its drain was tracked from the start and would
  // otherwise never settle.
  owner->drain.complete();
}

// Returns true when the session has settled, well or badly, and false when the caller should claim
// again.
async::Future<bool> DownloadThroughSession::adoptSharedOutcome(std::shared_ptr<cache::TransferJoin> join) {
  lifecycle_ = DownloadThroughLifecycle::joined;
  // The first of the owner's outcome and this session's abort (no outcome).
  async::Promise<std::optional<cache::TransferOutcome>> first;
  join->outcome().onComplete([first](const async::Future<cache::TransferOutcome>& outcome) {
    // The outcome and the abort can both arrive, and a promise completes only once, so the later
    // one is dropped.
    if (first.isCompleted()) return;
    if (outcome.hasError()) {
      // An outcome that ends in an error is treated like a transfer its owner reported as failed.
      first.complete(std::optional<cache::TransferOutcome>(cache::TransferFailed{outcome.errorPtr(), {}}));
    } else {
      first.complete(std::optional<cache::TransferOutcome>(outcome.get()));
    }
  });
  auto aborted = abort_.signal().onAbort([first](std::exception_ptr) {
    if (!first.isCompleted()) first.complete(std::optional<cache::TransferOutcome>());
  });
  auto waiting = first.future();
  const std::optional<cache::TransferOutcome> outcome = co_await waiting;
  aborted.cancel();

  // No state is set here: run() turns the canceling session into a canceled one once this returns.
  if (!outcome || cancelRequested_) {
    join->leave();
    co_return true;
  }
  if (!participantCurrent()) {
    join->leave();
    failSession(std::make_exception_ptr(cache::TransferParticipantInactiveException(with_.port->participant())));
    co_return true;
  }
  if (std::holds_alternative<cache::TransferCommitted>(*outcome)) {
    // The owner's word is checked against the cache, so readers are not sent to a file that is not
    // there.
    if (!with_.cache->has(track_.trackId)) {
      failSession(std::make_exception_ptr(
          StateError("shared transfer committed but " + track_.trackId + " is not cached")));
      co_return true;
    }
    auto serving = async::attempt(serveFromPromotedFile());
    auto served = co_await serving;
    if (served.failed()) failSession(served.error());
    co_return true;
  }
  // The owner's failure becomes this session's own. It is not a reason to claim again; only an
  // owner that gave up is.
  if (const auto* failed = std::get_if<cache::TransferFailed>(&*outcome)) {
    failSession(failed->error);
    co_return true;
  }
  // The owner gave up: claim again, perhaps as the owner this time.
  join->leave();
  co_return false;
}

async::Future<void> DownloadThroughSession::serveFromPromotedFile() {
  // Declared outside the attempt so that the file can be closed whether or not the header could be
  // read.
  std::shared_ptr<ContainerFileReader> reader;
  auto reading = async::attempt([&] {
    reader = ContainerFileReader::open(with_.cache->fileFor(track_.trackId));
    return with_.codec.readHeader(reader->reader());
  });
  auto read = co_await reading;
  if (reader) reader->close();
  const ChunkContainerHeader header = read.value();
  // Called for its exception only: a file whose key is missing fails here, before readers are told
  // that it can be served.
  vaultKey();
  lifecycle_ = DownloadThroughLifecycle::committed;
  readHead_.serveCommitted(header);
}

// Gives a reader an open file with the header and key that belong to it. The file is handed over
// open on success and closed on the failing paths after promotion.
async::Future<ChunkReadGeneration> DownloadThroughSession::openReadGeneration() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // Before promotion the file is this session's own, so its header and key are already known and
  // cannot be swapped by another writer.
  if (!readHead_.isPromoted()) {
    auto file = ContainerFileReader::open(readHead_.activeReadFile());
    co_return ChunkReadGeneration{file, readHead_.header(), contentKey_};
  }
  // The entry may be replaced while we read its header: take the key on both
  // sides of it and use the file only when they agree.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // If the key was K1 before the header and K2 after it, the entry changed in between: the file
    // is closed and the next round starts from K2. After three such rounds the caller gets a
    // StateError.
    const cache::ContentKey before = vaultKey();
    auto file = ContainerFileReader::open(with_.cache->fileFor(track_.trackId));
    auto reading = async::attempt(with_.codec.readHeader(file->reader()));
    auto read = co_await reading;
    std::optional<cache::ContentKey> after;
    std::exception_ptr failure = read.error();
    if (!failure) {
      try {
        after.emplace(vaultKey());
      } catch (...) {
        failure = std::current_exception();
      }
    }
    // Closed before the rethrow, because the caller never receives this file.
    if (failure) {
      file->close();
      std::rethrow_exception(failure);
    }
    if (before == *after) co_return ChunkReadGeneration{file, read.value(), *after};
    file->close();
  }
  throw StateError("cache entry for " + track_.trackId + " kept changing while reading");
}

std::optional<ByteStream> DownloadThroughSession::takeDirectBody() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (!directBody_) return std::nullopt;
  auto body = std::move(*directBody_);
  // A moved-from optional still holds a value, so without the reset a second caller would get an
  // empty body in place of nullopt.
  directBody_.reset();
  return body;
}

// Fetches the track again for a direct reader after the first body was taken. Each fetch has a
// drain of its own, tracked before the opening, so a cancellation waits for all of them.
async::Future<ByteStream> DownloadThroughSession::refetchDirectBody() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (cancelRequested_ || !participantCurrent()) throw cache::AudioFetchAborted();
  cache::DrainCompletion drain;
  directBodies_.track(drain.future());
  auto opening = with_.fetchPolicy->openAudioStream(track_.url, abort_.signal(), track_.refreshUrl, drain);
  const cache::AudioFetchResponse response = co_await opening;
  co_return with_.fetchPolicy->abortableBody(response, abort_.signal(), std::nullopt, drain);
}

async::Future<void> DownloadThroughSession::cancelAndDrain() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (!drain_) drain_.emplace();
  // Later calls share the first call's future, so cancelling twice does no work twice.
  if (cancelRequested_) return drain_->future();
  cancelRequested_ = true;
  // States that are already an end are kept for now; the others show that a cancellation is under
  // way.
  switch (lifecycle_) {
    case DownloadThroughLifecycle::committed:
    case DownloadThroughLifecycle::direct:
    case DownloadThroughLifecycle::failed:
    case DownloadThroughLifecycle::canceled:
      break;
    default:
      lifecycle_ = DownloadThroughLifecycle::canceling;
  }
  // Ends the opening, the body or the wait of a joiner, whichever is pending. It comes after the
  // flag, so code woken by it already sees the request.
  abort_.abort(std::make_exception_ptr(cache::AudioFetchAborted()));
  if (pendingClaim_) pendingClaim_->cancel();
  // A promotion under way decides for itself what readers get.
  if (!installing_) readHead_.fail(canceledError(track_.trackId));
  // Never started, or already over, so no run will finish the drain. A start() that comes later
  // finds the flag set and claims nothing.
  if (!running_) {
    if (lifecycle_ != DownloadThroughLifecycle::committed) lifecycle_ = DownloadThroughLifecycle::canceled;
    auto finishing = finishDrain();
    // Callers wait on drain_, so nobody needs this future.
    finishing.ignore();
  }
  return drain_->future();
}

async::Future<void> DownloadThroughSession::finishDrain() {
  const auto self = shared_from_this();
  if (directResponse_) {
    auto draining = with_.fetchPolicy->drainResponse(*directResponse_);
    // Both direct fields are cleared before the wait, so a reader that asks meanwhile gets no body
    // from a response being drained.
    directResponse_.reset();
    directBody_.reset();
    co_await draining;
  }
  // Waits for the owned transfers first and the refetched bodies next; drain_ completes only after
  // both.
  auto responses = responseDrains_.settled();
  co_await responses;
  auto bodies = directBodies_.settled();
  co_await bodies;
  if (drain_ && !drain_->isCompleted()) drain_->complete();
}

}  // namespace yosk::player
