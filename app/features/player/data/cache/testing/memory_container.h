#pragma once
// In-memory stand-ins for the container's seams: an output that records what
// it was asked to do, and a reader over bytes that counts its reads.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/player/data/cache/chunk_cipher.h"
#include "features/player/data/cache/container_io.h"

namespace yosk::player::cache::testing {

class MemoryOutput : public ContainerOutput {
 public:
  void write(std::span<const std::uint8_t> bytes) override {
    if (failWrites) std::rethrow_exception(failWrites);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    events.push_back("write " + std::to_string(bytes.size()));
  }
  void flush() override {
    flushed_ = bytes_.size();
    events.push_back("flush");
  }

  const ByteChunk& bytes() const { return bytes_; }
  std::size_t flushedBytes() const { return flushed_; }

  std::vector<std::string> events;
  std::exception_ptr failWrites;

 private:
  ByteChunk bytes_;
  std::size_t flushed_ = 0;
};

// Reads from a copy of `bytes`; `reads` counts the calls.
struct MemoryReader {
  explicit MemoryReader(ByteChunk bytes) : data(std::make_shared<ByteChunk>(std::move(bytes))) {}

  ContainerReader reader() {
    return [data = data, reads = reads](std::uint64_t offset, std::size_t length) {
      ++*reads;
      ByteChunk out;
      if (offset < data->size()) {
        const std::size_t n = std::min<std::uint64_t>(length, data->size() - offset);
        out.assign(data->begin() + static_cast<std::ptrdiff_t>(offset),
                   data->begin() + static_cast<std::ptrdiff_t>(offset + n));
      }
      return async::Future<ByteChunk>::value(std::move(out));
    };
  }

  std::shared_ptr<ByteChunk> data;
  std::shared_ptr<int> reads = std::make_shared<int>(0);
};

// The whole container of `plaintext` under `header` and `key`, sealed at once.
inline ByteChunk sealedContainer(const ChunkContainerHeader& header, std::span<const std::uint8_t> key,
                                 std::span<const std::uint8_t> plaintext) {
  ChunkCipher cipher(header, key);
  const auto head = header.serialize();
  ByteChunk out(head.begin(), head.end());
  out.resize(header.physicalLength());
  for (std::uint64_t chunk = 0; chunk < header.chunkCount(); ++chunk) {
    const std::uint64_t from = chunk * header.chunkSize;
    cipher.seal(chunk, plaintext.subspan(from, header.chunkPlaintextLength(chunk)),
                out.data() + header.chunkOffset(chunk));
  }
  return out;
}

}  // namespace yosk::player::cache::testing
