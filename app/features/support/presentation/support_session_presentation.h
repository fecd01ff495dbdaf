#pragma once
// What the support screens show and decide, in plain C++: the shared texts,
// whether the request dialog is due, and the banner's and settings card's
// contents. The view model draws nothing of its own.
#include <chrono>
#include <optional>
#include <string>

#include "core/i18n/app_localizations.h"
#include "features/support/domain/support_session.h"

namespace yosk::support {

class SupportSessionCopy {
 public:
  // "1:05:09", "4:07", "0:00"; clamped to 0 … 99 hours.
  static std::string remaining(std::chrono::microseconds duration);
  // "2h", "90m", "45s".
  static std::string duration(std::chrono::microseconds duration);
  static std::string scopeLabel(const i18n::AppLocalizations& l10n, SupportSessionScope scope);
  static std::string scopeDescription(const i18n::AppLocalizations& l10n, SupportSessionScope scope);
  static std::string reasonCategory(const i18n::AppLocalizations& l10n, SupportSessionReasonCategory category);
  // The labels in scope order joined with ", ".
  static std::string scopeLabels(const i18n::AppLocalizations& l10n, const SupportSessionScopes& scopes);
};

// The pending session whose request the gate shows now: a pending state with
// a session whose expiry is after the known service time; none otherwise.
std::optional<SupportSession> supportRequestDue(const SupportSessionState& state, std::optional<Instant> serverNow);

struct SupportRequestDialogView {
  std::string title, requesterLabel, requester, reasonLabel, reason, accessLabel, access;
  std::string scopeLines;  // one "Label: description" per line
  std::string durationLabel, duration, expiresLabel;
  std::string note, decline, allow;
};
SupportRequestDialogView presentSupportRequestDialog(const SupportSession& session, const i18n::AppLocalizations& l10n);

struct SupportBannerView {
  bool visible = false;
  std::string titlePrefix, requester, access, remaining, endLabel, liveRegion;
};
SupportBannerView presentSupportBanner(const SupportSessionState& state, std::optional<Instant> serverNow,
                                       const i18n::AppLocalizations& l10n);

struct SupportSettingsCardView {
  bool visible = false;
  std::string title, requester, access;
  bool showEnd = false;
  std::string endLabel;
  std::string endedLine;  // empty when not shown
};
SupportSettingsCardView presentSupportSettingsCard(const std::optional<SupportSessionState>& state,
                                                   const i18n::AppLocalizations& l10n);

}  // namespace yosk::support

namespace yosk::support {

// The request gate's bookkeeping: which request is open, and whether an
// answer still belongs to it. The dialog's showing and closing is the view
// model's; every decision is here.
class SupportRequestGate {
 public:
  struct Answer {
    bool approve = false;
    SupportSessionScopes scopes;
    std::string sessionId;
  };

  // On every change of the support state or the clock: true when the open
  // request changed (a new one to show, or a stale one closed).
  bool update(const SupportSessionState& state, std::optional<Instant> serverNow);
  bool open() const { return open_.has_value(); }
  const std::optional<SupportSession>& shown() const { return open_; }
  // The venue's answer to the shown request; none when the request was closed
  // meanwhile (nothing is sent then). Closes the request.
  std::optional<Answer> answer(const std::string& sessionId, bool allow);

 private:
  std::optional<SupportSession> open_;
  // Not shown again while its answer is on its way.
  std::string answered_;
};

}  // namespace yosk::support
