/*
 * Plays and probes finished encrypted containers on disk. A request opens the file to check its
 * header, closes it, resolves the range and returns a stream that opens the file again once
 * listened to, so the file can change or vanish in between. Errors of the first step fail the
 * request with container evidence; errors of the second surface in the stream and are tied to the
 * range. checkCachedFile makes the same header check, then decrypts one byte to try the key, and
 * answers with a verdict instead of evidence.
 */
#include "features/player/data/audio/encrypted_file_audio_source.h"

#include <optional>

#include "core/async/attempt.h"
#include "core/storage/file_system_error.h"
#include "core/utils/errors.h"
#include "features/player/data/audio/plaintext_range.h"
#include "features/player/data/audio/produced_byte_stream.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/container_file.h"

namespace yosk::player {
namespace {

using cache::ChunkContainerHeader;
using cache::ContainerFileReader;

// The header of `file`, checked against the file's length; the file is
// closed whether or not that succeeds.
async::Future<ChunkContainerHeader> readCheckedHeader(std::filesystem::path file, cache::EncryptedChunkCodec codec) {
  // Declared outside the attempt so that it can be closed after a failure; still null if open
  // threw.
  std::shared_ptr<ContainerFileReader> reader;
  auto reading = async::attempt([&]() -> async::Future<ChunkContainerHeader> {
    reader = ContainerFileReader::open(file);
    auto read = codec.readHeader(reader->reader());
    const ChunkContainerHeader header = co_await read;
    header.validatePhysicalLength(reader->length());
    co_return header;
  });
  auto header = co_await reading;
  // Closing comes before value(), which throws if the check failed.
  if (reader) reader->close();
  co_return header.value();
}

// Failing to reach the bytes proves nothing about them, so a file-system error is not called an
// integrity failure.
AudioFailureCause fileFailureCause(const std::exception_ptr& error) {
  return async::isError<storage::FileSystemError>(error) ? AudioFailureCause::unknown : AudioFailureCause::integrity;
}

AudioSourceFailureEvidence headerEvidence(const std::exception_ptr& error) {
  AudioSourceFailureEvidence evidence;
  evidence.error = error;
  try {
    std::rethrow_exception(error);
  } catch (const cache::EncryptedContainerLengthException& e) {
    evidence.stage = AudioFailureStage::container;
    evidence.cause = AudioFailureCause::integrity;
    evidence.byteDomain = AudioByteDomain::container;
    // For a container that should hold 1,000 bytes but was cut by 5: expected 1,000, received 995.
    evidence.expectedBytes = static_cast<std::int64_t>(e.expected());
    evidence.receivedBytes = static_cast<std::int64_t>(e.actual());
    return evidence;
  } catch (...) {
  }
  // Reached for errors other than a length mismatch; the empty catch-all above lets them fall
  // through to here.
  evidence.stage = AudioFailureStage::read;
  evidence.cause = fileFailureCause(error);
  evidence.byteDomain = AudioByteDomain::container;
  return evidence;
}

}  // namespace

async::Future<CachedFileCheck> checkCachedFile(std::filesystem::path file, cache::ContentKey key,
                                               cache::EncryptedChunkCodec codec) {
  std::shared_ptr<ContainerFileReader> reader;
  auto checking = async::attempt([&]() -> async::Future<void> {
    reader = ContainerFileReader::open(file);
    auto read = codec.readHeader(reader->reader());
    const ChunkContainerHeader header = co_await read;
    header.validatePhysicalLength(reader->length());
    // Empty containers are refused by the header checks; a first byte always exists.
    auto first = codec.decryptRange(header, key.bytes(), 1, 0, reader->reader());
    co_await first;
  });
  const auto checked = co_await checking;
  // Null when the header, the length and the first chunk all passed.
  const std::exception_ptr failure = checked.error();
  if (reader) reader->close();
  if (!failure) co_return CachedFileCheck::usable;
  // These errors mean the content does not fit the format or the key, while a file-system error
  // leaves that question open, hence the separate verdicts.
  if (async::isError<cache::ChunkAuthenticationException>(failure) || async::isError<FormatError>(failure) ||
      async::isError<cache::EncryptedContainerLengthException>(failure)) {
    co_return CachedFileCheck::undecryptable;
  }
  if (async::isError<storage::FileSystemError>(failure)) co_return CachedFileCheck::unreadable;
  std::rethrow_exception(failure);
}

EncryptedFileAudioSource::EncryptedFileAudioSource(std::filesystem::path file, cache::ContentKey key,
                                                   std::string contentType,
                                                   std::shared_ptr<AudioSourceBinding> binding, std::any tag,
                                                   cache::EncryptedChunkCodec codec)
    : file_(std::move(file)),
      key_(std::move(key)),
      contentType_(std::move(contentType)),
      binding_(std::move(binding)),
      codec_(codec) {
  this->tag = std::move(tag);
}

async::Future<quenza::StreamAudioResponse> EncryptedFileAudioSource::request(std::optional<std::int64_t> start,
                                                                             std::optional<std::int64_t> end) {
  // loop_ is the loop that was current when the source was built, so requests must come from that
  // same loop.
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // Held by value: the source may go while a request is under way.
  auto binding = binding_;
  auto checking = async::attempt(readCheckedHeader(file_, codec_));
  auto checked = co_await checking;
  if (checked.failed()) {
    // Recorded before the rethrow, which ends the request without a response.
    binding->record(headerEvidence(checked.error()));
    checked.rethrowIfFailed();
  }
  const ChunkContainerHeader header = checked.value();

  const auto total = static_cast<std::int64_t>(header.plaintextLength);
  const PlaintextRange range = PlaintextRange::of(start, end, total);
  quenza::StreamAudioResponse response;
  response.rangesSupported = true;
  response.sourceLength = total;
  response.contentLength = range.length;
  response.offset = range.start;
  response.contentType = contentType_;
  // The three callbacks below share this outer pointer; what it points to stays empty until the
  // first callback opens the file.
  auto reader = std::make_shared<std::shared_ptr<ContainerFileReader>>();
  response.stream = relayedByteStream(
      [file = file_, codec = codec_, key = key_, header, range, reader] {
        *reader = ContainerFileReader::open(file);
        // Uses the header the request checked, because the range and the declared lengths were
        // worked out from it.
        return codec.decryptRangeStream(header, key.bytes(), static_cast<std::uint64_t>(range.length),
                                        static_cast<std::uint64_t>(range.start), (*reader)->reader());
      },
      [binding, range](const std::exception_ptr& error) {
        AudioSourceFailureEvidence evidence;
        evidence.stage = AudioFailureStage::read;
        evidence.cause = fileFailureCause(error);
        evidence.byteDomain = AudioByteDomain::plaintextRange;
        evidence.rangeStart = range.start;
        evidence.rangeEndExclusive = range.end;
        evidence.error = error;
        binding->record(std::move(evidence));
      },
      [reader] {
        // Still empty if open threw. Resetting it afterwards makes a second call harmless.
        if (*reader) (*reader)->close();
        reader->reset();
      });
  co_return response;
}

}  // namespace yosk::player
