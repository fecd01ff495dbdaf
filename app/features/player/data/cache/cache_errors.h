#pragma once
// The failures of the track cache, content keys and downloads. Each has a
// fixed English text; callers classify by type, never by the text. No text
// carries a content key, a stream URL or a token.
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "core/network/audio/audio_tls.h"
#include "core/utils/errors.h"
#include "features/player/data/cache/transfer_participant.h"
#include "features/player/domain/player_errors.h"

namespace yosk::player::cache {

// --- Fetching audio ---------------------------------------------------------

// A TLS handshake with the audio network failed, classified by the TLS probe.
class AudioTlsFailure : public std::runtime_error {
 public:
  explicit AudioTlsFailure(network::AudioTlsFailureCategory category)
      : std::runtime_error(std::string("AudioTlsFailure: ") + network::audioTlsFailureCategoryName(category)),
        category_(category) {}
  network::AudioTlsFailureCategory category() const noexcept { return category_; }

 private:
  network::AudioTlsFailureCategory category_;
};

// The audio network answered with a status that is no audio.
class AudioHttpFailure : public std::runtime_error {
 public:
  explicit AudioHttpFailure(int status)
      : std::runtime_error("AudioHttpFailure: HTTP " + std::to_string(status)), status_(status) {}
  int status() const noexcept { return status_; }

 private:
  int status_;
};

// The fetch was aborted by its owner. Never a cause of a failure explanation.
class AudioFetchAborted : public std::runtime_error {
 public:
  AudioFetchAborted() : std::runtime_error("AudioFetchAborted") {}
};

// A byte range that no request can have (an end without a start, a negative
// start, a start not below the end).
class InvalidAudioRangeException : public std::runtime_error {
 public:
  InvalidAudioRangeException() : std::runtime_error("invalid request") {}
};

// An audio URL that is not https with a host and without user information.
// The URL itself is never part of the text (it is signed).
class InvalidAudioUriException : public std::runtime_error {
 public:
  InvalidAudioUriException() : std::runtime_error("invalid audio url") {}
};

class MissingStreamUrlException : public std::runtime_error {
 public:
  explicit MissingStreamUrlException(std::string trackId)
      : std::runtime_error("missing stream url for " + trackId), trackId_(std::move(trackId)) {}
  const std::string& trackId() const noexcept { return trackId_; }

 private:
  std::string trackId_;
};

// The body of an audio response brought no bytes within its idle deadline.
inline TimeoutError audioBodyStalledError() { return TimeoutError("the audio body stalled"); }

// --- Transfers ----------------------------------------------------------------

// An owner whose transfer was cancelled or whose participant went away tried
// to commit.
class TransferSupersededException : public std::runtime_error {
 public:
  explicit TransferSupersededException(std::string trackId)
      : std::runtime_error("transfer of " + trackId + " was superseded"), trackId_(std::move(trackId)) {}
  const std::string& trackId() const noexcept { return trackId_; }

 private:
  std::string trackId_;
};

class TransferParticipantInactiveException : public std::runtime_error {
 public:
  explicit TransferParticipantInactiveException(TransferParticipant participant)
      : std::runtime_error("TransferParticipantInactiveException: " + participant.toString()),
        participant_(std::move(participant)) {}
  const TransferParticipant& participant() const noexcept { return participant_; }

 private:
  TransferParticipant participant_;
};

// --- The encrypted container --------------------------------------------------

// A container whose bytes do not have the container's form: a bad header, a
// chunk cut short. Readers treat it as undecryptable.
class EncryptedContainerFormatError : public FormatError {
 public:
  explicit EncryptedContainerFormatError(const std::string& text) : FormatError(text) {}

