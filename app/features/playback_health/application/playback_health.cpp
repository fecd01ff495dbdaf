/*
 * Reduces a snapshot of the player, gateway and audio output to at most one issue, then decides
 * whether that issue has lasted long enough to be shown. assessPlaybackHealth rules out the cases
 * that need no error first, then gathers evidence from the failure and maps it to a category. Its
 * result goes into evaluate, which builds a new rules value from the previous one. The caller
 * keeps that value for the next call and can use nextDeadline to learn when time alone may change
 * the outcome.
 */
#include "features/playback_health/application/playback_health.h"

#include <filesystem>

#include "core/network/http/transport_failure.h"
#include "core/storage/file_system_error.h"
#include "core/utils/errors.h"
#include "features/player/data/audio/playback_failure.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/domain/player_errors.h"

namespace yosk::playback_health {

namespace {

using player::AudioFailureCause;
using network::TransportFailureKind;

// An exception_ptr reveals its type only when rethrown. Catching by reference also matches classes
// derived from E. The null check is required, since rethrowing a null pointer is undefined.
template <class E>
bool is(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Removes one layer of PlaybackSourceFailure, preferring its cause and falling back to its error,
// so the type tests below see the underlying failure. Other errors come back unchanged.
std::exception_ptr unwrapped(const std::exception_ptr& error) {
  if (!error) return error;
  try {
    std::rethrow_exception(error);
  } catch (const player::PlaybackSourceFailure& failure) {
    return failure.cause() ? failure.cause() : failure.error();
  } catch (...) {
    return error;
  }
}

bool isStorageError(const std::exception_ptr& error) {
  return is<storage::FileSystemError>(error) || is<std::filesystem::filesystem_error>(error) ||
         is<player::cache::CacheStorageExhaustedException>(error);
}

// True for a ConnectError carrying one of the given codes; null and other exception types give
// false.
bool isRpcErrorOf(const std::exception_ptr& error, std::initializer_list<ConnectCode> codes) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const ConnectError& e) {
    for (auto code : codes) {
      if (e.code() == code) return true;
    }
    return false;
  } catch (...) {
    return false;
  }
}

// What is known about one failure. The track id, the source cause and retryableLoad come from a
// load impairment, while retryableError comes from the plain player error, so the two flags are
// not set together.
struct FailureEvidence {
  std::optional<std::string> failingTrackId;
  std::exception_ptr error;
  TransportFailureKind kind = TransportFailureKind::other;
  std::optional<AudioFailureCause> sourceCause;
  bool retryableLoad = false;
  bool retryableError = false;
};

std::optional<FailureEvidence> evidenceOf(const PlaybackHealthInputs& inputs) {
  if (inputs.impairment) {
    // A failed load is more specific than the player's general error and wins over it. Other
    // impairments fall through to that error.
    if (const auto* load = std::get_if<player::SourceLoadImpairment>(&*inputs.impairment)) {
      FailureEvidence e;
      e.failingTrackId = load->trackId;
      e.error = unwrapped(load->error);
      e.kind = load->transportFailure;
      if (load->sourceFailure) e.sourceCause = load->sourceFailure->cause;
      e.retryableLoad = load->retryable;
      return e;
    }
  }
  const auto error = unwrapped(inputs.error);
  // A channel without tracks is not a failure; classifyPlaybackStatus reports it as a note.
  if (!error || is<player::ChannelHasNoTracks>(error)) return std::nullopt;
  const bool retryable = network::isRetryableTransportError(error);
  // A plain error counts when it is a retryable transport error or a storage error. Anything else
  // is dropped here, and the caller then looks at whether playback is stuck.
  if (!retryable && !isStorageError(error)) return std::nullopt;
  FailureEvidence e;
  e.error = error;
  e.kind = network::classifyTransportFailure(error);
  e.retryableError = retryable;
  return e;
}

// The first match wins, so the order of the tests matters. A retryable load whose cause is tls is
// networkBlocked, and one whose cause is httpStatus is serviceSideError, although both would also
// pass the networkSlow test.
std::optional<PlaybackIssueCategory> onlineCategoryOf(const FailureEvidence& e) {
  const auto cause = e.sourceCause;
  auto causeIs = [&cause](std::initializer_list<AudioFailureCause> causes) {
    if (!cause) return false;
    for (auto c : causes) {
      if (*cause == c) return true;
    }
    return false;
  };
  if (e.kind == TransportFailureKind::dnsFailure || e.kind == TransportFailureKind::tlsHandshakeFailed ||
      e.kind == TransportFailureKind::certificateInvalid || causeIs({AudioFailureCause::tls})) {
    return PlaybackIssueCategory::networkBlocked;
  }
  if (isStorageError(e.error)) return PlaybackIssueCategory::storageUnavailable;
  if (causeIs({AudioFailureCause::httpStatus, AudioFailureCause::authorizationRejected, AudioFailureCause::integrity,
               AudioFailureCause::decoder}) ||
      isRpcErrorOf(e.error, {ConnectCode::internal, ConnectCode::unavailable})) {
    return PlaybackIssueCategory::serviceSideError;
  }
  // The broadest test, and therefore last: being retryable is enough to match.
  if (e.retryableLoad || e.retryableError || is<player::PlaybackStalled>(e.error) ||
      e.kind == TransportFailureKind::timedOut || e.kind == TransportFailureKind::connectFailed ||
      causeIs({AudioFailureCause::timeout, AudioFailureCause::truncatedBody})) {
    return PlaybackIssueCategory::networkSlow;
  }
  return std::nullopt;
}

PlaybackIssueAssessment withIssue(PlaybackIssueCategory category, PlaybackIssueConfirmation rule,
                                  std::optional<std::string> trackId = std::nullopt, bool nextTrackCached = false) {
  return PlaybackIssueAssessment{PlaybackHealthIssue{category, nextTrackCached}, rule, std::move(trackId)};
}

}  // namespace

