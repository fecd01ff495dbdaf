/*
 * Fetches a track by claiming it, then either carrying out the transfer or waiting for the outcome
 * of another owner. fetch packs its arguments into a shared Fetch and starts run, which keeps the
 * work counted; claimUntilSettled loops over claims and hands an ownership to transferAsOwner,
 * whose result ends the loop or sends it round again. During a transfer, cancellation, disposal
 * and the coordinator's cancel arrive as one abort signal, and the cause is sorted out after the
 * clean-up. The running count ties fetches and response drains to dispose.
 */
#include "features/player/data/cache/track_downloader_impl.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <optional>
#include <variant>

#include "core/async/attempt.h"
#include "core/storage/durable_file_replace.h"
#include "core/utils/errors.h"
#include "features/player/data/cache/content_key.h"
#include "features/player/data/cache/encrypted_chunk_codec.h"
#include "features/player/data/cache/encrypted_container_writer.h"

namespace yosk::player::cache {

namespace {

// Compared by text with the reason an ownership reports, so it must stay equal to what the
// cancelling side passes. A match lets the owner claim again instead of failing.
constexpr const char* kPreempted = "preempted";

class ContainerDownloadFile final : public DownloadFile {
 public:
  explicit ContainerDownloadFile(std::shared_ptr<ContainerFileWriter> writer) : writer_(std::move(writer)) {}
  void write(std::span<const std::uint8_t> bytes) override { writer_->write(bytes); }
  void flush() override { writer_->flush(); }
  void sync() override { writer_->sync(); }
  void close() override { writer_->close(); }

 private:
  std::shared_ptr<ContainerFileWriter> writer_;
};

TransferPurpose transferPurposeOf(EncryptedFetchPurpose purpose) {
  return purpose == EncryptedFetchPurpose::explicitDownload ? TransferPurpose::explicitDownload
                                                            : TransferPurpose::prefetch;
}

TrackDownloadException downloadFailed(const std::string& trackId, std::exception_ptr cause) {
  return TrackDownloadException("download of " + trackId + " failed", std::move(cause));
}

// A key of our own for audio that came unencrypted, so that nothing is kept
// in the clear.
ContentKey freshContentKey() {
  std::array<std::uint8_t, ContentKey::kSize> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw StateError("no random bytes for a content key");
  }
  ContentKey key = ContentKey::fromBytes(bytes);
  // Wipes the stack copy of the key. A plain memset just before the return could be optimised
  // away.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return key;
}

async::Future<StreamAuthorization> authorizeFor(const TrackFetchPolicy& policy, const std::string& trackId,
                                                AudioQuality quality, const rpc::AbortSignal& abort,
                                                bool explicitDownload) {
  return explicitDownload ? policy.authorizeDownload(trackId, quality, abort)
                          : policy.authorizeStream(trackId, quality, abort);
}

// A URL refused with 401/403 is replaced by a fresh authorisation's.
async::Future<std::string> refreshedUrl(std::shared_ptr<TrackFetchPolicy> policy, std::string trackId,
                                        AudioQuality quality, rpc::AbortSignal abort, bool explicitDownload) {
  // The strings, policy and signal are parameters by value because the coroutine can outlive the
  // refresher call that started it.
  auto authorizing = authorizeFor(*policy, trackId, quality, abort, explicitDownload);
  const StreamAuthorization authorization = co_await authorizing;
  co_return authorization.url;
}

}  // namespace

std::shared_ptr<DownloadFile> openContainerDownloadFile(const std::filesystem::path& file) {
  return std::make_shared<ContainerDownloadFile>(ContainerFileWriter::create(file));
}

struct TrackDownloaderImpl::Fetch {
  std::string trackId;
  std::shared_ptr<EncryptedFetchCancellation> cancellation;
  EncryptedFetchPurpose purpose = EncryptedFetchPurpose::prefetch;
  AudioQuality quality = AudioQuality::mp3128;
  BeforePromotion beforePromotion;
  // The token or the downloader's disposal.
  rpc::AbortSignal stop;

  // True for a cancelled token and for a disposed downloader alike, so both end as
  // EncryptedFetchCanceled.
  bool canceled() const { return stop.aborted(); }
};

