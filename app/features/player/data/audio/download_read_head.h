#pragma once
// Where the readers of a download-through session meet its writer: the
// container's header, how many chunks are on disk, whether writing finished
// or the file was promoted, and the session's failure. Readers read only
// chunks below the committed count, so they never see a chunk that is not
// wholly flushed; waiting readers are woken by every change. Loop thread only.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/async/future.h"
#include "features/player/data/cache/chunk_container_header.h"

namespace yosk::player {

class DownloadReadHead {
 public:
  // `finalFile` names the track's cache file.
  explicit DownloadReadHead(std::function<std::filesystem::path()> finalFile) : finalFile_(std::move(finalFile)) {}
  DownloadReadHead(const DownloadReadHead&) = delete;
  DownloadReadHead& operator=(const DownloadReadHead&) = delete;

  // The writer's side.
  void beginContainer(cache::ChunkContainerHeader header, std::filesystem::path file);
  void chunkCommitted(std::uint64_t count);
  void writingFinished();
  void promoted();
  // Another party's transfer put the whole track in the cache.
  void serveCommitted(cache::ChunkContainerHeader header);
  // Keeps the first failure; readers see it from now on.
  void fail(std::exception_ptr error);
  void markReady();
  void wake();

  // Completes once: at the container's start, on the direct decision, on a
  // committed shared transfer, or on the first failure.
  async::Future<void> ready() const { return ready_.future(); }
  bool isReady() const { return ready_.isCompleted(); }
  // Completes once chunk `index` is committed, writing has finished, or the
  // session failed, whichever comes first. Never fails.
  async::Future<void> awaitChunk(std::uint64_t index);

  // The file being written while it exists and is not yet promoted; else the
  // track's cache file.
  std::filesystem::path activeReadFile() const;
  // StateError "read head has no container yet" before one is known.
  const cache::ChunkContainerHeader& header() const;

  const std::exception_ptr& failure() const { return failure_; }
  std::uint64_t plaintextLength() const { return plaintextLength_; }
  std::uint64_t committedChunks() const { return committedChunks_; }
  bool isWritingFinished() const { return writingFinished_; }
  bool isPromoted() const { return promoted_; }
  std::size_t waitingReaders() const { return waiters_.size(); }

 private:
  bool chunkSettled(std::uint64_t index) const {
    return index < committedChunks_ || writingFinished_ || failure_ != nullptr;
  }

  std::function<std::filesystem::path()> finalFile_;
  async::Promise<void> ready_;
  std::vector<async::Promise<void>> waiters_;
  std::exception_ptr failure_;
  std::optional<cache::ChunkContainerHeader> header_;
  std::uint64_t plaintextLength_ = 0;
  std::uint64_t committedChunks_ = 0;
  bool writingFinished_ = false;
  bool promoted_ = false;
  std::optional<std::filesystem::path> writtenFile_;
};

}  // namespace yosk::player