std::string_view playbackIssueWireText(PlaybackIssueCategory category) {
  switch (category) {
    case PlaybackIssueCategory::offlinePlayingFromCache: return "offline_playing_from_cache";
    case PlaybackIssueCategory::offlineSilent: return "offline_silent";
    case PlaybackIssueCategory::networkBlocked: return "network_blocked";
    case PlaybackIssueCategory::networkSlow: return "network_slow";
    case PlaybackIssueCategory::storageUnavailable: return "storage_unavailable";
    case PlaybackIssueCategory::audioOutputMissing: return "audio_output_missing";
    case PlaybackIssueCategory::serviceSideError: return "service_side_error";
  }
  return "";
}

// Cached playback while offline is the one category in which music is still heard; the rest count
// as silence.
PlaybackImpact playbackIssueImpactOf(PlaybackIssueCategory category) {
  return category == PlaybackIssueCategory::offlinePlayingFromCache ? PlaybackImpact::atRisk : PlaybackImpact::silent;
}

// Seconds an issue must last before it is shown. Not consulted when confirmation goes by distinct
// failing tracks.
std::chrono::seconds playbackIssueConfirmationFor(PlaybackIssueCategory category) {
  switch (category) {
    case PlaybackIssueCategory::offlinePlayingFromCache:
    case PlaybackIssueCategory::storageUnavailable:
    case PlaybackIssueCategory::serviceSideError: return std::chrono::seconds(60);
    default: return std::chrono::seconds(12);
  }
}

