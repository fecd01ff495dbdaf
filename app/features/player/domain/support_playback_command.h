/*
 * Models each command as its own small struct, joined in one variant, so a receiver tells them
 * apart by type and finds only the arguments that belong to that command. The answer is a status
 * with an optional reason, made by three factory functions. All are plain values that compare
 * member by member.
 */
#pragma once
// The playback commands a support session sends a player, and its answer.
#include <optional>
#include <string>
#include <variant>

#include "features/player/domain/player_state.h"

namespace yosk::player {

// Has no members, so any two are equal; the type alone is the command.
struct SupportPlaybackPlay {
  bool operator==(const SupportPlaybackPlay&) const = default;
};
struct SupportPlaybackPause {
  bool operator==(const SupportPlaybackPause&) const = default;
};
struct SupportPlaybackSkip {
  bool operator==(const SupportPlaybackSkip&) const = default;
};
struct SupportPlaybackSetChannel {
  std::string channelId;
  bool operator==(const SupportPlaybackSetChannel&) const = default;
};
// An absent member stays as it is.
struct SupportPlaybackSetMode {
  std::optional<VenueLoopMode> loopMode;
  // The optional keeps an explicit false, which asks for shuffle off, apart from no request at
  // all.
  std::optional<bool> shuffle;
  bool operator==(const SupportPlaybackSetMode&) const = default;
};
struct SupportPlaybackSetVolume {
  int percent = 0;
  bool operator==(const SupportPlaybackSetVolume&) const = default;
};
using SupportPlaybackCommand = std::variant<SupportPlaybackPlay, SupportPlaybackPause, SupportPlaybackSkip,
                                            SupportPlaybackSetChannel, SupportPlaybackSetMode, SupportPlaybackSetVolume>;

enum class SupportPlaybackApplicationStatus { applied, rejected, failed };
enum class SupportPlaybackApplicationReason {
  unavailable,
  invalidArgument,
  sourceUnavailable,
  operationFailed,
  superseded,
  stationUnavailable,
  stationStopped,
};

struct SupportPlaybackApplicationOutcome {
  SupportPlaybackApplicationStatus status = SupportPlaybackApplicationStatus::applied;
  // None when applied.
  std::optional<SupportPlaybackApplicationReason> reason;

  // Relies on the member defaults: status applied and no reason.
  static SupportPlaybackApplicationOutcome applied() { return {}; }
  static SupportPlaybackApplicationOutcome rejected(SupportPlaybackApplicationReason why) {
    return {SupportPlaybackApplicationStatus::rejected, why};
  }
  // Takes no argument: a failure made here carries operationFailed, while a rejection names its
  // own reason.
  static SupportPlaybackApplicationOutcome failed() {
    return {SupportPlaybackApplicationStatus::failed, SupportPlaybackApplicationReason::operationFailed};
  }
  bool operator==(const SupportPlaybackApplicationOutcome&) const = default;
};

}  // namespace yosk::player
