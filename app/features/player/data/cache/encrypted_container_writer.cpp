/*
 * Cuts a stream of arbitrarily sized pieces into chunks, seals each one and appends it to the
 * output, keeping less than one chunk buffered between pieces. The entry function builds a shared
 * writer that listens to the body; each piece passes the abort and length tests and fills chunks,
 * and the end of the body settles the returned future. Errors from the cipher, the output or the
 * callback all meet in one finishing step, which takes effect once and ends the subscription.
 */
#include "features/player/data/cache/encrypted_container_writer.h"

#include <algorithm>
#include <exception>

#include "features/player/data/cache/cache_errors.h"

namespace yosk::player::cache {
namespace {

class BodyWriter : public std::enable_shared_from_this<BodyWriter> {
 public:
  BodyWriter(std::unique_ptr<ChunkCipher> cipher, ChunkCommitted onChunkCommitted,
             std::shared_ptr<ContainerOutput> file, ShouldAbort shouldAbort, std::string trackId, bool flushPerChunk)
      : cipher_(std::move(cipher)),
        header_(cipher_->header()),
        onChunkCommitted_(std::move(onChunkCommitted)),
        file_(std::move(file)),
        shouldAbort_(std::move(shouldAbort)),
        trackId_(std::move(trackId)),
        flushPerChunk_(flushPerChunk) {}

  // The callbacks hold the writer by shared pointer, because the entry function drops its own
  // reference on return and would otherwise destroy it before the first piece.
  async::Future<void> start(const async::Stream<ByteChunk>& body) {
    auto self = shared_from_this();
    subscription_ = body.listen([self](const ByteChunk& piece) { self->onPiece(piece); },
                                [self](std::exception_ptr error) { self->finish(error); }, [self] { self->onEnd(); });
    return promise_.future();
  }

 private:
  void onPiece(const ByteChunk& piece) {
    if (done_) return;
    try {
      checkAbort();
      // received_ never exceeds the length, so the unsigned subtraction cannot wrap. A piece that
      // is too long is refused whole: with 70000 bytes expected and 40000 received, a piece of
      // 30001 fails before any of it is sealed.
      if (piece.size() > header_.plaintextLength - received_) {
        throw longDownloadError(trackId_, header_.plaintextLength);
      }
      received_ += piece.size();
      std::span<const std::uint8_t> rest(piece);
      while (!rest.empty()) {
        // The size is asked per chunk because the last one may be shorter: a length of 131077
        // gives 65536, 65536 and 5.
        const std::size_t size = header_.chunkPlaintextLength(chunks_);
        const std::size_t room = size - pending_.size();
        // A whole chunk inside the piece is sealed without copying it first.
        if (pending_.empty() && rest.size() >= room) {
          writeChunk(rest.first(room));
          rest = rest.subspan(room);
          continue;
        }
        const std::size_t take = std::min(room, rest.size());
        pending_.insert(pending_.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(take));
        rest = rest.subspan(take);
        if (pending_.size() == size) {
          writeChunk(pending_);
          pending_.clear();
        }
      }
    } catch (...) {
      finish(std::current_exception());
    }
  }

  // The last chunk went out as soon as it was full, so nothing is left.
  void onEnd() {
    if (done_) return;
    try {
      checkAbort();
      if (received_ < header_.plaintextLength) {
        throw shortDownloadError(trackId_, received_, header_.plaintextLength);
      }
      finish(nullptr);
    } catch (...) {
      finish(std::current_exception());
    }
  }

  void writeChunk(std::span<const std::uint8_t> plain) {
    // Asked again here because one piece can complete several chunks.
    checkAbort();
    sealed_.resize(plain.size() + ChunkContainerHeader::kTagSize);
    // chunks_ is still this chunk's zero-based index; it is raised only after the write, so the
    // callback receives a count.
    cipher_->seal(chunks_, plain, sealed_.data());
    file_->write(sealed_);
    if (flushPerChunk_) file_->flush();
    ++chunks_;
    written_ += plain.size();
    if (onChunkCommitted_) onChunkCommitted_(chunks_, written_);
  }

  void checkAbort() const {
    if (shouldAbort_ && shouldAbort_()) throw EncryptedContainerWriteAborted(trackId_);
  }

  void finish(std::exception_ptr error) {
    if (done_) return;
    // Set before anything else, so that later events return at once and never reach the released
    // cipher.
    done_ = true;
    // Ends the cycle through the listener's callbacks; the key goes too.
    subscription_.cancel();
    cipher_.reset();
    if (error) {
      promise_.completeError(error);
    } else {
      promise_.complete();
    }
  }

  // Must stay declared before header_, whose initializer reads from it. header_ is a copy and
  // outlives the cipher.
  std::unique_ptr<ChunkCipher> cipher_;
  ChunkContainerHeader header_;
  ChunkCommitted onChunkCommitted_;
  std::shared_ptr<ContainerOutput> file_;
  ShouldAbort shouldAbort_;
  std::string trackId_;
  bool flushPerChunk_;
  async::Promise<void> promise_;
  async::Subscription subscription_;
  ByteChunk pending_;
  ByteChunk sealed_;
  std::uint64_t received_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t chunks_ = 0;
  bool done_ = false;
};

}  // namespace

async::Future<void> writeEncryptedContainerBody(async::Stream<ByteChunk> body, const EncryptedChunkCodec& codec,
                                                const ChunkContainerHeader& header,
                                                std::span<const std::uint8_t> key, ChunkCommitted onChunkCommitted,
                                                std::shared_ptr<ContainerOutput> file, ShouldAbort shouldAbort,
                                                std::string trackId, bool flushPerChunk) {
  std::shared_ptr<BodyWriter> writer;
  // A key of the wrong length makes the cipher's creation throw; the caller gets that as a failed
  // future, and the body is never listened to.
  try {
    writer = std::make_shared<BodyWriter>(codec.cipherFor(header, key), std::move(onChunkCommitted), std::move(file),
                                          std::move(shouldAbort), std::move(trackId), flushPerChunk);
  } catch (...) {
    return async::Future<void>::error(std::current_exception());
  }
  return writer->start(body);
}

}  // namespace yosk::player::cache
