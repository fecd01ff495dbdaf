#include "features/player/data/cache/encrypted_chunk_codec.h"

#include <algorithm>
#include <exception>

#include "core/storage/sealed_box.h"
#include "core/utils/errors.h"
#include "features/player/data/cache/cache_errors.h"

namespace yosk::player::cache {
namespace {

constexpr std::size_t kTagSize = ChunkContainerHeader::kTagSize;
// A forged length must not make one allocation of that size up front.
constexpr std::uint64_t kMaxReserve = 64 * 1024 * 1024;

// The chunks that [start, end) touches; none when the range is empty.
struct ChunkRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool empty() const { return start >= end; }
};

ChunkRange plan(const ChunkContainerHeader& header, std::uint64_t length, std::uint64_t start) {
  const std::uint64_t total = header.plaintextLength;
  if (start >= total || length == 0) return {};
  ChunkRange range;
  range.start = start;
  range.end = length > total - start ? total : start + length;
  range.first = start / header.chunkSize;
  range.last = (range.end - 1) / header.chunkSize;
  return range;
}

// Decrypts chunk `chunk` from the bytes read for it and appends its part of
// the range to `out`. A chunk wholly inside the range is decrypted straight
// into `out`.
void appendChunk(ChunkCipher& cipher, std::uint64_t chunk, const ByteChunk& read, const ChunkRange& range,
                 ByteChunk& out, ByteChunk& scratch) {
  const ChunkContainerHeader& header = cipher.header();
  if (read.size() < kTagSize) throw EncryptedContainerFormatError::truncatedChunk();
  const std::uint32_t plain = header.chunkPlaintextLength(chunk);
  const std::span<const std::uint8_t> sealed(read.data(), std::min<std::size_t>(read.size(), plain + kTagSize));
  const std::size_t decrypted = sealed.size() - kTagSize;
  const std::uint64_t chunkStart = chunk * header.chunkSize;
  const std::size_t from = std::max(range.start, chunkStart) - chunkStart;
  // A short read cannot authenticate; should it ever, nothing past it is taken.
  const std::size_t to = std::min<std::uint64_t>(std::min<std::uint64_t>(range.end, chunkStart + plain) - chunkStart,
                                                 std::max(decrypted, from));
  if (from == 0 && to == plain && decrypted == plain) {
    const std::size_t at = out.size();
    out.resize(at + plain);
    try {
      cipher.open(chunk, sealed, out.data() + at);
    } catch (...) {
      out.resize(at);
      throw;
    }
    return;
  }
  scratch.resize(std::max<std::size_t>(decrypted, 1));
  cipher.open(chunk, sealed, scratch.data());
  out.insert(out.end(), scratch.begin() + static_cast<std::ptrdiff_t>(from),
             scratch.begin() + static_cast<std::ptrdiff_t>(to));
}

async::Future<ByteChunk> readChunk(const ContainerReader& reader, const ChunkContainerHeader& header,
                                   std::uint64_t chunk) {
  return reader(header.chunkOffset(chunk), header.chunkPlaintextLength(chunk) + kTagSize);
}

// Waits for a read without copying what it read (awaiting the read itself
// would copy every chunk once more); the bytes stay in the future.
async::Future<void> completion(const async::Future<ByteChunk>& read) {
  return read.then([](const ByteChunk&) {});
}

async::Future<ByteChunk> collect(ChunkRange range, std::shared_ptr<ChunkCipher> cipher, ContainerReader reader) {
  ByteChunk out;
  out.reserve(std::min(range.end - range.start, kMaxReserve));
  ByteChunk scratch;
  for (std::uint64_t chunk = range.first; !range.empty() && chunk <= range.last; ++chunk) {
    auto read = readChunk(reader, cipher->header(), chunk);
    auto done = completion(read);
    co_await done;
    appendChunk(*cipher, chunk, read.get(), range, out, scratch);
  }
  co_return out;
}

// A single-subscription controller; its listen hook holds it weakly, so a
// stream dropped unheard does not keep itself alive through its own hook.
using RangeController = async::StreamController<ByteChunk>;

async::Future<void> pump(ChunkRange range, std::shared_ptr<ChunkCipher> cipher, ContainerReader reader,
                         RangeController out, std::shared_ptr<bool> cancelled) {
  try {
    ByteChunk scratch;
    for (std::uint64_t chunk = range.first; chunk <= range.last; ++chunk) {
      auto read = readChunk(reader, cipher->header(), chunk);
      auto done = completion(read);
      co_await done;
      if (*cancelled) co_return;
      ByteChunk plain;
      appendChunk(*cipher, chunk, read.get(), range, plain, scratch);
      out.add(std::move(plain));
    }
    out.close();
  } catch (...) {
    if (!*cancelled) {
      out.addError(std::current_exception());
      out.close();
    }
  }
}

}  // namespace

async::Future<ChunkContainerHeader> EncryptedChunkCodec::readHeader(ContainerReader reader) const {
  auto read = reader(0, ChunkContainerHeader::kSize);
  const ByteChunk bytes = co_await read;
  co_return ChunkContainerHeader::parse(bytes);
}

async::Stream<ByteChunk> EncryptedChunkCodec::decryptRangeStream(const ChunkContainerHeader& header,
                                                                 std::span<const std::uint8_t> key,
                                                                 std::uint64_t length, std::uint64_t start,
                                                                 ContainerReader reader) const {
  RangeController out(RangeController::Options{false, false});
  std::shared_ptr<ChunkCipher> cipher;
  try {
    cipher = std::make_shared<ChunkCipher>(header, key);
  } catch (...) {
    out.addError(std::current_exception());
    out.close();
    return out.stream();
  }
  const ChunkRange range = plan(header, length, start);
  if (range.empty()) {
    out.close();
    return out.stream();
  }
  auto cancelled = std::make_shared<bool>(false);
  out.setOnListen([range, cipher, reader = std::move(reader), weak = out.weak(), cancelled] {
    if (auto controller = weak.lock()) async::detach(pump(range, cipher, reader, std::move(*controller), cancelled));
  });
  out.setOnCancel([cancelled] { *cancelled = true; });
  return out.stream();
}

async::Future<ByteChunk> EncryptedChunkCodec::decryptRange(const ChunkContainerHeader& header,
                                                           std::span<const std::uint8_t> key, std::uint64_t length,
                                                           std::uint64_t start, ContainerReader reader) const {
  std::shared_ptr<ChunkCipher> cipher;
  try {
    cipher = std::make_shared<ChunkCipher>(header, key);
  } catch (...) {
    return async::Future<ByteChunk>::error(std::current_exception());
  }
  return collect(plan(header, length, start), std::move(cipher), std::move(reader));
}

ChunkContainerHeader EncryptedChunkCodec::buildHeader(std::uint64_t plaintextLength) const {
  ChunkContainerHeader header;
  header.chunkSize = ChunkContainerHeader::kChunkSize;
  header.plaintextLength = plaintextLength;
  storage::fillRandom(header.noncePrefix);
  // The read checks say whether this length can be a container.
  try {
    ChunkContainerHeader::parse(header.serialize());
  } catch (const EncryptedContainerFormatError& e) {
    throw ArgumentError("plaintextLength", e.what());
  }
  return header;
}

}  // namespace yosk::player::cache
