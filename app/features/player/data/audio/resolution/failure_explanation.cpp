/*
 * Joins a playback error with what the source knows about it. engineTrackFailureOf records the
 * deck's error in the binding, takes a snapshot and hands both to explainFailure, which looks for
 * a cause and wraps everything in a PlaybackSourceFailure. Abort markers are passed over as
 * causes, because they say that reading was stopped, not why.
 */
#include "features/player/data/audio/resolution/failure_explanation.h"

#include <memory>

#include "features/player/data/audio/downloading_audio_source.h"
#include "features/player/data/audio/http_audio_source.h"
#include "features/player/data/audio/remote_source_errors.h"
#include "features/player/data/cache/cache_errors.h"

namespace yosk::player {

bool isAbortMarker(const std::exception_ptr& error) noexcept {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const cache::AudioFetchAborted&) {
    return true;
  } catch (const cache::EncryptedContainerWriteAborted&) {
    return true;
  } catch (const DownloadThroughCanceled&) {
    return true;
  } catch (...) {
  }
  return false;
}

// The last read failure wins over the recorded error. If it is an abort marker, the recorded error
// is taken; if both are markers, the error itself; with neither present, null.
std::exception_ptr explainingCauseOf(const std::exception_ptr& error, const std::exception_ptr& lastReadFailure,
                                     const std::exception_ptr& recordedError) noexcept {
  if (!lastReadFailure && !recordedError) return nullptr;
  for (const std::exception_ptr* candidate : {&lastReadFailure, &recordedError}) {
    if (*candidate && !isAbortMarker(*candidate)) return *candidate;
  }
  return error;
}

// A null source is fine, since dynamic_cast turns it into null; engineTrackFailureOf relies on
// that.
std::exception_ptr lastReadFailureOf(const quenza::AudioSource* source) noexcept {
  if (const auto* http = dynamic_cast<const HttpAudioSource*>(source)) return http->lastReadFailure();
  if (const auto* downloading = dynamic_cast<const DownloadingAudioSource*>(source)) {
    return downloading->lastReadFailure();
  }
  return nullptr;
}

// An error that is already a PlaybackSourceFailure comes back unchanged, so explaining twice does
// not nest it.
std::exception_ptr explainFailure(const std::exception_ptr& error, const quenza::AudioSource* source,
                                  const std::optional<AudioSourceFailure>& sourceFailure) noexcept {
  if (!error) return error;
  try {
    std::rethrow_exception(error);
  } catch (const PlaybackSourceFailure&) {
    return error;
  } catch (...) {
  }
  std::exception_ptr cause =
      explainingCauseOf(error, lastReadFailureOf(source), sourceFailure ? sourceFailure->error : nullptr);
  if (!cause && !sourceFailure) return error;
  if (!cause) cause = error;
  try {
    return std::make_exception_ptr(PlaybackSourceFailure(error, std::move(cause), sourceFailure));
  } catch (...) {
    // Out of memory while copying the evidence: the surfaced error still goes out.
    return error;
  }
}

EngineTrackFailure engineTrackFailureOf(const SelectedDeckFailure& failure) {
  const SelectedDeckIdentity& identity = failure.identity;
  std::optional<AudioSourceFailure> sourceFailure;
  if (identity.binding) {
    AudioSourceFailureEvidence decoder;
    decoder.stage = AudioFailureStage::decoder;
    decoder.cause = AudioFailureCause::decoder;
    decoder.error = failure.error;
    // Recorded before the snapshot is taken, so the snapshot can reflect it.
    identity.binding->record(std::move(decoder));
    sourceFailure = identity.binding->snapshot(identity.selectionEpoch);
  }
  EngineTrackFailure event;
  event.trackId = identity.id;
  event.selectionEpoch = identity.selectionEpoch;
  // Must come before the next line, which moves sourceFailure away.
  event.failure = explainFailure(failure.error, nullptr, sourceFailure);
  event.sourceFailure = std::move(sourceFailure);
  event.deck = PlaybackFailureDeckSnapshot::of(failure.state.phase, failure.state.playing, failure.position);
  return event;
}

}  // namespace yosk::player