namespace {

// What one owner holds while it transfers, for the clean-up after it.
struct Owned {
  std::optional<std::filesystem::path> temporary;
  std::shared_ptr<DownloadFile> file;
  std::optional<AudioFetchResponse> response;
  // Shared with the opening and the body; once it is completed the clean-up does not drain the
  // response again.
  DrainCompletion drain;
  // The before-promotion check itself failed: its error is the fetch's.
  bool checkFailed = false;
};

}  // namespace

std::shared_ptr<TrackDownloaderImpl> TrackDownloaderImpl::create(TrackDownloaderCollaborators with) {
  return std::shared_ptr<TrackDownloaderImpl>(new TrackDownloaderImpl(std::move(with)));
}

TrackDownloaderImpl::TrackDownloaderImpl(TrackDownloaderCollaborators with)
    : with_(std::move(with)), loop_(&async::EventLoop::current()) {
  // The member's default covers only an opener left out; one passed in empty is replaced here,
  // before transferAsOwner calls it.
  if (!with_.openFile) with_.openFile = openContainerDownloadFile;
}

async::Future<void> TrackDownloaderImpl::fetch(std::string trackId,
                                               std::shared_ptr<EncryptedFetchCancellation> cancellation,
                                               EncryptedFetchPurpose purpose, AudioQuality quality,
                                               BeforePromotion beforePromotion) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // Tested once, at the start: closing admission later does not stop a download already under way.
  if (purpose == EncryptedFetchPurpose::explicitDownload && !admissionOpen_) {
    return async::Future<void>::error(TrackDownloadException("track downloads are closed for maintenance"));
  }
  auto f = std::make_shared<Fetch>();
  f->trackId = std::move(trackId);
  f->cancellation = cancellation ? std::move(cancellation) : std::make_shared<EncryptedFetchCancellation>();
  f->purpose = purpose;
  f->quality = quality;
  f->beforePromotion = std::move(beforePromotion);
  // After disposal this signal is aborted from the start, so a late fetch fails at the first check
  // in claimUntilSettled, before it claims anything.
  f->stop = rpc::AbortSignal::any({f->cancellation->signal(), disposal_.signal()});
  // Counted here and given back by the Running guard in run, so a dispose in between sees the
  // fetch.
  ++running_;
  return run(std::move(f));
}

async::Future<void> TrackDownloaderImpl::run(std::shared_ptr<Fetch> fetch) {
  // Ends this fetch's share of the work that dispose waits for.
  struct Running {
    std::shared_ptr<TrackDownloaderImpl> self;
    // Runs on return and on throw, so a failed fetch cannot leave dispose waiting. The guard also
    // keeps the downloader alive until the fetch ends.
    ~Running() { self->workEnded(); }
  };
  const Running running{shared_from_this()};
  auto settling = claimUntilSettled(std::move(fetch));
  co_await settling;
}

async::Future<void> TrackDownloaderImpl::claimUntilSettled(std::shared_ptr<Fetch> f) {
  const std::string& id = f->trackId;
  // Each pass starts afresh, because cancellation or another writer's commit may have come while
  // the last one was suspended.
  for (;;) {
    if (f->canceled()) throw EncryptedFetchCanceled(id);
    if (with_.cache->has(id)) co_return;
    // Its temporary name would not fit the folder: such a track plays without caching.
    if (!TrackCacheManager::canCache(id)) {
      throw downloadFailed(id, std::make_exception_ptr(StateError("track id too long for the cache")));
    }
    std::shared_ptr<TransferClaimRequest> request;
    try {
      request = with_.transfers->claim({id, f->quality}, with_.port, transferPurposeOf(f->purpose));
    } catch (const TransferParticipantInactiveException&) {
      throw TransferSupersededException(id);
    } catch (...) {
      throw downloadFailed(id, std::current_exception());
    }
    // Withdraws a queued claim, abandons an ownership, leaves a join.
    const auto abandon = f->stop.onAbort([request](std::exception_ptr) { request->cancel(); });
    auto claimed = request->result();
    const TransferClaimResult result = co_await claimed;

    if (const auto* ownership = std::get_if<std::shared_ptr<TransferOwnership>>(&result)) {
      // A claim that waited behind another quality of the track may find it cached.
      if (with_.cache->has(id)) {
        (*ownership)->releaseCanceled();
        // The ownership is given back before returning, since nothing will be transferred under
        // it.
        co_return;
      }
      auto owning = transferAsOwner(f, *ownership);
      const OwnerResult owned = co_await owning;
      if (owned == OwnerResult::done) co_return;
      // The ownership was preempted and already released by transferAsOwner, so the next pass
      // makes a new claim.
      continue;
    }
    if (const auto* join = std::get_if<std::shared_ptr<TransferJoin>>(&result)) {
      auto waiting = (*join)->outcome();
      const TransferOutcome outcome = co_await waiting;
      // Looked at before the outcome: a cancelled fetch reports its own cancellation even when the
      // shared transfer committed or failed.
      if (f->canceled()) throw EncryptedFetchCanceled(id);
      if (std::holds_alternative<TransferCommitted>(outcome)) {
        if (with_.cache->has(id)) co_return;
        throw TrackDownloadException("shared transfer committed but " + id + " is not cached");
      }
      if (const auto* failed = std::get_if<TransferFailed>(&outcome)) throw downloadFailed(id, failed->error);
      // The owner gave up: claim again, perhaps as the owner this time.
      continue;
    }
    // Withdrawn from the queue. Unless we cancelled, claiming again tells
    // why: a closed coordinator or an ended participation fails the claim.
    if (f->canceled()) throw EncryptedFetchCanceled(id);
  }
}

