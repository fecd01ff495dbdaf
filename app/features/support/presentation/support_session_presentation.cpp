/*
 * Turns a support session, the service time and a set of localizations into ready texts and flags,
 * and decides when a request may be shown and answered. The present functions are pure: they start
 * from an empty view, so one returned early stays invisible, and they share the SupportSessionCopy
 * helpers for wording. Only SupportRequestGate keeps state. Its update() filters sessions through
 * supportRequestDue(), and its answer() accepts just the id that update() left open, so update()
 * has to run with fresh state and time before an answer is taken.
 */
#include "features/support/presentation/support_session_presentation.h"

#include <algorithm>
#include <cstdio>

namespace yosk::support {

// Cuts fractions of a second, then splits the clamped seconds. For example, 3909 s gives 1 h, 309
// s left, so 5 min and 9 s: "1:05:09".
std::string SupportSessionCopy::remaining(std::chrono::microseconds duration) {
  // The upper bound is 99 * 3600 = 356400 s. The lower bound turns a session already past its
  // expiry into "0:00" instead of negative parts.
  const auto whole = std::clamp<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(duration).count(), 0,
                                              356'400);
  const auto hours = whole / 3600, minutes = (whole % 3600) / 60, seconds = whole % 60;
  // Ample room: the clamp limits the longest text to "99:00:00", eight characters and the
  // terminator.
  char text[32];
  // Without hours the minutes are not padded, so 247 s reads "4:07" and not "04:07".
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(seconds));
  }
  return text;
}

// Uses a single unit and rounds down: 90 s becomes "1m".
std::string SupportSessionCopy::duration(std::chrono::microseconds duration) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(duration).count();
  // Hours appear only for exact multiples of 60 minutes; 120 gives "2h", while 90 falls through to
  // "90m" so that no minutes are lost.
  if (minutes >= 60 && minutes % 60 == 0) return std::to_string(minutes / 60) + "h";
  if (minutes >= 1) return std::to_string(minutes) + "m";
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + "s";
}

// liveLogs leaves the switch and uses the final return, which also gives any value without its own
// case a label.
std::string SupportSessionCopy::scopeLabel(const i18n::AppLocalizations& l10n, SupportSessionScope scope) {
  switch (scope) {
    case SupportSessionScope::playbackControl:
      return l10n.text("supportScopePlaybackControl");
    case SupportSessionScope::diagnostics:
      return l10n.text("supportScopeDiagnostics");
    case SupportSessionScope::liveLogs:
      break;
  }
  return l10n.text("supportScopeLiveLogs");
}

// Follows the same cases as scopeLabel(); a new scope has to be added to both, since the dialog
// prints the two side by side.
std::string SupportSessionCopy::scopeDescription(const i18n::AppLocalizations& l10n, SupportSessionScope scope) {
  switch (scope) {
    case SupportSessionScope::playbackControl:
      return l10n.text("supportScopePlaybackControlDescription");
    case SupportSessionScope::diagnostics:
      return l10n.text("supportScopeDiagnosticsDescription");
    case SupportSessionScope::liveLogs:
      break;
  }
  return l10n.text("supportScopeLiveLogsDescription");
}

// The "other" text doubles as the fallback for a category that has no case here.
std::string SupportSessionCopy::reasonCategory(const i18n::AppLocalizations& l10n,
                                               SupportSessionReasonCategory category) {
  switch (category) {
    case SupportSessionReasonCategory::connectivity:
      return l10n.text("supportReasonConnectivity");
    case SupportSessionReasonCategory::playback:
      return l10n.text("supportReasonPlayback");
    case SupportSessionReasonCategory::diagnostics:
      return l10n.text("supportReasonDiagnostics");
    case SupportSessionReasonCategory::other:
      break;
  }
  return l10n.text("supportReasonOther");
}

// Follows the iteration order of the set, not the order in which scopes were inserted. An empty
// set gives an empty string.
std::string SupportSessionCopy::scopeLabels(const i18n::AppLocalizations& l10n, const SupportSessionScopes& scopes) {
  std::string out;
  for (auto scope : scopes) {
    if (!out.empty()) out += ", ";
    out += scopeLabel(l10n, scope);
  }
  return out;
}

std::optional<SupportSession> supportRequestDue(const SupportSessionState& state, std::optional<Instant> serverNow) {
  // An unknown service time counts as not due, so a request is never shown on the strength of the
  // device's own clock.
  if (state.phase != SupportSessionPhase::pending || !state.session || !serverNow) return std::nullopt;
  // The expiry instant itself is already too late: a request expiring at 9:05 is due at 9:04:59
  // but not at 9:05:00.
  if (state.session->expiresAt <= *serverNow) return std::nullopt;
  return state.session;
}

