#pragma once
// What a failed source leaves behind: where and why it failed (recorded by the
// source as evidence), the failure the engine explains with it, the outcome
// of a recovery, and the telemetry record logged for every incident.
// Values only; loop thread for emission.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/async/stream.h"
#include "core/logging/app_logger.h"
#include "core/network/audio/audio_tls.h"
#include "features/player/data/audio/playback_audio_deck.h"

namespace yosk::player {

enum class PlaybackSourceType { cacheHit, downloadThrough, direct };
enum class AudioFailureStage { container, read, transfer, decoder };
enum class AudioFailureCause {
  unknown,
  cancelled,
  timeout,
  httpStatus,
  authorizationRejected,
  truncatedBody,
  integrity,
  tls,
  decoder,
};
enum class AudioByteDomain { container, httpBody, plaintextRange };
enum class PlaybackIncidentDisposition { recovered, notEligible, superseded, exhausted };

// "cache_hit", "download_through", "direct": what telemetry writes.
std::string_view playbackSourceTypeWireText(PlaybackSourceType type);
// The values' own names ("httpStatus").
std::string_view audioFailureStageName(AudioFailureStage stage);
std::string_view audioFailureCauseName(AudioFailureCause cause);
std::string_view audioByteDomainName(AudioByteDomain domain);
std::string_view playbackIncidentDispositionName(PlaybackIncidentDisposition disposition);

// The first failure one source recorded, as of one selection epoch.
struct AudioSourceFailure {
  std::string trackId;
  std::int64_t selectionEpoch = 0;
  std::int64_t sourceGeneration = 0;
  PlaybackSourceType sourceType = PlaybackSourceType::direct;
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

// A surfaced error with the error that explains it (the surfaced one itself
// when nothing better is known) and the source's evidence.
class PlaybackSourceFailure : public std::exception {
 public:
  PlaybackSourceFailure(std::exception_ptr error, std::exception_ptr cause,
                        std::optional<AudioSourceFailure> sourceFailure)
      : error_(std::move(error)), cause_(std::move(cause)), sourceFailure_(std::move(sourceFailure)) {}
  const char* what() const noexcept override { return "PlaybackSourceFailure"; }
  const std::exception_ptr& error() const { return error_; }
  const std::exception_ptr& cause() const { return cause_; }
  const std::optional<AudioSourceFailure>& sourceFailure() const { return sourceFailure_; }

 private:
  std::exception_ptr error_;
  std::exception_ptr cause_;
  std::optional<AudioSourceFailure> sourceFailure_;
};

struct PlaybackFailureDeckSnapshot {
  DeckProcessingPhase phase = DeckProcessingPhase::idle;
  bool playing = false;
  std::int64_t playheadMilliseconds = 0;

  // The position in whole milliseconds, truncated toward zero.
  static PlaybackFailureDeckSnapshot of(DeckProcessingPhase phase, bool playing, Micros position);
};

// A failure of the selected deck: `failure` is the explained failure (a
// PlaybackSourceFailure), or the deck's own error when there is neither an
// explanation nor a source failure.
struct EngineTrackFailure {
  std::string trackId;
  std::int64_t selectionEpoch = 0;
  std::exception_ptr failure;
  std::optional<AudioSourceFailure> sourceFailure;
  PlaybackFailureDeckSnapshot deck;
};

struct PlaybackIncidentOutcome {
  AudioSourceFailure sourceFailure;
  PlaybackIncidentDisposition disposition = PlaybackIncidentDisposition::recovered;
  PlaybackFailureDeckSnapshot deck;
};

struct PlaybackFailureTelemetry {
  PlaybackIncidentOutcome outcome;
  std::string appVersion;
  // The service and its peers expect the design's platform name.
  std::string platform = "windows";

  static PlaybackFailureTelemetry fromOutcome(PlaybackIncidentOutcome outcome);
  // The thirteen fixed keys in order, then the evidence that is present.
  nlohmann::ordered_json toJson() const;
  std::string encode() const { return toJson().dump(); }
};

// After a recovery: logs the telemetry at warning level under
// "player.recovery" and adds the outcome to `outcomes` unless it is closed.
void emitPlaybackIncident(const logging::ScopedAppLogger& logger, const PlaybackIncidentOutcome& outcome,
                          const async::StreamController<PlaybackIncidentOutcome>& outcomes);

}  // namespace yosk::player
