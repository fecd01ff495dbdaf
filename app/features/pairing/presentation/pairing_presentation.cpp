/*
 * Maps a PairingState to the fixed texts and the body of the pairing screen, keeping nothing
 * between calls. A view starts as a spinner without code or retry, and the statuses that need more
 * change it.
 */
#include "features/pairing/presentation/pairing_presentation.h"

namespace yosk::pairing {

std::string spacedPairingCode(const std::string& code) {
  std::string out;
  for (std::size_t i = 0; i < code.size(); ++i) {
    // For "Đ9" the bytes are C4 90 39: 90 masks to 80 and stays attached to C4, while 39 masks to
    // 00 and gets a space before it.
    const auto byte = static_cast<unsigned char>(code[i]);
    // A byte that starts a character (not a continuation byte) after the first.
    if (i > 0 && (byte & 0xC0) != 0x80) out.push_back(' ');
    out.push_back(code[i]);
  }
  return out;
}

PairingScreenView presentPairingScreen(const PairingState& state, const i18n::AppLocalizations& l10n) {
  PairingScreenView view;
  view.title = l10n.text("pairingTitle");
  view.instruction = l10n.text("pairingInstruction");
  view.signInLink = l10n.text("pairingSignInLink");
  view.retryLabel = l10n.text("pairingNewCode");
  switch (state.status) {
    case PairingStatus::requesting:
      view.bodyText = l10n.text("pairingRequesting");
      break;
    case PairingStatus::waiting:
      view.body = PairingBody::codeCard;
      view.bodyText = l10n.text("pairingWaiting");
      // A waiting state without a session still shows the card, with an empty code.
      view.code = spacedPairingCode(state.session ? state.session->code : std::string());
      break;
    // Keeps the default spinner body and leaves the code out, though the session may still be set.
    case PairingStatus::claimed:
      view.bodyText = l10n.text("pairingClaimed");
      break;
    case PairingStatus::expired:
      view.body = PairingBody::failure;
      view.bodyText = l10n.text("pairingExpired");
      view.showRetry = true;
      break;
    case PairingStatus::error:
      view.body = PairingBody::failure;
      view.bodyText = l10n.text("pairingFailed");
      view.showRetry = true;
      break;
  }
  return view;
}

}  // namespace yosk::pairing