async::Future<TrackDownloaderImpl::OwnerResult> TrackDownloaderImpl::transferAsOwner(
    std::shared_ptr<Fetch> f, std::shared_ptr<TransferOwnership> ownership) {
  const std::string id = f->trackId;
  // Either the fetch's own stop or the coordinator's cancel ends the steps below. The resulting
  // error does not say which, so the sources are asked again afterwards.
  const rpc::AbortSignal abort = rpc::AbortSignal::any({f->stop, ownership->cancellationSignal()});
  // Shared rather than local because the promotion check holds on to it as well.
  auto owned = std::make_shared<Owned>();
  auto policy = with_.fetchPolicy;
  auto cache = with_.cache;
  const bool explicitDownload = f->purpose == EncryptedFetchPurpose::explicitDownload;

  // The failure is kept as a value so that the clean-up runs on both paths. Capturing by reference
  // holds because this coroutine's frame stays alive while it awaits the steps.
  auto stepping = async::attempt([&]() -> async::Future<void> {
    // 1. The authorisation.
    auto authorizing = authorizeFor(*policy, id, f->quality, abort, explicitDownload);
    const StreamAuthorization authorization = co_await authorizing;

    // 2. The audio, with its length.
    UrlRefresher refresh = [policy, id, quality = f->quality, abort, explicitDownload] {
      return refreshedUrl(policy, id, quality, abort, explicitDownload);
    };
    auto opening = policy->openAudioStream(authorization.url, abort, std::move(refresh), owned->drain);
    owned->response = co_await opening;
    const std::optional<std::int64_t> length = owned->response->contentLength();
    // The header is built from the length and written before the first chunk, so a missing, zero
    // or negative length ends the transfer before a file is created.
    if (!length || *length <= 0) throw TrackDownloadException("no content length for " + id);

    // 3. The key.
    const ContentKey key = authorization.isEncrypted() ? ContentKey::fromBytes(authorization.contentKey.bytes())
                                                       : freshContentKey();

    // 4. The container, in a temporary no other writer shares.
    const EncryptedChunkCodec codec;
    const ChunkContainerHeader header = codec.buildHeader(static_cast<std::uint64_t>(*length));
    // Recorded before the file is opened, so that the clean-up also deletes what a failed opening
    // may have left.
    owned->temporary = cache->uniqueTemporaryFileFor(id);
    owned->file = with_.openFile(*owned->temporary);
    const auto headerBytes = codec.serializeHeader(header);
    owned->file->write(headerBytes);
    auto body = policy->abortableBody(*owned->response, abort, kIdleDeadline, owned->drain);
    auto writing = writeEncryptedContainerBody(
        body, codec, header, key.bytes(), {}, owned->file, [abort] { return abort.aborted(); }, id, false);
    co_await writing;
    // Data must be on the disk before the commit installs the file; otherwise a crash could leave
    // a container in the cache with its content missing.
    owned->file->sync();
    owned->file->close();

    // 5. Into the cache.
    BeforePromotionCheck check;
    if (f->beforePromotion) {
      check = [before = f->beforePromotion, owned](std::int64_t bytes, const CacheInstallationView& view) {
        auto checking = async::futureOf([&] { return before(bytes, view); });
        // Only marks that the check was the one to fail and passes the same error on, so that it
        // can later be told from a failure of the promotion itself.
        return checking.catchError([owned](std::exception_ptr error) {
          owned->checkFailed = true;
          return async::Future<void>::error(error);
        });
      };
    }
    // The quality the authorisation names wins over the requested one, so the entry is stored
    // under what was really delivered.
    const std::string quality(audioQualityStorageText(authorization.quality.value_or(f->quality)));
    auto committing = ownership->commit([cache, id, key, contentType = authorization.contentType,
                                         file = *owned->temporary, quality, check] {
      return cache->promote(id, key.bytes(), contentType, file, quality, check);
    });
    co_await committing;
  });
  const auto stepped = co_await stepping;

  // Clean-up, whatever happened: no temporary is left behind (an installed
  // one is no longer there), and the response is read away.
  if (owned->file) {
    try {
      // On the successful path the file is closed already and this does nothing; after a failure
      // it closes the file before the deletion.
      owned->file->close();
    } catch (...) {
      // The file is deleted next; what it failed to write does not matter.
    }
  }
  if (owned->temporary) storage::DurableFileReplace::deleteQuietly(*owned->temporary);
  if (owned->response && !owned->drain.isCompleted()) {
    auto draining = policy->drainResponse(*owned->response);
    // The drain is not awaited, so the fetch can end first, but dispose still waits for it. With
    // one fetch the count goes from 1 to 2, back to 1 when run ends, and to 0 when the drain
    // completes.
    ++running_;
    draining.onComplete([self = shared_from_this()](const async::Future<void>&) { self->workEnded(); });
  }
  // A commit that went through counts as done even if a cancel arrived meanwhile.
  if (!stepped.failed()) co_return OwnerResult::done;

  const std::exception_ptr error = stepped.error();
  // The order of these tests matters, since several can hold at once: the fetch's own cancellation
  // comes first, then preemption, then a lost transfer, and what remains is a real failure.
  if (f->canceled()) {
    ownership->releaseCanceled();
    throw EncryptedFetchCanceled(id);
  }
  const std::optional<std::string> reason = ownership->requestedCancellation();
  // Claiming again makes sense only while the participation lasts; a preempted owner whose port
  // has ended falls through to the superseded case.
  if (reason == kPreempted && with_.port->isValid()) {
    ownership->releaseCanceled();
    co_return OwnerResult::claimAgain;
  }
  if (reason || !with_.port->isValid() || async::isError<TransferSupersededException>(error)) {
    ownership->releaseCanceled();
    throw TransferSupersededException(id);
  }
  // Joiners get the failure itself, not this player's wording of it.
  ownership->releaseFailed(error);
  // These errors go out unchanged: a check's error belongs to the caller, and a
  // TrackDownloadException already has its wording and would otherwise be wrapped twice.
  if (owned->checkFailed || async::isError<TrackDownloadException>(error)) std::rethrow_exception(error);
  // The cache is told that storage ran out, and the fetch still fails, with the storage error as
  // its cause.
  if (async::isError<CacheStorageExhaustedException>(error)) cache->markStorageFull();
  throw downloadFailed(id, error);
}

async::Future<void> TrackDownloaderImpl::dispose() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // A second call must not replace the promise that the first caller is waiting on.
  if (disposedFuture_) return *disposedFuture_;
  disposal_.abort(std::make_exception_ptr(AudioFetchAborted()));
  // With nothing under way no workEnded would follow to complete a promise, so the answer is ready
  // at once.
  if (running_ == 0) {
    disposedFuture_ = async::Future<void>::value();
  } else {
    idle_.emplace();
    disposedFuture_ = idle_->future();
  }
  return *disposedFuture_;
}

void TrackDownloaderImpl::workEnded() {
  // The count is unsigned, so going below zero would wrap to a huge value and dispose would never
  // complete.
  if (running_ > 0) --running_;
  // The promise exists only after dispose found work running, so reaching zero earlier completes
  // nothing. A fetch refused after disposal can bring the count to zero again, hence the test
  // against completing twice.
  if (running_ == 0 && idle_ && !idle_->isCompleted()) idle_->complete();
}

}  // namespace yosk::player::cache
