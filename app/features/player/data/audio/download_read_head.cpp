/*
 * Keeps the progress of a chunked download for readers that follow behind the writer. Each
 * progress call updates the state first and then wakes the waiting readers, who check again
 * whether their chunk is settled.
 */
#include "features/player/data/audio/download_read_head.h"

#include <system_error>

#include "core/utils/errors.h"

namespace yosk::player {

void DownloadReadHead::beginContainer(cache::ChunkContainerHeader header, std::filesystem::path file) {
  plaintextLength_ = header.plaintextLength;
  header_ = std::move(header);
  writtenFile_ = std::move(file);
  markReady();
}

void DownloadReadHead::chunkCommitted(std::uint64_t count) {
  committedChunks_ = count;
  wake();
}

void DownloadReadHead::writingFinished() {
  writingFinished_ = true;
  wake();
}

void DownloadReadHead::promoted() {
  promoted_ = true;
  wake();
}

void DownloadReadHead::serveCommitted(cache::ChunkContainerHeader header) {
  plaintextLength_ = header.plaintextLength;
  committedChunks_ = header.chunkCount();
  header_ = std::move(header);
  promoted_ = true;
  writingFinished_ = true;
  markReady();
  wake();
}

void DownloadReadHead::fail(std::exception_ptr error) {
  // The first error wins. Readiness is completed on failure too, so it does not prove that
  // header() has something to return.
  if (!failure_) failure_ = std::move(error);
  markReady();
  wake();
}

void DownloadReadHead::markReady() {
  if (!ready_.isCompleted()) ready_.complete();
}

void DownloadReadHead::wake() {
  // Moved out first, because completing a waiter may resume a reader that queues itself again.
  auto waiters = std::move(waiters_);
  waiters_.clear();
  for (auto& waiter : waiters) waiter.complete();
}

async::Future<void> DownloadReadHead::awaitChunk(std::uint64_t index) {
  // A wake is meant for no particular index, so each reader must check again.
  while (!chunkSettled(index)) {
    waiters_.emplace_back();
    auto woken = waiters_.back().future();
    co_await woken;
  }
}

std::filesystem::path DownloadReadHead::activeReadFile() const {
  if (writtenFile_ && !promoted_) {
    std::error_code ec;
    // A missing file or a failed check falls through to the final path without throwing.
    if (std::filesystem::exists(*writtenFile_, ec)) return *writtenFile_;
  }
  return finalFile_();
}

const cache::ChunkContainerHeader& DownloadReadHead::header() const {
  if (!header_) throw StateError("read head has no container yet");
  return *header_;
}

}  // namespace yosk::player
