/*
 * Defines the values that pass through the health check: inputs go in, an assessment comes out,
 * and the display rules turn a series of assessments into the issue on show. A status note is
 * worked out separately from the same inputs. The types are compared by value, so a caller can
 * tell whether anything changed. The rules hold the only memory between calls, and the caller has
 * to store each returned value and pass in the current time.
 */
#pragma once
// Whether a player's music has stopped or is at risk, and why, in one of a
// few plain categories; and the display rules that decide when a category
// is shown: after it has lasted its confirmation time (or hit two different
// tracks), never while the venue's dismissal of it is younger than 30
// minutes. Pure values; the clock is the caller's.
#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/platform/audio_output_platform.h"
#include "features/gateway/domain/gateway_connection_snapshot.h"
#include "features/player/application/playback_impairment.h"
#include "features/player/domain/playback_processing_state.h"
#include "features/player/domain/player_track.h"

namespace yosk::playback_health {

using HealthTime = std::chrono::system_clock::time_point;

// The defaults describe a paused, idle player on a connected gateway, which is assessed as having
// no issue.
struct PlaybackHealthInputs {
  player::PlaybackIntent intent = player::PlaybackIntent::paused;
  player::PlaybackProcessingState processing = player::PlaybackProcessingState::idle;
  bool isAudible = false;
  // Compared by identity: two exceptions thrown separately make the inputs differ even if their
  // type and text are the same.
  std::exception_ptr error;
  std::optional<player::PlaybackImpairment> impairment;
  gateway::GatewayConnectionState gatewayState = gateway::GatewayConnectionState::connected;
  gateway::GatewayDisconnectCategory disconnectCategory = gateway::GatewayDisconnectCategory::none;
  platform::AudioOutputStatus audioOutputStatus = platform::AudioOutputStatus::unknown;
  bool nextTrackCached = false;
  bool inScheduleGap = false;
  bool isLoading = false;
  bool operator==(const PlaybackHealthInputs&) const = default;
};

// A new category needs its own text in playbackIssueWireText. Without further changes it would
// count as silent and be confirmed after 12 seconds.
enum class PlaybackIssueCategory {
  offlinePlayingFromCache,
  offlineSilent,
  networkBlocked,
  networkSlow,
  storageUnavailable,
  audioOutputMissing,
  serviceSideError,
};

enum class PlaybackImpact { silent, atRisk };

std::string_view playbackIssueWireText(PlaybackIssueCategory category);
PlaybackImpact playbackIssueImpactOf(PlaybackIssueCategory category);
std::chrono::seconds playbackIssueConfirmationFor(PlaybackIssueCategory category);

struct PlaybackHealthIssue {
  PlaybackIssueCategory category = PlaybackIssueCategory::serviceSideError;
  // Only for offlinePlayingFromCache.
  bool nextTrackCached = false;

  PlaybackImpact impact() const { return playbackIssueImpactOf(category); }
  bool isSilent() const { return impact() == PlaybackImpact::silent; }
  // nextTrackCached is ignored outside cached playback: two networkSlow issues are equal whatever
  // the flag says, while two offlinePlayingFromCache issues must agree on it.
  bool operator==(const PlaybackHealthIssue& other) const {
    return category == other.category &&
           (category != PlaybackIssueCategory::offlinePlayingFromCache || nextTrackCached == other.nextTrackCached);
  }
};

// How an issue earns being shown: by lasting its confirmation time, or by failures of at least two
// different tracks.
enum class PlaybackIssueConfirmation { elapsedTime, distinctFailingTracks };

struct PlaybackIssueAssessment {
  // Empty when playback is silent for a reason that fits no category, which is not the same as
  // having no assessment.
  std::optional<PlaybackHealthIssue> issue;
  PlaybackIssueConfirmation confirmation = PlaybackIssueConfirmation::elapsedTime;
  std::optional<std::string> failingTrackId;
  bool operator==(const PlaybackIssueAssessment&) const = default;
};

enum class PlaybackStatusNote { outsideScheduledHours, channelHasNoTracks };

// None: nothing wrong, or nothing to say.
std::optional<PlaybackIssueAssessment> assessPlaybackHealth(const PlaybackHealthInputs& inputs);
std::optional<PlaybackStatusNote> classifyPlaybackStatus(const PlaybackHealthInputs& inputs);

// A dismissal made at t hides its category until t + 1800 s, when it may be shown again.
inline constexpr std::chrono::seconds kPlaybackIssueDismissal{1800};

// The methods are const and return the next value, so a call whose result is dropped has no
// effect.
struct PlaybackIssueDisplayRules {
  // The issue from the latest evaluation, confirmed or not. shownIssue is filled once it is
  // confirmed and not dismissed.
  std::optional<PlaybackHealthIssue> pendingIssue;
  PlaybackIssueConfirmation confirmation = PlaybackIssueConfirmation::elapsedTime;
  // Start of the current silence, kept while the category changes and cleared when an evaluation
  // finds no silence.
  std::optional<HealthTime> silentSince;
  // Start of cached playback while offline. It survives a change to offlineSilent, but not to
  // another category.
  std::optional<HealthTime> offlineSince;
  std::set<std::string> failingTrackIds;
  std::optional<PlaybackHealthIssue> shownIssue;
  // When each category was dismissed, not when the dismissal ends.
  std::map<PlaybackIssueCategory, HealthTime> dismissals;

  PlaybackIssueDisplayRules evaluate(const std::optional<PlaybackIssueAssessment>& assessment, HealthTime now) const;
  PlaybackIssueDisplayRules dismiss(PlaybackIssueCategory category, HealthTime now) const;
  PlaybackIssueDisplayRules clearEvidence(HealthTime now) const;
  std::optional<HealthTime> nextDeadline(HealthTime now) const;
  bool operator==(const PlaybackIssueDisplayRules&) const = default;

 private:
  std::map<PlaybackIssueCategory, HealthTime> unexpiredDismissals(HealthTime now) const;
};

struct PlaybackIssueDisplayState {
  std::optional<PlaybackHealthIssue> shownIssue;
  std::optional<PlaybackStatusNote> statusNote;
  bool operator==(const PlaybackIssueDisplayState&) const = default;
};

}  // namespace yosk::playback_health