// Fills everything but the expiry value, which the view model formats; only its label is set here.
SupportRequestDialogView presentSupportRequestDialog(const SupportSession& session,
                                                     const i18n::AppLocalizations& l10n) {
  SupportRequestDialogView v;
  v.title = l10n.text("supportRequestTitle");
  v.requesterLabel = l10n.text("supportRequestRequester");
  v.requester = session.requesterDisplayName;
  v.reasonLabel = l10n.text("supportRequestReason");
  // The separator is added even if the note is empty.
  v.reason = SupportSessionCopy::reasonCategory(l10n, session.reasonCategory) + " — " + session.note;
  v.accessLabel = l10n.text("supportRequestAccess");
  // Shows the requested scopes, the same set that SupportRequestGate::answer() grants on approval.
  v.access = SupportSessionCopy::scopeLabels(l10n, session.requestedScopes);
  for (auto scope : session.requestedScopes) {
    if (!v.scopeLines.empty()) v.scopeLines += "\n";
    v.scopeLines += SupportSessionCopy::scopeLabel(l10n, scope) + ": " + SupportSessionCopy::scopeDescription(l10n, scope);
  }
  v.durationLabel = l10n.text("supportRequestDuration");
  v.duration = SupportSessionCopy::duration(session.requestedDuration);
  v.expiresLabel = l10n.text("supportRequestExpires");
  v.note = l10n.text("supportRequestPlaybackNote");
  v.decline = l10n.text("supportRequestDecline");
  v.allow = l10n.text("supportRequestAllow");
  return v;
}

// Visible in the active phase only; a session that is still approved or being restored gives the
// default, hidden view.
SupportBannerView presentSupportBanner(const SupportSessionState& state, std::optional<Instant> serverNow,
                                       const i18n::AppLocalizations& l10n) {
  SupportBannerView v;
  if (state.phase != SupportSessionPhase::active || !state.session) return v;
  const auto& s = *state.session;
  v.visible = true;
  v.titlePrefix = l10n.text("supportBannerTitlePrefix");
  v.requester = s.requesterDisplayName;
  // Approved scopes, not requested ones: the banner states what access is really in force.
  const auto labels = SupportSessionCopy::scopeLabels(l10n, s.approvedScopes);
  v.access = l10n.text("supportAccessPrefix") + labels;
  // A missing service time hides the countdown value but not the banner, as access continues
  // regardless.
  v.remaining = serverNow ? l10n.text("supportTimeRemainingPrefix") + SupportSessionCopy::remaining(s.expiresAt - *serverNow)
                          : l10n.text("supportTimeRemainingUnavailable");
  v.endLabel = l10n.text("supportEnd");
  // Leaves out the remaining time, so this text stays the same from one timer tick to the next.
  v.liveRegion = l10n.format("supportBannerLiveRegion", {{"requester", s.requesterDisplayName}, {"labels", labels}});
  return v;
}

SupportSettingsCardView presentSupportSettingsCard(const std::optional<SupportSessionState>& state,
                                                   const i18n::AppLocalizations& l10n) {
  SupportSettingsCardView v;
  // No state and a state without a session both mean there is nothing to show.
  if (!state || !state->session) return v;
  const auto& s = *state->session;
  const auto phase = state->phase;
  v.visible = true;
  // Phases other than active, pending and approved fall to the "recent" title, including a session
  // still being restored.
  v.title = phase == SupportSessionPhase::active ? l10n.text("supportCardCurrent")
            : phase == SupportSessionPhase::pending || phase == SupportSessionPhase::approved
                ? l10n.text("supportCardPending")
                : l10n.text("supportCardRecent");
  v.requester = l10n.text("supportCardRequesterPrefix") + s.requesterDisplayName;
  // Before activation, and after the end, the card lists what was requested; the approved scopes
  // replace them while the session is active.
  v.access = l10n.text("supportAccessPrefix") +
             SupportSessionCopy::scopeLabels(l10n, phase == SupportSessionPhase::active ? s.approvedScopes
                                                                                        : s.requestedScopes);
  v.showEnd = phase == SupportSessionPhase::active;
  v.endLabel = l10n.text("supportEnd");
  const bool open = phase == SupportSessionPhase::active || phase == SupportSessionPhase::pending ||
                    phase == SupportSessionPhase::approved;
  // Needs both conditions: an end time alone does not print the line while the phase still counts
  // as open.
  if (!open && s.endedAt) v.endedLine = l10n.text("supportCardEnded");
  return v;
}

}  // namespace yosk::support

namespace yosk::support {

// Compares by id, so the result tells whether a different request is open now, not whether any
// field changed.
bool SupportRequestGate::update(const SupportSessionState& state, std::optional<Instant> serverNow) {
  auto due = supportRequestDue(state, serverNow);
  // The controller may still report the answered request as pending; without this check the dialog
  // would reopen at the next refresh.
  if (due && due->id == answered_) due.reset();
  if (due) {
    // The copy stored at opening is kept, so a later answer uses the scopes of that copy even if
    // the state delivers the same id with other fields.
    if (open_ && open_->id == due->id) return false;
    // A different id replaces the open request in one step and is reported by a single true.
    open_ = due;
    return true;
  }
  if (!open_) return false;
  open_.reset();
  return true;
}

std::optional<SupportRequestGate::Answer> SupportRequestGate::answer(const std::string& sessionId, bool allow) {
  // Guards against an answer meant for a request that has expired or been replaced since it was
  // shown.
  if (!open_ || open_->id != sessionId) return std::nullopt;
  // sessionId may refer into open_: copy it before the reset.
  Answer a{allow, allow ? open_->requestedScopes : SupportSessionScopes{}, sessionId};
  open_.reset();
  // Holds one id only: answering another request overwrites it.
  answered_ = a.sessionId;
  return a;
}

}  // namespace yosk::support
