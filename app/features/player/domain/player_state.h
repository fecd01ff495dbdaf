#pragma once
// The values of a player's state that its features share: loop and shuffle
// options, volume, where playback came from, slot admission, transition
// events, the output-recovery state and the audio-clear outcome. Immutable,
// compared by value.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "features/player/domain/player_track.h"

namespace yosk::player {

enum class VenueLoopMode { off, all, one };

enum class PlaybackSourceKind { scheduleChannel, manualChannel, none };

enum class PlayerTransitionCause { explicitSkip, queueSelection, naturalCompletion, deadTrackRecovery };

struct PlayerVolume {
  // 0..1.
  double level = 1.0;
  bool muted = false;
  // What the engine plays at.
  double engineVolume() const { return muted ? 0.0 : level; }
  bool operator==(const PlayerVolume&) const = default;
};

struct PlayerPlaybackOptions {
  VenueLoopMode loopMode = VenueLoopMode::all;
  bool shuffleEnabled = false;
  bool operator==(const PlayerPlaybackOptions&) const = default;
};

struct PlaybackSourceAttribution {
  PlaybackSourceKind kind = PlaybackSourceKind::none;
  std::string channelId;
  std::string scheduleEntryKey;
  bool operator==(const PlaybackSourceAttribution&) const = default;
};

// The outcome of asking the service for a playback slot.
struct PlaybackSlotAcquired {
  std::string sessionId;
  std::string channelId;
  bool operator==(const PlaybackSlotAcquired&) const = default;
};
// Retryable transport trouble: play without a slot.
struct PlaybackSlotTransientFailure {
  std::exception_ptr error;
  bool operator==(const PlaybackSlotTransientFailure&) const = default;
};
// The service said no: do not play.
struct PlaybackSlotAuthoritativeDenied {
  std::exception_ptr error;
  bool operator==(const PlaybackSlotAuthoritativeDenied&) const = default;
};
// No channel to hold a slot for.
struct PlaybackSlotChannelLess {
  bool operator==(const PlaybackSlotChannelLess&) const = default;
};
using PlaybackSlotAdmission =
    std::variant<PlaybackSlotAcquired, PlaybackSlotTransientFailure, PlaybackSlotAuthoritativeDenied,
                 PlaybackSlotChannelLess>;

struct PlayerTransitionEvent {
  PlayerTransitionCause cause = PlayerTransitionCause::explicitSkip;
  // The generation of the projection published with the new selection.
  std::int64_t generation = 0;
  std::string fromTrackId;
  std::string toTrackId;
  bool operator==(const PlayerTransitionEvent&) const = default;
};

struct OutputRouteRecoveryState {
  bool lost = false;
  bool resume = false;
  std::int64_t requestCounter = 0;
  bool operator==(const OutputRouteRecoveryState&) const = default;
};

struct PlayerQueueView {
  std::vector<PlayerTrack> queue;
  std::optional<std::string> currentTrackId;
  bool operator==(const PlayerQueueView&) const = default;
};

// The outcome of closing a player's audio for a clear of the audio data.
struct PlayerAudioMaintenanceSnapshot {
  bool admissionClosed = false;
  bool quiesced = false;
  bool loadsIdle = false;
  bool sourcesReleased = false;
  bool isVerified() const { return admissionClosed && quiesced && loadsIdle && sourcesReleased; }
  bool operator==(const PlayerAudioMaintenanceSnapshot&) const = default;
};

}  // namespace yosk::player