std::optional<PlaybackIssueAssessment> assessPlaybackHealth(const PlaybackHealthInputs& in) {
  using gateway::GatewayDisconnectCategory;
  // A rejected sign-in suppresses every issue, silence included.
  if (in.disconnectCategory == GatewayDisconnectCategory::authRejected) return std::nullopt;
  // Silence in a schedule gap is expected. Music that is heard during a gap is still assessed.
  if (in.inScheduleGap && !in.isAudible) return std::nullopt;
  // Takes both a lost connection and a network or timeout reason. A disconnect for another reason
  // is not offline, nor is a connected gateway that still carries an old reason.
  const bool offline = in.gatewayState != gateway::GatewayConnectionState::connected &&
                       (in.disconnectCategory == GatewayDisconnectCategory::network ||
                        in.disconnectCategory == GatewayDisconnectCategory::timeout);
  // While music is heard, load failures and player errors are ignored; the one risk reported is
  // being offline.
  if (in.isAudible) {
    if (!offline) return std::nullopt;
    return withIssue(PlaybackIssueCategory::offlinePlayingFromCache, PlaybackIssueConfirmation::elapsedTime,
                     std::nullopt, in.nextTrackCached);
  }
  const bool outputImpaired = in.impairment && std::holds_alternative<player::AudioOutputImpairment>(*in.impairment);
  // An unavailable output matters when the player is meant to play or already reports an
  // impairment. A paused player without one is not reported.
  if (outputImpaired || (in.audioOutputStatus == platform::AudioOutputStatus::unavailable &&
                         (in.intent == player::PlaybackIntent::playing || in.impairment))) {
    return withIssue(PlaybackIssueCategory::audioOutputMissing, PlaybackIssueConfirmation::elapsedTime);
  }
  const auto evidence = evidenceOf(in);
  if (!evidence) {
    // Without evidence, silence is a problem only if the player wants to play and is still loading
    // or buffering.
    const bool stuck = in.intent == player::PlaybackIntent::playing &&
                       (in.processing == player::PlaybackProcessingState::loading ||
                        in.processing == player::PlaybackProcessingState::buffering);
    if (!stuck) return std::nullopt;
  }
  // Being offline explains the failure, so it outranks the online categories: a DNS failure seen
  // while offline is offlineSilent, not networkBlocked.
  if (offline) {
    return withIssue(PlaybackIssueCategory::offlineSilent, PlaybackIssueConfirmation::elapsedTime,
                     evidence ? evidence->failingTrackId : std::nullopt);
  }
  // An assessment without an issue means silent for an unknown reason. evaluate keeps the silence
  // running for it, whereas no assessment at all ends it.
  if (!evidence) return PlaybackIssueAssessment{};
  const auto category = onlineCategoryOf(*evidence);
  if (!category) return PlaybackIssueAssessment{};
  // A load that is not worth retrying may be the fault of that one track, so a second track has to
  // fail as well. Retryable loads and errors without a track id are judged by time.
  const auto rule = evidence->failingTrackId && !evidence->retryableLoad ? PlaybackIssueConfirmation::distinctFailingTracks
                                                                         : PlaybackIssueConfirmation::elapsedTime;
  return withIssue(*category, rule, evidence->failingTrackId);
}

// The schedule gap is tested first, so a silent channel without tracks shows the outside-hours
// note during a gap.
std::optional<PlaybackStatusNote> classifyPlaybackStatus(const PlaybackHealthInputs& in) {
  if (in.inScheduleGap && !in.isAudible) return PlaybackStatusNote::outsideScheduledHours;
  if (is<player::ChannelHasNoTracks>(in.error)) return PlaybackStatusNote::channelHasNoTracks;
  return std::nullopt;
}

// The comparison is strict, so a dismissal made at t has expired at exactly t + 1800 s.
std::map<PlaybackIssueCategory, HealthTime> PlaybackIssueDisplayRules::unexpiredDismissals(HealthTime now) const {
  std::map<PlaybackIssueCategory, HealthTime> out;
  for (const auto& [category, at] : dismissals) {
    if (now - at < kPlaybackIssueDismissal) out.emplace(category, at);
  }
  return out;
}

