#pragma once
// The two seams of the encrypted container: where its bytes come from and
// where they go. Both belong to the loop thread.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/async/future.h"

namespace yosk::player::cache {

using ByteChunk = std::vector<std::uint8_t>;

// Reads `length` bytes at `offset` of a container. Answers fewer only where
// the data ends (nothing at or past the end). Fails with the source's own
// error (FileSystemError for a file). Backends: ContainerFileReader for a
// cache file, an in-memory reader in tests; a ranged HTTP source fits too.
using ContainerReader = std::function<async::Future<ByteChunk>(std::uint64_t offset, std::size_t length)>;

// The open file a container is written to. Calls may block briefly on the
// loop thread. `write` may keep bytes in memory until `flush`, which hands
// everything written so far to the operating system, so that a reader that
// opens the file anew sees it. Failures: CacheStorageExhaustedException when
// the device is full, FileSystemError for any other failure of the file.
class ContainerOutput {
 public:
  virtual ~ContainerOutput() = default;
  virtual void write(std::span<const std::uint8_t> bytes) = 0;
  virtual void flush() = 0;
};

}  // namespace yosk::player::cache
