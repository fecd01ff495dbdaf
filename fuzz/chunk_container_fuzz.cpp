// The encrypted chunk container of the track cache. The input is read twice:
// as a container file as found on disk (its header checks, its length, its
// chunks under a key that did not seal them), and as the plaintext of a
// container sealed here with a chunk size and a range taken from its first
// bytes, whose every range must decrypt to exactly those plaintext bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/chunk_cipher.h"
#include "features/player/data/cache/chunk_container_header.h"
#include "features/player/data/cache/encrypted_chunk_codec.h"

namespace c = yosk::player::cache;
using yosk::async::testing::settle;

namespace {

// Both passes run on one event loop under this fixed key. The first treats the input as a
// container and tolerates the length, format and authentication errors that it catches; the second
// seals the input itself and catches nothing. An exception that no handler takes leaves the entry
// point and ends the run just as std::abort does, so an unexpected error counts as much as a
// failed comparison.
constexpr std::array<std::uint8_t, 32> kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// The bytes live in a shared_ptr captured by the closure, so they last as long as any copy of the
// reader. A read past the end is no error but comes back short: of 10 bytes, offset 8 with length
// 5 gives 2 bytes, and offset 10 gives none.
c::ContainerReader readerOf(std::vector<std::uint8_t> bytes) {
  auto shared = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  return [shared](std::uint64_t offset, std::size_t length) {
    c::ByteChunk out;
    if (offset < shared->size()) {
      const auto n = std::min<std::uint64_t>(length, shared->size() - offset);
      out.assign(shared->begin() + static_cast<std::ptrdiff_t>(offset),
                 shared->begin() + static_cast<std::ptrdiff_t>(offset + n));
    }
    return yosk::async::Future<c::ByteChunk>::value(std::move(out));
  };
}

// The first byte is the lowest: 0x34, 0x12 gives 0x1234. At most eight bytes fit, since a further
// shift would be undefined; the callers pass two and three.
std::uint64_t little(std::span<const std::uint8_t> bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) v |= std::uint64_t{bytes[i]} << (8 * i);
  return v;
}

void asFound(yosk::async::ManualEventLoop& loop, std::span<const std::uint8_t> input) {
  const c::EncryptedChunkCodec codec;
  const std::vector<std::uint8_t> bytes(input.begin(), input.end());
  try {
    const auto header = settle(loop, codec.readHeader(readerOf(bytes)));
    if (c::ChunkContainerHeader::parse(header.serialize()) != header) std::abort();
    // A wrong length is caught on its own, so that a cut or overlong file still goes on to
    // decryption.
    try {
      header.validatePhysicalLength(bytes.size());
    } catch (const c::EncryptedContainerLengthException&) {
    }
    (void)settle(loop, codec.decryptRange(header, kKey, std::min<std::uint64_t>(header.plaintextLength, 1 << 20), 0,
                                          readerOf(bytes)));
  } catch (const c::EncryptedContainerFormatError&) {
  } catch (const c::ChunkAuthenticationException&) {
  }
}

void sealedHere(yosk::async::ManualEventLoop& loop, std::span<const std::uint8_t> input) {
  // Six bytes are parameters: one for the chunk size, two for the start, three for the length. The
  // rest is plaintext.
  if (input.size() < 6) return;
  c::ChunkContainerHeader header;
  // The size is 1 to 64, never zero: byte 63 gives 64 and byte 64 gives 1. Small chunks let a
  // short input span several.
  header.chunkSize = static_cast<std::uint32_t>(input[0] % 64 + 1);
  const std::uint64_t start = little(input.subspan(1, 2));
  const std::uint64_t length = little(input.subspan(3, 3));
  const auto plaintext = input.subspan(6);
  if (plaintext.empty()) return;
  header.plaintextLength = plaintext.size();
  header.noncePrefix = {9, 8, 7, 6, 5, 4, 3, 2};
  std::vector<std::uint8_t> container(header.physicalLength());
  const auto head = header.serialize();
  std::copy(head.begin(), head.end(), container.begin());
  c::ChunkCipher cipher(header, kKey);
  for (std::uint64_t i = 0; i < header.chunkCount(); ++i) {
    const auto from = i * header.chunkSize;
    cipher.seal(i, plaintext.subspan(from, header.chunkPlaintextLength(i)), container.data() + header.chunkOffset(i));
  }
  const c::EncryptedChunkCodec codec;
  const auto read = settle(loop, codec.decryptRange(header, kKey, length, start, readerOf(container)));
  // Start and length may point past the end, so the expected range is clamped. With 10 plaintext
  // bytes, start 8 and length 5 expect bytes 8 and 9; start 20 expects an empty read.
  const auto from = std::min<std::uint64_t>(start, plaintext.size());
  const auto to = std::min<std::uint64_t>(from + length, plaintext.size());
  // The sizes are compared first, as std::equal would otherwise run beyond the plaintext on a read
  // that is too long.
  if (read.size() != to - from || !std::equal(read.begin(), read.end(), plaintext.begin() + from)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static yosk::async::ManualEventLoop loop;
  const std::span<const std::uint8_t> input(data, size);
  asFound(loop, input);
  sealedHere(loop, input);
  return 0;
}
