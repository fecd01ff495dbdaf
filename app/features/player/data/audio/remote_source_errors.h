#pragma once
// The failures of the remote sources (download-through and plain HTTP), and
// how a remote failure reads as evidence.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/network/audio/audio_tls.h"
#include "features/player/data/audio/audio_source_binding.h"
#include "features/player/data/audio/playback_failure.h"

namespace yosk::player {

// The session was cancelled (its lease released); not a failure of the track.
class DownloadThroughCanceled : public std::runtime_error {
 public:
  explicit DownloadThroughCanceled(std::string trackId)
      : std::runtime_error("DownloadThroughCanceled: " + trackId), trackId_(std::move(trackId)) {}
  const std::string& trackId() const noexcept { return trackId_; }

 private:
  std::string trackId_;
};

// What a range request of a failed session fails with; the session's own
// failure is in the binding's evidence and the source's last read failure.
class DownloadThroughException : public std::runtime_error {
 public:
  DownloadThroughException() : std::runtime_error("DownloadThroughException") {}
};

// Another party's transfer committed, but the vault has no key for the file.
class SharedContentKeyUnavailableException : public std::runtime_error {
 public:
  SharedContentKeyUnavailableException(std::string trackId, bool degraded)
      : std::runtime_error("SharedContentKeyUnavailableException: no vault key for " + trackId +
                           " (degraded: " + (degraded ? "true" : "false") + ")"),
        trackId_(std::move(trackId)),
        degraded_(degraded) {}
  const std::string& trackId() const noexcept { return trackId_; }
  bool degraded() const noexcept { return degraded_; }

 private:
  std::string trackId_;
  bool degraded_;
};

struct RemoteFailureCause {
  AudioFailureCause cause = AudioFailureCause::unknown;
  std::optional<network::AudioTlsFailureCategory> tlsCategory;
};

// tls (with its category), httpStatus, cancelled for the abort markers,
// timeout, truncatedBody for a bad range or a broken connection, else unknown.
RemoteFailureCause remoteFailureCause(const std::exception_ptr& error);

// The evidence a remote source records for a failed read: its stage and byte
// domain, the error with its cause (and TLS category); ranges are the caller's.
AudioSourceFailureEvidence remoteFailureEvidence(const std::exception_ptr& error, AudioFailureStage stage,
                                                 AudioByteDomain domain);

}  // namespace yosk::player
