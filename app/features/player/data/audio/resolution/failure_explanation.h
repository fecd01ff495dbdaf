#pragma once
// How the engine explains a failure by the cause its source saw: the error
// that surfaces (a decoder error, a time-out of the install) is often only a
// consequence of what the source recorded as evidence, or of the last read
// that failed. Loop thread only; nothing here throws, and the surfaced error
// is never lost: it stays the first field of the PlaybackSourceFailure.
#include <exception>
#include <optional>

#include "features/player/data/audio/crossfade/crossfade_contracts.h"
#include "features/player/data/audio/playback_failure.h"
#include "quenza/audio_source.h"

namespace yosk::player {

// AudioFetchAborted, EncryptedContainerWriteAborted, DownloadThroughCanceled:
// the read was stopped by its owner, which explains nothing.
bool isAbortMarker(const std::exception_ptr& error) noexcept;

// The first of the last read failure and the recorded error that is not an
// abort marker; the surfaced error itself when every one present is one;
// null when neither is present.
std::exception_ptr explainingCauseOf(const std::exception_ptr& error, const std::exception_ptr& lastReadFailure,
                                     const std::exception_ptr& recordedError) noexcept;

// The last read failure of a remote source (HttpAudioSource or
// DownloadingAudioSource); null for any other source or none.
std::exception_ptr lastReadFailureOf(const quenza::AudioSource* source) noexcept;

// `error` as the engine reports it: a PlaybackSourceFailure (error, cause,
// source failure) when a cause or a source failure is known, `error` itself
// otherwise (and when it already is one).
std::exception_ptr explainFailure(const std::exception_ptr& error, const quenza::AudioSource* source,
                                  const std::optional<AudioSourceFailure>& sourceFailure) noexcept;

// The failure event of the selected deck. The deck's error is recorded into
// the binding as decoder evidence first, which a source's earlier evidence
// outranks (first come), then the binding is snapshot at the identity's
// selection epoch; without a binding there is no source failure.
EngineTrackFailure engineTrackFailureOf(const SelectedDeckFailure& failure);

}  // namespace yosk::player
