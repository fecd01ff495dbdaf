/*
 * Pins the exact text and the catchable type of the track cache's errors. A table row pairs a
 * factory for the error with its expected text and a type test; one loop builds the error, runs
 * the type test, then rethrows it to read its text. A second test checks that a download failure
 * hands back the cause it was built with.
 */
#include "features/player/data/cache/cache_errors.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/async/future.h"

namespace yosk::player::cache {
namespace {

struct Case {
  std::function<std::exception_ptr()> make;
  std::string text;
  // Type-erased, like `make`, so that rows for unrelated error classes fit in one array.
  std::function<bool(const std::exception_ptr&)> kind;
};

template <class E>
std::function<bool(const std::exception_ptr&)> is() {
  return [](const std::exception_ptr& e) { return async::isError<E>(e); };
}

// E is deduced from the argument's static type, so the stored exception keeps its most derived
// class; an error passed through a base reference would be sliced.
template <class E>
std::function<std::exception_ptr()> make(E e) {
  return [e] { return std::make_exception_ptr(e); };
}

TEST(CacheErrors, TextsAndKinds) {
  const TransferParticipant participant{"host-1", "device-2", 3, 4};
  // Some rows ask for a base type: the container format errors must match as FormatError. Argument
  // order can differ from text order: (71, 70) is expected, then actual, and reads "length 70 does
  // not match 71".
  const Case cases[] = {
      {make(AudioTlsFailure(network::AudioTlsFailureCategory::hostnameMismatch)), "AudioTlsFailure: hostnameMismatch",
       is<AudioTlsFailure>()},
      {make(AudioHttpFailure(503)), "AudioHttpFailure: HTTP 503", is<AudioHttpFailure>()},
      {make(AudioFetchAborted()), "AudioFetchAborted", is<AudioFetchAborted>()},
      {make(EncryptedContainerWriteAborted("t1")), "EncryptedContainerWriteAborted: t1",
       is<EncryptedContainerWriteAborted>()},
      {make(InvalidAudioRangeException()), "invalid request", is<InvalidAudioRangeException>()},
      {make(InvalidAudioUriException()), "invalid audio url", is<InvalidAudioUriException>()},
      {make(MissingStreamUrlException("t1")), "missing stream url for t1", is<MissingStreamUrlException>()},
      {make(TransferSupersededException("t1")), "transfer of t1 was superseded", is<TransferSupersededException>()},
      {make(TransferParticipantInactiveException(participant)),
       "TransferParticipantInactiveException: TransferParticipant(host-1/device-2, runtime=3, authorization=4)",
       is<TransferParticipantInactiveException>()},
      {make(EncryptedContainerLengthException(71, 70)), "encrypted cache: length 70 does not match 71",
       is<EncryptedContainerLengthException>()},
      {make(CacheStorageExhaustedException()), "track cache storage is exhausted",
       is<CacheStorageExhaustedException>()},
      {make(EncryptedFetchCanceled("t1")), "encrypted fetch for t1 was canceled", is<EncryptedFetchCanceled>()},
      {make(TrackDownloadException("download of t1 failed")), "download of t1 failed", is<TrackDownloadException>()},
      {make(ChannelHasNoTracks("c1")), "channel c1 has no tracks", is<ChannelHasNoTracks>()},
      {make(ChunkAuthenticationException(4)), "encrypted cache: chunk 4 failed authentication",
       is<ChunkAuthenticationException>()},
      {make(EncryptedContainerFormatError::truncatedHeader()), "encrypted cache: truncated header", is<FormatError>()},
      {make(EncryptedContainerFormatError::truncatedChunk()), "encrypted cache: truncated chunk", is<FormatError>()},
      {make(shortDownloadError("t1", 10, 20)), "short download for t1: 10/20 bytes", is<StateError>()},
      {make(longDownloadError("t1", 20)), "long download for t1: more than 20 bytes", is<StateError>()},
      {make(audioBodyStalledError()), "the audio body stalled", is<TimeoutError>()},
      {make(contentKeySizeError()), "content key must be 32 bytes", is<ArgumentError>()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::exception_ptr error = c.make();
    EXPECT_TRUE(c.kind(error));
    try {
      // An exception_ptr gives no direct access to its object, so the text is read by rethrowing
      // and catching by reference, which keeps the derived what().
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      // One side is a std::string, so this compares characters, not pointers.
      EXPECT_EQ(e.what(), c.text);
    }
  }
}

TEST(CacheErrors, ADownloadFailureKeepsItsCause) {
  // The cause travels as an exception_ptr, so its concrete type survives inside the outer error.
  const TrackDownloadException e("download of t1 failed", std::make_exception_ptr(CacheStorageExhaustedException()));
  EXPECT_TRUE(async::isError<CacheStorageExhaustedException>(e.cause()));
}

}  // namespace
}  // namespace yosk::player::cache
