#pragma once
// Which preparation a source belongs to, and the first failure it saw. The
// source records evidence as it fails; the engine snapshots the binding when
// it explains a deck's error, so the real cause outlives the error that
// surfaced. Shared by the source, its lease and the engine. Loop thread only.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/network/audio/audio_tls.h"
#include "features/player/data/audio/playback_failure.h"

namespace yosk::player {

// Where and why a source failed, as the source saw it.
struct AudioSourceFailureEvidence {
  AudioFailureStage stage = AudioFailureStage::read;
  AudioFailureCause cause = AudioFailureCause::unknown;
  std::optional<AudioByteDomain> byteDomain;
  std::optional<std::int64_t> expectedBytes;
  std::optional<std::int64_t> receivedBytes;
  std::optional<std::int64_t> failedChunk;
  std::optional<std::int64_t> rangeStart;
  std::optional<std::int64_t> rangeEndExclusive;
  std::optional<network::AudioTlsFailureCategory> tlsCategory;
  std::exception_ptr error;
};

class AudioSourceBinding {
 public:
  AudioSourceBinding(std::string trackId, std::int64_t sourceGeneration, PlaybackSourceType sourceType)
      : trackId_(std::move(trackId)), sourceGeneration_(sourceGeneration), sourceType_(sourceType) {}

  const std::string& trackId() const { return trackId_; }
  std::int64_t sourceGeneration() const { return sourceGeneration_; }
  PlaybackSourceType sourceType() const { return sourceType_; }
  const std::optional<AudioSourceFailureEvidence>& evidence() const { return evidence_; }

  // Keeps the first evidence; later ones are what the first one caused.
  void record(AudioSourceFailureEvidence evidence);
  // None until evidence is recorded.
  std::optional<AudioSourceFailure> snapshot(std::int64_t selectionEpoch) const;

 private:
  std::string trackId_;
  std::int64_t sourceGeneration_;
  PlaybackSourceType sourceType_;
  std::optional<AudioSourceFailureEvidence> evidence_;
};

}  // namespace yosk::player
