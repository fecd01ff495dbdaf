#pragma once
// Encrypts a track's body into its container file, chunk by chunk, while the
// body arrives. Loop thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "features/player/data/cache/chunk_container_header.h"
#include "features/player/data/cache/container_io.h"
#include "features/player/data/cache/encrypted_chunk_codec.h"

namespace yosk::player::cache {

// Called after each chunk is written (and flushed, when asked) with the
// chunks and plaintext bytes written so far.
using ChunkCommitted = std::function<void(std::uint64_t chunks, std::uint64_t plaintextBytes)>;
// True when the writer must stop.
using ShouldAbort = std::function<bool()>;

// Writes `body` after the header, which the caller has already written to
// `file`: the body is cut into chunks of the header's chunk size, and each is
// encrypted, written, flushed when `flushPerChunk`, then reported. The abort
// test is asked before each piece of the body, before each chunk and at the
// end. The file is neither synced nor closed here.
//
// Fails with EncryptedContainerWriteAborted (track id) when the test says
// stop; the state error "short download for <id>: <bytes>/<length> bytes"
// when the body ends early, or "long download for <id>: more than <length>
// bytes" when it goes on; CacheStorageExhaustedException when the device is
// full; the body's own error; ArgumentError for a key that is not 32 bytes.
// On failure the body's subscription is cancelled; the file then holds an
// unfinished container for the caller to delete.
async::Future<void> writeEncryptedContainerBody(async::Stream<ByteChunk> body, const EncryptedChunkCodec& codec,
                                                const ChunkContainerHeader& header,
                                                std::span<const std::uint8_t> key, ChunkCommitted onChunkCommitted,
                                                std::shared_ptr<ContainerOutput> file, ShouldAbort shouldAbort,
                                                std::string trackId, bool flushPerChunk);

}  // namespace yosk::player::cache
