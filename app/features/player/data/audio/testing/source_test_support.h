#pragma once
// Shared helpers of the source tests: containers written to real files, the
// answer of a stream source read to its end, and open descriptors counted.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/storage/file_io.h"
#include "features/player/data/cache/content_key.h"
#include "features/player/data/cache/encrypted_chunk_codec.h"
#include "features/player/data/cache/testing/container_test_support.h"
#include "features/player/data/cache/testing/memory_container.h"
#include "quenza/audio_source.h"

namespace yosk::player::testing {

using cache::testing::collect;
using cache::testing::Collected;
using cache::testing::errorText;
using cache::testing::patternBytes;

inline cache::ContentKey contentKeyOf(std::uint8_t first) {
  return cache::ContentKey::fromBytes(cache::testing::keyOf(first));
}

// `bytes` as the whole content of `file`, replacing what was there.
inline void putFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  std::filesystem::remove(file);
  storage::fileio::writeNewFileSynced(file, bytes, 0600);
}

// The container of `plaintext` under `key`, written to `file`.
inline cache::ChunkContainerHeader writeContainer(const std::filesystem::path& file, const cache::ByteChunk& plaintext,
                                                  const cache::ContentKey& key) {
  const auto header = cache::EncryptedChunkCodec().buildHeader(plaintext.size());
  const auto bytes = cache::testing::sealedContainer(header, key.bytes(), plaintext);
  putFile(file, bytes);
  return header;
}

// How many descriptors of this process are open on `file`.
inline int openHandlesTo(const std::filesystem::path& file) {
  int count = 0;
  std::error_code ec;
  const auto target = std::filesystem::weakly_canonical(file, ec);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    const auto link = std::filesystem::read_symlink(entry.path(), linkError);
    if (!linkError && link == target) ++count;
  }
  return count;
}

// A request's answer, with its stream read to the end.
struct Answer {
  std::exception_ptr failure;
  quenza::StreamAudioResponse response;
  Collected body;
};

inline Answer ask(async::ManualEventLoop& loop, quenza::StreamAudioSource& source, std::optional<std::int64_t> start,
                  std::optional<std::int64_t> end) {
  Answer answer;
  auto requested = source.request(start, end);
  loop.runUntilIdle();
  if (!requested.isCompleted()) {
    answer.failure = std::make_exception_ptr(std::runtime_error("still pending"));
    return answer;
  }
  answer.failure = requested.errorPtr();
  if (answer.failure) return answer;
  answer.response = requested.get();
  answer.body = cache::testing::collect(loop, answer.response.stream);
  return answer;
}

}  // namespace yosk::player::testing
