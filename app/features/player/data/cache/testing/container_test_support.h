/*
 * Gives the cache tests repeatable input and turns asynchronous outcomes into plain values to
 * compare. The loop helpers run until idle, not until completion, so a stream or future that is
 * stuck shows up in the result and does not hang the test.
 */
#pragma once
// Shared helpers of the container tests: byte patterns, keys, and running
// futures and streams of byte chunks to their end on a ManualEventLoop.
#include <cstdint>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/async/stream.h"
#include "features/player/data/cache/container_io.h"

namespace yosk::player::cache::testing {

inline ByteChunk patternBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  ByteChunk out(size);
  // The C++ standard fixes mt19937's output, so a seed gives the same bytes on every platform; the
  // low byte of each number is kept.
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

inline std::vector<std::uint8_t> keyOf(std::uint8_t first, std::size_t size = 32) {
  std::vector<std::uint8_t> key(size);
  // Wraps at 256: first = 250 gives 250, 1, 8 and so on.
  for (std::size_t i = 0; i < size; ++i) key[i] = static_cast<std::uint8_t>(first + 7 * i);
  return key;
}

inline ByteChunk slice(const ByteChunk& bytes, std::uint64_t start, std::uint64_t length) {
  if (start >= bytes.size()) return {};
  // Compares with the bytes left, so start + length cannot overflow. With 10 bytes, start 8 and
  // length 5, 5 > 2 and the end is 10.
  const std::uint64_t end = length > bytes.size() - start ? bytes.size() : start + length;
  return ByteChunk(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                   bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

inline std::string errorText(const std::exception_ptr& error) {
  if (!error) return "none";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "?";
  }
}

// Everything a byte stream gave until it ended.
struct Collected {
  ByteChunk bytes;
  int events = 0;
  std::exception_ptr error;
  bool done = false;
};

inline Collected collect(async::ManualEventLoop& loop, const async::Stream<ByteChunk>& stream) {
  // Shared with the callbacks, so they stay valid however long the stream keeps them.
  auto result = std::make_shared<Collected>();
  auto sub = stream.listen(
      [result](const ByteChunk& chunk) {
        result->bytes.insert(result->bytes.end(), chunk.begin(), chunk.end());
        ++result->events;
      },
      [result](std::exception_ptr e) { result->error = e; }, [result] { result->done = true; });
  loop.runUntilIdle();
  return *result;
}

template <class T>
std::exception_ptr failureOf(async::ManualEventLoop& loop, const async::Future<T>& future) {
  loop.runUntilIdle();
  // A null result therefore means success, never a future still waiting.
  if (!future.isCompleted()) return std::make_exception_ptr(std::runtime_error("still pending"));
  return future.errorPtr();
}

}  // namespace yosk::player::cache::testing
