#pragma once
// What the pairing screen shows for a state, in the screen's language. The
// state's own error text is never shown: the screen has fixed texts.
#include <string>

#include "core/i18n/app_localizations.h"
#include "features/pairing/domain/pairing_state.h"

namespace yosk::pairing {

enum class PairingBody { spinner, codeCard, failure };

struct PairingScreenView {
  std::string title;
  std::string instruction;
  PairingBody body = PairingBody::spinner;
  std::string bodyText;
  // The code as the card shows it; empty unless the card is shown.
  std::string code;
  // "New code", shown with the failure body only.
  bool showRetry = false;
  std::string retryLabel;
  std::string signInLink;
  bool operator==(const PairingScreenView&) const = default;
};

inline constexpr const char* kSignInRoute = "/login";

// One space between every two characters (whole UTF-8 sequences).
std::string spacedPairingCode(const std::string& code);

PairingScreenView presentPairingScreen(const PairingState& state, const i18n::AppLocalizations& l10n);

}  // namespace yosk::pairing
