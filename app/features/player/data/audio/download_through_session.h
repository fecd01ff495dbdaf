#pragma once
// One encrypted track played from the network while it fills the cache, so
// that it is fetched once. The session takes part in the player's transfer
// arbitration: as *owner* it writes the encrypted container to the track's
// temporary file (fileFor + ".tmp"), publishing each flushed chunk to its
// read head, and promotes the finished file into the cache; *joined* to
// another party's transfer it serves the promoted file once that commits.
// A body without a length is not cached: it goes straight to the player
// (direct mode). Loop thread only.
//
// Readers (DownloadingAudioSource) meet the writer only through the read
// head; every failure of the session reaches waiting and later readers
// there. Cancellation is not a failure: readers get DownloadThroughCanceled,
// the ownership is released as canceled and the temporary file deleted; a
// promotion already under way runs to its end, and then readers read the
// promoted file. The session's own failure is logged once (warning,
// "player.cache") while the participant is current.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "features/player/data/audio/download_read_head.h"
#include "features/player/data/audio/in_flight_set.h"
#include "features/player/data/audio/produced_byte_stream.h"
#include "features/player/data/cache/container_file.h"
#include "features/player/data/cache/content_key.h"
#include "features/player/data/cache/encrypted_chunk_codec.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "features/player/data/cache/track_fetch_policy.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/domain/audio_quality.h"
#include "gen/rpc/abort_signal.h"

namespace yosk::player {

enum class DownloadThroughLifecycle { idle, claiming, transferring, joined, direct, committed, failed, canceling, canceled };

// "transferring"
std::string_view downloadThroughLifecycleName(DownloadThroughLifecycle lifecycle);

// A freshly opened file with the header and key to decrypt its committed
// chunks. The reader closes the file.
struct ChunkReadGeneration {
  std::shared_ptr<cache::ContainerFileReader> file;
  cache::ChunkContainerHeader header;
  cache::ContentKey key;
};

// What a session transfers, from the stream authorisation.
struct DownloadThroughTrack {
  std::string trackId;
  AudioQuality quality = AudioQuality::mp3128;
  cache::TransferPurpose purpose = cache::TransferPurpose::activePlayback;
  std::string url;
  std::string contentType;
  cache::UrlRefresher refreshUrl;
};

struct DownloadThroughCollaborators {
  std::shared_ptr<cache::TrackCacheManager> cache;
  std::shared_ptr<cache::TrackFetchPolicy> fetchPolicy;
  std::shared_ptr<cache::TrackTransferCoordinator> coordinator;
  std::shared_ptr<cache::TransferParticipantPort> port;
  logging::ScopedAppLogger logger;
  cache::EncryptedChunkCodec codec;
};

class DownloadThroughSession : public std::enable_shared_from_this<DownloadThroughSession> {
 public:
  static constexpr const char* kLogTag = "player.cache";
  static constexpr std::chrono::seconds kIdleDeadline{20};

  static std::shared_ptr<DownloadThroughSession> create(DownloadThroughTrack track, cache::ContentKey contentKey,
                                                        DownloadThroughCollaborators with);
  DownloadThroughSession(const DownloadThroughSession&) = delete;
  DownloadThroughSession& operator=(const DownloadThroughSession&) = delete;

  // Starts the run once; later calls do nothing.
  void start();
  // The file, header and key to read committed chunks with: the file being
  // written (or, once it has moved, the cache file) with the session's key;
  // after the promotion the cache file with the vault's key, read twice
  // around the header so that a file replaced meanwhile is not read with
  // the other key (StateError "cache entry for <id> kept changing while
  // reading" after three changes; SharedContentKeyUnavailableException
  // without a key).
  async::Future<ChunkReadGeneration> openReadGeneration();
  // The body kept for the first direct request, once.
  std::optional<ByteStream> takeDirectBody();
  // A new full fetch of the body; AudioFetchAborted once cancelled or when
  // the participant is no longer current.
  async::Future<ByteStream> refetchDirectBody();
  // Stops the session; completes once the run has ended and every HTTP
  // response it opened has been drained. Every call answers the same future.
  async::Future<void> cancelAndDrain();

  DownloadReadHead& readHead() { return readHead_; }
  const std::string& trackId() const { return track_.trackId; }
  const std::string& contentType() const { return track_.contentType; }
  DownloadThroughLifecycle lifecycle() const { return lifecycle_; }
  bool isDirectMode() const { return directMode_; }
  bool isCancelRequested() const { return cancelRequested_; }
  bool isRunning() const { return running_; }
  bool participantCurrent() const;
  const logging::ScopedAppLogger& logger() const { return with_.logger; }

 private:
  struct Owner;

  DownloadThroughSession(DownloadThroughTrack track, cache::ContentKey contentKey, DownloadThroughCollaborators with);

  async::Future<void> run();
  async::Future<void> claimUntilSettled();
  async::Future<void> transferAsOwner(std::shared_ptr<cache::TransferOwnership> ownership);
  async::Future<void> ownerSteps(std::shared_ptr<Owner> owner);
  async::Future<void> ownerFailed(std::shared_ptr<Owner> owner, std::exception_ptr error);
  async::Future<bool> adoptSharedOutcome(std::shared_ptr<cache::TransferJoin> join);
  async::Future<void> serveFromPromotedFile();
  async::Future<void> finishDrain();
  void failSession(std::exception_ptr error);
  bool shouldAbort() const;
  cache::ContentKey vaultKey() const;

  DownloadThroughTrack track_;
  cache::ContentKey contentKey_;
  DownloadThroughCollaborators with_;
  DownloadReadHead readHead_;
  DownloadThroughLifecycle lifecycle_ = DownloadThroughLifecycle::idle;
  bool started_ = false;
  bool running_ = false;
  bool cancelRequested_ = false;
  bool directMode_ = false;
  // The owner's promotion has started: it runs to its end, and cancellation
  // then leaves the readers to what it did.
  bool installing_ = false;
  async::EventLoop* loop_ = &async::EventLoop::current();
  rpc::AbortController abort_;
  std::optional<async::Promise<void>> drain_;
  std::shared_ptr<cache::TransferClaimRequest> pendingClaim_;
  std::shared_ptr<cache::TransferOwnership> ownership_;
  std::optional<cache::AudioFetchResponse> directResponse_;
  std::optional<ByteStream> directBody_;
  InFlightSet responseDrains_;
  InFlightSet directBodies_;
  std::optional<async::Future<void>> run_;
};

}  // namespace yosk::player
