/*
 * Keeps the first failure evidence of a source and, on request, joins it with the identity of the
 * preparation into one AudioSourceFailure.
 */
#include "features/player/data/audio/audio_source_binding.h"

namespace yosk::player {

void AudioSourceBinding::record(AudioSourceFailureEvidence evidence) {
  if (!evidence_) evidence_ = std::move(evidence);
}

std::optional<AudioSourceFailure> AudioSourceBinding::snapshot(std::int64_t selectionEpoch) const {
  if (!evidence_) return std::nullopt;
  AudioSourceFailure failure;
  failure.trackId = trackId_;
  // The epoch comes from the caller because the binding knows only its preparation, not the
  // selection; the same evidence can be reported under whichever epoch is asked for.
  failure.selectionEpoch = selectionEpoch;
  failure.sourceGeneration = sourceGeneration_;
  failure.sourceType = sourceType_;
  failure.stage = evidence_->stage;
  failure.cause = evidence_->cause;
  failure.byteDomain = evidence_->byteDomain;
  failure.expectedBytes = evidence_->expectedBytes;
  failure.receivedBytes = evidence_->receivedBytes;
  failure.failedChunk = evidence_->failedChunk;
  failure.rangeStart = evidence_->rangeStart;
  failure.rangeEndExclusive = evidence_->rangeEndExclusive;
  failure.tlsCategory = evidence_->tlsCategory;
  failure.error = evidence_->error;
  return failure;
}

}  // namespace yosk::player
