#pragma once
// What keeps the player's selected track from being heard: a source that
// failed to load, or an audio output that is gone. The now-playing notifier
// records it and clears it once the track is audible or the output is back.
// Loop thread only.
#include <exception>
#include <optional>
#include <string>
#include <variant>

#include "core/di/di.h"
#include "core/network/http/transport_failure.h"
#include "features/player/data/audio/playback_failure.h"

namespace yosk::player {

struct SourceLoadImpairment {
  std::string trackId;
  network::TransportFailureKind transportFailure = network::TransportFailureKind::other;
  std::optional<AudioSourceFailure> sourceFailure;
  // isRetryableTransportError of the error.
  bool retryable = false;
  std::exception_ptr error;
  // The evidence is not compared: one failure is one record.
  bool operator==(const SourceLoadImpairment& other) const {
    return trackId == other.trackId && transportFailure == other.transportFailure && retryable == other.retryable &&
           error == other.error && sourceFailure.has_value() == other.sourceFailure.has_value();
  }
};

struct AudioOutputImpairment {
  bool operator==(const AudioOutputImpairment&) const = default;
};

using PlaybackImpairment = std::variant<SourceLoadImpairment, AudioOutputImpairment>;

class PlaybackImpairmentController : public di::Notifier<std::optional<PlaybackImpairment>> {
 public:
  std::optional<PlaybackImpairment> build() override { return std::nullopt; }
  void record(PlaybackImpairment impairment) { setState(std::move(impairment)); }
  void clear() { setState(std::nullopt); }
  std::optional<PlaybackImpairment> current() const { return state(); }
};

inline const auto playbackImpairmentProvider =
    di::NotifierProvider<PlaybackImpairmentController>("playbackImpairmentProvider");

}  // namespace yosk::player