PlaybackIssueDisplayRules PlaybackIssueDisplayRules::evaluate(const std::optional<PlaybackIssueAssessment>& assessment,
                                                              HealthTime now) const {
  // Starts blank, so whatever is not copied below is reset. With no assessment, the timers, the
  // failing tracks and the shown issue all vanish and the live dismissals remain.
  PlaybackIssueDisplayRules next;
  next.dismissals = unexpiredDismissals(now);
  if (!assessment) return next;
  if (!assessment->issue) {
    // With the cause unknown, a silent issue already on display stays unless dismissed. The
    // cached-playback issue is not kept, because the music has stopped.
    if (shownIssue && shownIssue->isSilent() && !next.dismissals.contains(shownIssue->category)) {
      next.shownIssue = shownIssue;
    }
    next.silentSince = silentSince.value_or(now);
    next.failingTrackIds = failingTrackIds;
    return next;
  }
  const auto& issue = *assessment->issue;
  const bool silent = issue.isSilent();
  // One timer covers the whole silence, whatever its category. Silent from 0 s as networkSlow and
  // from 50 s as serviceSideError, the latter is confirmed at 60 s, not at 110 s.
  if (silent) next.silentSince = silentSince.value_or(now);
  if (issue.category == PlaybackIssueCategory::offlinePlayingFromCache) {
    next.offlineSince = offlineSince.value_or(now);
  } else if (issue.category == PlaybackIssueCategory::offlineSilent) {
    // Carried along but not started here, so a short silence does not restart the offline timer.
    // Offline from 0 s and silent from 30 to 40 s, cached playback is still confirmed at 60 s.
    next.offlineSince = offlineSince;
  }
  if (silent) {
    next.failingTrackIds = failingTrackIds;
    // A set, so one track failing repeatedly counts once. Tracks whose own failure was judged by
    // time are added too.
    if (assessment->failingTrackId) next.failingTrackIds.insert(*assessment->failingTrackId);
  }
  bool confirmed = false;
  if (assessment->confirmation == PlaybackIssueConfirmation::distinctFailingTracks) {
    confirmed = next.failingTrackIds.size() >= 2;
  } else {
    const auto since = silent ? next.silentSince : next.offlineSince;
    // Inclusive, so an evaluation made exactly at the time given by nextDeadline already confirms
    // the issue.
    confirmed = since && now - *since >= playbackIssueConfirmationFor(issue.category);
  }
  // The previously shown issue is not carried over. If the category changes to one not yet
  // confirmed, nothing is shown until it is.
  if (confirmed && !next.dismissals.contains(issue.category)) next.shownIssue = issue;
  next.pendingIssue = issue;
  next.confirmation = assessment->confirmation;
  return next;
}

// Hides the category but leaves the timers and evidence alone, so an issue that persists is shown
// again by the first evaluation after the dismissal expires, without a new confirmation wait.
PlaybackIssueDisplayRules PlaybackIssueDisplayRules::dismiss(PlaybackIssueCategory category, HealthTime now) const {
  PlaybackIssueDisplayRules next = *this;
  next.dismissals = unexpiredDismissals(now);
  next.dismissals[category] = now;
  if (next.shownIssue && next.shownIssue->category == category) next.shownIssue.reset();
  return next;
}

// Forgets everything except the live dismissals, which gives the same value as evaluating without
// an assessment.
PlaybackIssueDisplayRules PlaybackIssueDisplayRules::clearEvidence(HealthTime now) const {
  PlaybackIssueDisplayRules next;
  next.dismissals = unexpiredDismissals(now);
  return next;
}

// The next moment at which evaluate could give another answer with unchanged inputs. Times at or
// before now are skipped.
std::optional<HealthTime> PlaybackIssueDisplayRules::nextDeadline(HealthTime now) const {
  if (!pendingIssue) return std::nullopt;
  std::optional<HealthTime> earliest;
  auto consider = [&](HealthTime t) {
    if (t > now && (!earliest || t < *earliest)) earliest = t;
  };
  // Waiting cannot confirm an issue that needs a second failing track, so for those only the
  // dismissals are considered.
  if (confirmation == PlaybackIssueConfirmation::elapsedTime) {
    const auto since = pendingIssue->isSilent() ? silentSince : offlineSince;
    if (since) consider(*since + playbackIssueConfirmationFor(pendingIssue->category));
  }
  // For networkSlow silent since 0 s and dismissed at 5 s, the deadline is first 12 s and after
  // that 1805 s.
  for (const auto& [category, at] : dismissals) consider(at + kPlaybackIssueDismissal);
  return earliest;
}

}  // namespace yosk::playback_health