  static EncryptedContainerFormatError truncatedHeader() { return of("truncated header"); }
  static EncryptedContainerFormatError badMagic() { return of("bad magic"); }
  static EncryptedContainerFormatError unsupportedVersion(unsigned version) {
    return of("unsupported version " + std::to_string(version));
  }
  static EncryptedContainerFormatError unsupportedCipher(unsigned cipher) {
    return of("unsupported cipher " + std::to_string(cipher));
  }
  static EncryptedContainerFormatError zeroChunkSize() { return of("zero chunk size"); }
  static EncryptedContainerFormatError unsupportedChunkSize(std::uint64_t chunkSize) {
    return of("unsupported chunk size " + std::to_string(chunkSize));
  }
  static EncryptedContainerFormatError unsupportedPlaintextLength(std::uint64_t length) {
    return of("unsupported plaintext length " + std::to_string(length));
  }
  // A container of no plaintext would hold no authenticated byte.
  static EncryptedContainerFormatError emptyContainer() { return of("empty container"); }
  static EncryptedContainerFormatError truncatedChunk() { return of("truncated chunk"); }

 private:
  static EncryptedContainerFormatError of(const std::string& what) {
    return EncryptedContainerFormatError("encrypted cache: " + what);
  }
};

// A chunk whose tag does not match: changed, moved or under another key.
class ChunkAuthenticationException : public std::runtime_error {
 public:
  explicit ChunkAuthenticationException(std::uint64_t chunk)
      : std::runtime_error("encrypted cache: chunk " + std::to_string(chunk) + " failed authentication"),
        chunk_(chunk) {}
  std::uint64_t chunk() const noexcept { return chunk_; }

 private:
  std::uint64_t chunk_;
};

// A container file whose length is not the one its header implies.
class EncryptedContainerLengthException : public std::runtime_error {
 public:
  EncryptedContainerLengthException(std::uint64_t expected, std::uint64_t actual)
      : std::runtime_error("encrypted cache: length " + std::to_string(actual) + " does not match " +
                           std::to_string(expected)),
        expected_(expected),
        actual_(actual) {}
  std::uint64_t expected() const noexcept { return expected_; }
  std::uint64_t actual() const noexcept { return actual_; }

 private:
  std::uint64_t expected_;
  std::uint64_t actual_;
};

// The container writer's abort test said stop. Never a cause of a failure
// explanation.
class EncryptedContainerWriteAborted : public std::runtime_error {
 public:
  explicit EncryptedContainerWriteAborted(std::string trackId)
      : std::runtime_error("EncryptedContainerWriteAborted: " + trackId), trackId_(std::move(trackId)) {}
  const std::string& trackId() const noexcept { return trackId_; }

 private:
  std::string trackId_;
};

// The body ended before the plaintext length the header announced.
inline StateError shortDownloadError(const std::string& trackId, std::uint64_t bytes, std::uint64_t length) {
  return StateError("short download for " + trackId + ": " + std::to_string(bytes) + "/" + std::to_string(length) +
                    " bytes");
}

// The body went on past the plaintext length the header announced.
inline StateError longDownloadError(const std::string& trackId, std::uint64_t length) {
  return StateError("long download for " + trackId + ": more than " + std::to_string(length) + " bytes");
}

// The device holding the cache has no space left.
class CacheStorageExhaustedException : public std::runtime_error {
 public:
  CacheStorageExhaustedException() : std::runtime_error("track cache storage is exhausted") {}
};

// --- Content keys ---------------------------------------------------------------

// A content key of another length than 32 bytes. Never names the key's bytes.
inline ArgumentError contentKeySizeError() { return ArgumentError("key", "content key must be 32 bytes"); }

// --- Downloads ------------------------------------------------------------------

class EncryptedFetchCanceled : public std::runtime_error {
 public:
  explicit EncryptedFetchCanceled(std::string trackId)
      : std::runtime_error("encrypted fetch for " + trackId + " was canceled"), trackId_(std::move(trackId)) {}
  const std::string& trackId() const noexcept { return trackId_; }

 private:
  std::string trackId_;
};

// A download that failed; `cause` is the failure behind it, when there is one
// (callers read it to tell a full disk or a rate limit from other failures).
class TrackDownloadException : public std::runtime_error {
 public:
  explicit TrackDownloadException(const std::string& message, std::exception_ptr cause = nullptr)
      : std::runtime_error(message), cause_(std::move(cause)) {}
  const std::exception_ptr& cause() const noexcept { return cause_; }

 private:
  std::exception_ptr cause_;
};

// The player domain's error, under the name the cache callers use.
using ChannelHasNoTracks = player::ChannelHasNoTracks;

}  // namespace yosk::player::cache
